// zq5310-radio: one virtual ZQ-5310 on a pseudo-terminal, for people and the demo.
#include <fcntl.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>

#include "platform/ComPortPath.h"
#include "sim/DeviceLink.h"
#include "sim/ReplayRadio.h"
#include "sim/ReplaySession.h"
#include "sim/VirtualRadio.h"

namespace {

const char kUsage[] =
    "usage: zq5310-radio [options]\n"
    "  --ports DIR            folder for COMn links (default $ZQ5310_PORTS, else a new\n"
    "                         temporary folder)\n"
    "  --port N               COM port number (default 1)\n"
    "  --restart-port N       come back on this port after a restart (alternating)\n"
    "  --down-ms N            how long the link stays away on a restart (default 1000)\n"
    "  --name TEXT            device text (default \"ZQ-5310 VR000001 A\")\n"
    "  --serial S             device text \"ZQ-5310 S A\": several radios in one folder\n"
    "                         need different serial numbers and ports\n"
    "  --flash blank|images   what every area holds at start (default images)\n"
    "  --area K=blank|images  what area K holds at start\n"
    "  --version K=TEXT       version text area K reports (8 characters, 4 for area 5)\n"
    "  --paced                pace the line at 38400 baud\n"
    "  --device PATH          serve this serial device (a USB gadget's tty) instead of a\n"
    "                         pseudo-terminal; paced, as the device does not pace itself\n"
    "  --unpaced              after --device: bytes as fast as the device takes them\n"
    "  --restart-command CMD  with --device: \"CMD down\" and \"CMD up\" take the device\n"
    "                         off the bus and back on at each restart\n"
    "  --event-command CMD    run \"CMD 'event line'\" for each event, and wait for it\n"
    "                         before the radio answers the byte that caused it\n"
    "  --block-ms N           flash time of one write frame\n"
    "  --latency-timer-ms N   hold the bytes sent as a USB serial adapter does: until\n"
    "                         62 bytes wait or N ms have passed since the oldest\n"
    "                         (0: never held)\n"
    "faults (K an area 1-5, F a frame number of that area):\n"
    "  --echo corrupt|drop:N[:COUNT]  from received byte N on\n"
    "  --silent-select K  --wrong-challenge K  --refuse-kind K  --refuse-version K\n"
    "  --wrong-loader-length K  --bad-answer K:F[:BYTE]  --silent K:F  --vanish K:F\n"
    "  --poll extra|pieces\n"
    "replay (with --ports and --port only):\n"
    "  --replay LOG   play the radio's side of a session log made with --trace: the\n"
    "                 recorded answers at the recorded delays, leaving and coming back\n"
    "                 where that radio did; ends with 0 when the updater sent the same\n"
    "                 bytes, 3 at the first that differs\n";

// The replay's verdict on an updater that sent other bytes than the recorded.
constexpr int kExitDiverged = 3;
constexpr int kExitStopped = 130;

// Takes the whole text or nothing: "12x" and "" fail. Base 0 lets the prefix choose the base, so
// "0x10" is 16 and "010" is 8. errno is cleared first because strtol() sets it on overflow but
// does not reset it on success.
bool ParseInt(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 0);
    return errno == 0 && end != text && *end == '\0';
}

// The range is checked on the long before narrowing, so the cast cannot lose digits; on failure
// the value keeps what it held.
bool ParseInt(const char* text, int& value) {
    long wide = 0;
    if (!ParseInt(text, wide) || wide < -1000000 || wide > 1000000) return false;
    value = static_cast<int>(wide);
    return true;
}

bool ParsePreset(const std::string& text, sim::FlashPreset& preset) {
    if (text == "blank")
        preset = sim::FlashPreset::kBlank;
    else if (text == "images")
        preset = sim::FlashPreset::kImages;
    else
        return false;
    return true;
}

// "K:F" or "K:F:B"
bool ParseAreaFrame(const std::string& text, int& area, int& frame, int* byte = nullptr) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos) return false;
    const size_t second = text.find(':', colon + 1);
    if (!ParseInt(text.substr(0, colon).c_str(), area) || area < 1 || area > sim::kAreaCount) {
        return false;
    }
    // Without a second colon the count wraps to a huge number and substr() takes the rest: "2:15"
    // gives "15". In "2:15:0x20" the colons are at 1 and 4, so the count is 2 and gives "15" too.
    if (!ParseInt(text.substr(colon + 1, second - colon - 1).c_str(), frame) || frame < 1) {
        return false;
    }
    if (second == std::string::npos) return true;
    // A third part is accepted only when the caller passed a place for it, so "--silent 2:15:7" is
    // refused while "--bad-answer 2:15:7" is taken.
    return byte != nullptr && ParseInt(text.substr(second + 1).c_str(), *byte) && *byte >= 0 &&
           *byte <= 0xFF;
}

// The range check is what makes area - 1 a valid index for the callers that go on to use it as
// one.
bool ParseArea(const char* text, int& area) {
    return ParseInt(text, area) && area >= 1 && area <= sim::kAreaCount;
}

bool ParseOptions(int argc, char** argv, sim::RadioConfig& config, std::string& eventCommand,
                  std::string& replayLog) {
    config.flash = sim::AllAreas(sim::FlashPreset::kImages);
    sim::RadioFaults& f = config.faults;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--paced" || option == "--unpaced") {
            config.paced = option == "--paced";
            continue;
        }
        if (option == "--help" || option == "-h" || i + 1 >= argc) return false;
        const char* value = argv[++i];
        const std::string text = value;
        int area = 0;
        bool ok = true;
        if (option == "--ports")
            config.portsFolder = text;
        else if (option == "--port")
            ok = ParseInt(value, config.port);
        else if (option == "--replay")
            replayLog = text;
        else if (option == "--restart-port")
            ok = ParseInt(value, config.restartPort);
        else if (option == "--down-ms")
            ok = ParseInt(value, config.restartDownMs);
        else if (option == "--device") {
            config.devicePath = text;
            config.paced = true;
        } else if (option == "--restart-command")
            config.restartCommand = text;
        else if (option == "--event-command")
            eventCommand = text;
        else if (option == "--name")
            config.deviceText = text;
        else if (option == "--serial")
            config.deviceText = sim::DeviceTextForSerial(text);
        else if (option == "--block-ms")
            ok = ParseInt(value, config.blockWriteMs);
        else if (option == "--latency-timer-ms")
            ok = ParseInt(value, config.latencyTimerMs) && config.latencyTimerMs >= 0;
        else if (option == "--flash") {
            sim::FlashPreset preset{};
            ok = ParsePreset(text, preset);
            config.flash = sim::AllAreas(preset);
        } else if (option == "--area" || option == "--version") {
            const size_t eq = text.find('=');
            ok = eq != std::string::npos && ParseArea(text.substr(0, eq).c_str(), area);
            if (ok && option == "--area")
                ok = ParsePreset(text.substr(eq + 1), config.flash[area - 1]);
            if (ok && option == "--version") config.versionTexts[area - 1] = text.substr(eq + 1);
        } else if (option == "--echo") {
            const size_t colon = text.find(':');
            const std::string kind = text.substr(0, colon);
            f.echo = kind == "corrupt" ? sim::EchoFault::kCorrupt
                     : kind == "drop"  ? sim::EchoFault::kDrop
                                       : sim::EchoFault::kNone;
            ok = f.echo != sim::EchoFault::kNone && colon != std::string::npos;
            const std::string rest = ok ? text.substr(colon + 1) : "";
            const size_t second = rest.find(':');
            ok = ok && ParseInt(rest.substr(0, second).c_str(), f.echoFromByte) &&
                 f.echoFromByte > 0;
            if (ok && second != std::string::npos) {
                ok = ParseInt(rest.substr(second + 1).c_str(), f.echoByteCount);
            }
        } else if (option == "--silent-select")
            ok = ParseArea(value, f.silentSelectArea);
        else if (option == "--wrong-challenge")
            ok = ParseArea(value, f.wrongChallengeArea);
        else if (option == "--refuse-kind")
            ok = ParseArea(value, f.refuseKindArea);
        else if (option == "--refuse-version")
            ok = ParseArea(value, f.refuseVersionArea);
        else if (option == "--wrong-loader-length")
            ok = ParseArea(value, f.wrongLoaderLengthArea);
        else if (option == "--bad-answer") {
            int byte = f.badAnswerByte;
            ok = ParseAreaFrame(text, f.badAnswerArea, f.badAnswerFrame, &byte);
            f.badAnswerByte = static_cast<uint8_t>(byte);
        } else if (option == "--silent")
            ok = ParseAreaFrame(text, f.silentArea, f.silentAfterFrame);
        else if (option == "--vanish")
            ok = ParseAreaFrame(text, f.vanishArea, f.vanishAfterFrame);
        else if (option == "--poll") {
            f.poll = text == "extra"    ? sim::PollFault::kExtraByte
                     : text == "pieces" ? sim::PollFault::kTwoPieces
                                        : sim::PollFault::kNone;
            ok = f.poll != sim::PollFault::kNone;
        } else {
            ok = false;
        }
        if (!ok) {
            std::fprintf(stderr, "zq5310-radio: bad option %s %s\n", option.c_str(), value);
            return false;
        }
    }
    return true;
}

std::string Clock() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds come from the same reading as the seconds, so the two cannot disagree when
    // a second turns over.
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()) % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[32];
    std::snprintf(text, sizeof(text), "%02d:%02d:%02d.%03d", local.tm_hour, local.tm_min,
                  local.tm_sec, static_cast<int>(ms.count()));
    return text;
}

void PrintReport(const sim::VirtualRadio& radio) {
    const sim::RadioReport r = radio.Report();
    std::printf(
        "report: %ld bytes, %d polls, %d frames (%d write, %d compare, %d differed), "
        "sums %d right %d wrong, %d restarts, %d vanishes, final byte %s, %zu violations\n",
        r.bytesReceived, r.polls, r.frames, r.writeFrames, r.compareFrames, r.compareDiffered,
        r.sumsRight, r.sumsWrong, r.restarts, r.vanishes, r.finalByteSeen ? "seen" : "not seen",
        r.violations.size());
    for (const auto& v : r.violations) std::printf("  violation: %s\n", v.c_str());
    // The comparison by area means something only with images to compare against, so the report
    // ends here without them.
    if (!radio.ImagesAvailable()) return;
    for (int area = 1; area <= sim::kAreaCount; ++area) {
        std::printf("  area %d %s the images\n", area,
                    radio.AreaEqualsImages(area) ? "equals" : "differs from");
    }
}

const char* LogErrorText(sim::ReplayLogError error) {
    using E = sim::ReplayLogError;
    switch (error) {
        case E::kNone:
            break;
        case E::kTooLarge:
            return "the log is larger than a replay takes";
        case E::kLineTooLong:
            return "a line is longer than the updater writes";
        case E::kBadStamp:
            return "a line without its time";
        case E::kTimeBackwards:
            return "a time before the line above";
        case E::kBadBytes:
            return "a trace line that is not bytes in hex";
        case E::kBadPort:
            return "a port that is not COM 1 to 256";
        case E::kBadDeviceText:
            return "a device text with control characters or too long";
        case E::kBadNumber:
            return "a number out of range";
        case E::kNoTrace:
            return "the run had no byte trace: make the log with --trace";
        case E::kNoRadio:
            return "no radio was found in that run";
        case E::kSeveralRadios:
            return "a run of several radios at once: replay one radio's run";
        case E::kIncomplete:
            return "lines or the byte trace were left out of the log";
    }
    return "";
}

std::string ByteText(std::optional<uint8_t> byte, const char* none) {
    if (!byte) return none;
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", *byte);
    return text;
}

// A log from someone's report: a regular file, read whole up to the bound;
// "" when it is read, else why not.
std::string ReadLog(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return std::strerror(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return "not a regular file";
    }
    char buffer[1 << 16];
    ssize_t got = 0;
    while (text.size() <= sim::kMaxReplayLogBytes && (got = ::read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(got));
    const int error = errno;
    ::close(fd);
    return got < 0 ? std::strerror(error) : "";
}

int Replay(const std::string& logPath, const sim::RadioConfig& config, bool portGiven,
           const sigset_t& stopSignals) {
    std::string text;
    if (const std::string problem = ReadLog(logPath, text); !problem.empty()) {
        std::fprintf(stderr, "zq5310-radio: %s: %s\n", logPath.c_str(), problem.c_str());
        return 1;
    }
    sim::ReplayParse parse = sim::ParseReplayLog(text);
    if (parse.error != sim::ReplayLogError::kNone) {
        std::fprintf(stderr, "zq5310-radio: %s:%d: %s\n", logPath.c_str(), parse.line,
                     LogErrorText(parse.error));
        return 1;
    }
    std::string options;
    for (const std::string& option : parse.session.options) options += " " + option;
    std::printf("replay of %s (%s), recorded with:%s\n", logPath.c_str(),
                parse.session.program.c_str(), options.c_str());
    if (parse.session.exitCode) std::printf("recorded exit code %d\n", *parse.session.exitCode);
    std::printf("point the updater at it:  ZQ5310_PORTS=%s\n", config.portsFolder.c_str());
    std::fflush(stdout);

    sim::ReplaySetup setup;
    setup.portsFolder = config.portsFolder;
    setup.port = portGiven ? config.port : 0;
    setup.stopFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC | SFD_NONBLOCK);
    sim::ReplayRadio radio(std::move(parse.session), setup, [](const std::string& line) {
        std::printf("%s  %s\n", Clock().c_str(), line.c_str());
        std::fflush(stdout);
    });
    const sim::ReplayVerdict verdict = radio.Run();
    if (setup.stopFd >= 0) ::close(setup.stopFd);
    switch (verdict.kind) {
        case sim::ReplayVerdict::Kind::kSame:
            std::printf(
                "replay: %llu bytes of the updater compared, 0 differing (%llu of them "
                "from this run's own challenges, as the radio takes them)\n",
                static_cast<unsigned long long>(verdict.compared),
                static_cast<unsigned long long>(verdict.fromChallenges));
            return 0;
        case sim::ReplayVerdict::Kind::kDiverged:
            std::printf(
                "replay: the updater's bytes differ at offset %llu (log line %d): "
                "expected %s, got %s\n",
                static_cast<unsigned long long>(verdict.offset), verdict.line,
                ByteText(verdict.expected, "the end of the session").c_str(),
                ByteText(verdict.got, "nothing").c_str());
            return kExitDiverged;
        case sim::ReplayVerdict::Kind::kStopped:
            std::printf("replay: stopped after %llu bytes\n",
                        static_cast<unsigned long long>(verdict.compared));
            return kExitStopped;
        case sim::ReplayVerdict::Kind::kFailed:
            break;
    }
    std::fprintf(stderr, "zq5310-radio: %s\n", verdict.problem.c_str());
    return 1;
}

bool PortGiven(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--port") == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    sim::RadioConfig config;
    std::string eventCommand;
    std::string replayLog;
    if (!ParseOptions(argc, argv, config, eventCommand, replayLog)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string ownFolder;
    if (config.portsFolder.empty()) config.portsFolder = platform::PortsFolder();
    if (config.portsFolder.empty() && config.devicePath.empty()) {
        char pattern[] = "/tmp/zq5310-ports-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) {
            std::perror("zq5310-radio: mkdtemp");
            return 1;
        }
        ownFolder = pattern;
        config.portsFolder = ownFolder;
    }

    // Signals are taken by sigwait below; the radio's thread inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    if (!replayLog.empty()) {
        const int code = Replay(replayLog, config, PortGiven(argc, argv), stopSignals);
        if (!ownFolder.empty()) std::filesystem::remove(ownFolder);
        return code;
    }

    sim::VirtualRadio radio(config);
    // The sink runs on the radio's thread before the bytes it answered with
    // are sent, so a command there is done before the updater hears back.
    radio.SetEventSink([&eventCommand](const std::string& line) {
        std::printf("%s  %s\n", Clock().c_str(), line.c_str());
        std::fflush(stdout);
        if (!eventCommand.empty() && !sim::RunHook(eventCommand, line))
            std::printf("%s  event command failed\n", Clock().c_str());
    });
    if (!radio.Start()) {
        std::fprintf(stderr, "zq5310-radio: %s\n", radio.LastError().c_str());
        if (!ownFolder.empty()) std::filesystem::remove(ownFolder);
        return 1;
    }
    std::printf("virtual ZQ-5310 \"%s\" on COM%d (%s)\n", config.deviceText.c_str(), radio.Port(),
                radio.SlavePath().c_str());
    if (config.devicePath.empty())
        std::printf("point the updater at it:  ZQ5310_PORTS=%s\n", config.portsFolder.c_str());
    std::printf("Ctrl+C ends the radio.\n");
    std::fflush(stdout);

    int signal = 0;
    sigwait(&stopSignals, &signal);
    radio.Stop();
    PrintReport(radio);
    if (!ownFolder.empty()) std::filesystem::remove(ownFolder);
    return 0;
}
