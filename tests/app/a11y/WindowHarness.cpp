// The two windows as the program builds them, with the real sequence and port
// search, against a virtual radio in this process, for reading the windows
// over the accessibility bus. The sequence's and the search's clocks run fast
// so that the radio's restart and the search's attempts do not dominate.
//
//   zq5310-window-harness update|absent|failure [--speech]
//     update:  a radio whose main CPU is older than the images (one area, one restart)
//     absent:  no radio at all ("Cannot find")
//     failure: as update, but the radio goes away in the middle of the main CPU
//     --speech: the clocks at their real pace and the radio flashing each block
//               for a moment, so that a screen reader has the time a user has
//               to read each phase (the writing, the restart, the connecting)
#include <QApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/TForm1.h"
#include "app/TFormOpening.h"
#include "base/TickClock.h"
#include "firmware/BuiltInImages.h"
#include "flow/FlowDoors.h"
#include "flow/clsEnviron.h"
#include "link/cmcUsbComSrch.h"
#include "sequence/clsMainSeq.h"
#include "sim/VirtualRadio.h"
#include "text/BuiltInOverlay.h"
#include "text/clsGTex.h"

namespace {

constexpr uint32_t kClockFactor = 4;
constexpr int kRadioPort = 3;
constexpr int kRestartPort = 4;
// Long enough for a reader to hear that the radio restarts.
constexpr int kRestartDownMs = 3000;
constexpr int kVanishAfterFrame = 20;
// For a screen reader: the writing lasts some 30 s, the restart wait ends
// before the radio is back, so that the window looks for it a while.
constexpr int kSpeechBlockWriteMs = 6;
constexpr int kSpeechRestartDownMs = 12000;

enum class Scenario { kUpdate, kAbsent, kFailure };

bool ParseScenario(const char* text, Scenario& scenario) {
    if (std::strcmp(text, "update") == 0) {
        scenario = Scenario::kUpdate;
    } else if (std::strcmp(text, "absent") == 0) {
        scenario = Scenario::kAbsent;
    } else if (std::strcmp(text, "failure") == 0) {
        scenario = Scenario::kFailure;
    } else {
        return false;
    }
    return true;
}

std::unique_ptr<sim::VirtualRadio> StartRadio(Scenario scenario, const QString& ports,
                                              bool forSpeech) {
    if (scenario == Scenario::kAbsent) return nullptr;
    sim::RadioConfig config;
    config.portsFolder = ports.toStdString();
    config.port = kRadioPort;
    config.restartPort = kRestartPort;
    config.restartDownMs = forSpeech ? kSpeechRestartDownMs : kRestartDownMs;
    if (forSpeech) config.blockWriteMs = kSpeechBlockWriteMs;
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    config.versionTexts = {"1.20-E01", "", "", "", ""};
    if (scenario == Scenario::kFailure) {
        config.faults.vanishArea = 1;
        config.faults.vanishAfterFrame = kVanishAfterFrame;
    }
    auto radio = std::make_unique<sim::VirtualRadio>(config);
    if (!radio->Start()) {
        std::fprintf(stderr, "virtual radio: %s\n", radio->LastError().c_str());
        return nullptr;
    }
    return radio;
}

}  // namespace

int main(int argc, char** argv) {
    Scenario scenario{};
    const bool forSpeech = argc == 3 && std::strcmp(argv[2], "--speech") == 0;
    if (argc < 2 || argc > 3 || (argc == 3 && !forSpeech) || !ParseScenario(argv[1], scenario)) {
        std::fprintf(stderr, "usage: %s update|absent|failure [--speech]\n", argv[0]);
        return 2;
    }
    QTemporaryDir ports;
    QTemporaryDir lockDir;
    QTemporaryDir stateDir;
    setenv("ZQ5310_PORTS", ports.path().toLocal8Bit().constData(), 1);
    auto radio = StartRadio(scenario, ports.path(), forSpeech);
    if (scenario != Scenario::kAbsent && !radio) return 1;

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    clsGTex texts;
    AttachBuiltInOverlay(texts);
    clsEnviron env("window harness", lockDir.path().toStdString());
    ScaledTickClock clock(forSpeech ? 1 : kClockFactor);

    auto seq = std::make_unique<SequenceBehindDoor<clsMainSeq>>(clock);
    seq->Get().KeepUnfinishedRecord(stateDir.path().toStdString(), [](const std::string&) {});
    seq->Get().PrepareImagesInBackground();
    TForm1::Parts parts;
    parts.seq = std::move(seq);
    parts.portSearch = std::make_unique<SearchBehindDoor<cmcUsbComSrch>>();
    parts.clock = &clock;
    parts.beep = [] {};

    TFormOpening agreement;
    // As the program: a build with test images says so before the caution text.
    if (BuiltInImagesAreSynthetic()) agreement.SetImagesNote(kSyntheticImagesNote);
    TForm1 form(env, texts, std::move(parts));
    agreement.SetMainForm(&form);
    form.SetOpeningForm(&agreement);
    QObject::connect(&agreement, &TFormOpening::Closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    agreement.show();
    return QApplication::exec();
}
