#pragma once
#include <memory>
#include <set>
#include <string>

#include "base/TickClock.h"
#include "cli/PendingNotes.h"
#include "cli/ProgressLine.h"
#include "flow/FlowDoors.h"
#include "flow/ScreenFlow.h"
#include "sequence/CommSeqLink.h"
#include "sequence/LinkObserver.h"
#include "sequence/clsMainSeq.h"

class clsEnviron;

namespace cli {

// The serial number in a radio's device text ("ZQ-5310 00000001 A"); the whole
// text when it has no middle word, "-" when there is no text.
std::string SerialOfIdentity(const std::string& identity);
// The same as a terminal or a log shows it: a device may put any byte in its
// text, so every control character in it is made visible.
std::string ShownSerial(const std::string& identity);

// Finds one radio by its identity among all those present: a radio that is
// absent, restarting or not yet back counts as not found, never as "several",
// since the others being there says nothing about this one.
class IdentityPortFinder final : public PortFinderDoor {
  public:
    IdentityPortFinder(PortFinderDoor& allRadios, std::string radioIdentity)
        : search(allRadios), identity(std::move(radioIdentity)) {}
    int FindRadioPort() override;
    std::string RadioIdentity() const override { return found ? identity : std::string(); }
    std::vector<FoundRadio> ListRadios() override { return search.ListRadios(); }

  private:
    PortFinderDoor& search;
    std::string identity;
    bool found = false;
};

// One radio's update among several: its own sequence, port search and screen
// flow, stepped by its owner. The screens it reaches are kept as the radio's
// stage and outcome; its owner asks the user and prints.
class RadioRun : private FlowView {
  public:
    enum class Stage {
        kConnecting,  // reading the identification block
        kPlanned,     // an update would write: waits for the one answer
        kWriting,     // from the answer to the end
        kDone,
    };

    // `notes` gets the record's warnings, for the flow to say; it outlives the run.
    RadioRun(FoundRadio radio, std::unique_ptr<PortFinderDoor> finder, clsEnviron& environment,
             const TickClock& clock, PendingNotes& notes);

    // Told every search attempt, step and byte, for the session log; null for none.
    void SetWatchers(FlowWatcher* watcher, LinkObserver* bytes);
    // Held while this radio is being written, and let go when its run ends.
    void SetSleepGuard(SleepGuardDoor* guard);
    // Asked about the radio before it is spoken to; null for none.
    void SetTestImageGate(const TestImageGate* gate) { screenFlow.SetTestImageGate(gate); }
    // Why the gate refused the radio; "" when it did not.
    const std::string& RefusalReason() const { return screenFlow.RefusalReason(); }
    // The link opens this device path; "" for the port's COM path.
    void UseDevicePath(const std::string& path) { link.UseDevicePath(path); }

    // Connects and reads the identification block.
    void Begin();
    // One pass: this radio's port search, one step and its screen.
    void Tick();
    // When the next pass has work; never once the run is over.
    WakePlan NextWake();
    // The answer Yes: the writing begins as soon as the sequence can take it.
    void Go();
    // The answer No, or a look that writes nothing: tells the radio the
    // session is over and ends.
    void Decline(int exitCode);
    // Ends the run where it stands (Ctrl+C confirmed).
    void Stop(int exitCode);

    Stage GetStage() const { return stage; }
    bool Writing() const;
    // Between an area's select and its end: a stop now would leave the area half-written.
    bool AreaBeingWritten() const {
        return stage == Stage::kWriting && screenFlow.AreaBeingWritten();
    }
    const FoundRadio& Radio() const { return radio; }
    // The serial number as people are shown it, every control character visible.
    std::string Serial() const { return ShownSerial(radio.identity); }
    int Port() const { return seq.Get().PortNumber(); }
    int Screen() const { return currentScreen; }
    int ExitCode() const { return exitCode; }
    // The screen the run ended on, for the user; -1 while it runs.
    int FinalScreen() const { return stage == Stage::kDone ? currentScreen : -1; }
    const std::set<int>& AreasWritten() const { return areasWritten; }
    uint32_t ElapsedMs() const { return (stage == Stage::kDone ? endedAt : clock.Now()) - began; }
    const clsMainSeq& Sequence() const { return seq.Get(); }
    // The area being written and how far, for its progress line.
    AreaProgress Progress() const;

  private:
    void ShowScreenNumber(int screen, bool withMinutes) override;
    void Beep() override {}
    void CloseOnConfirm() override;
    void Finish(int code);
    void PressFirstButtonWhenReady();

    FoundRadio radio;
    std::shared_ptr<PortFinderDoor> finder;
    const TickClock& clock;
    CommSeqLink link;  // outlives the sequence that borrows it
    SequenceBehindDoor<clsMainSeq> seq;
    SleepGuardDoor* sleepGuard = nullptr;
    ScreenFlow screenFlow;
    Stage stage = Stage::kConnecting;
    int currentScreen = 0;
    bool firstButtonPressed = false;
    int exitCode = 0;
    std::set<int> areasWritten;
    uint32_t began = 0;
    uint32_t endedAt = 0;
};

}  // namespace cli
