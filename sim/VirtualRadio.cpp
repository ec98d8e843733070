#include "sim/VirtualRadio.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

#include "platform/ComPortPath.h"
#include "sim/AdapterHold.h"
#include "sim/DeviceLink.h"
#include "sim/FlashSetup.h"
#include "sim/PtyLink.h"
#include "sim/RadioFlash.h"
#include "sim/RadioImages.h"
#include "sim/RadioProtocol.h"

namespace sim {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// 38400 baud with a start and a stop bit: 10 bits a byte.
constexpr long kLineBaud = 38400;
constexpr long kBitsPerByte = 10;
constexpr Nanos kByteTime{1'000'000'000LL * kBitsPerByte / kLineBaud};
// With nobody on the slave the master reports a hang-up continuously, so the
// radio looks for a new opener this often instead of waiting in poll.
constexpr auto kPeerCheckPeriod = std::chrono::milliseconds(5);
constexpr auto kRetryComeBack = std::chrono::milliseconds(200);
constexpr size_t kReadChunk = 4096;
// Caps the stored list, not the sink: later lines are still passed on, but Events() keeps the
// first 20,000.
constexpr size_t kMaxEvents = 20000;

// Half the shortest pause the protocol prescribes (the 100-ms poll period,
// which the line sees shortened by the poll's echo).
constexpr double kProtocolPauseUs = 50'000;

double Micros(Clock::duration d) {
    return std::chrono::duration<double, std::micro>(d).count();
}

std::unique_ptr<RadioLink> MakeLink(const RadioConfig& config) {
    if (config.devicePath.empty()) return std::make_unique<PtyLink>();
    return std::make_unique<DeviceLink>(config.devicePath, config.restartCommand);
}

}  // namespace

std::array<FlashPreset, kAreaCount> AllAreas(FlashPreset preset) {
    return {preset, preset, preset, preset, preset};
}

// "VR000001" gives "ZQ-5310 VR000001 A", the default deviceText of RadioConfig.
std::string DeviceTextForSerial(const std::string& serial) {
    return "ZQ-5310 " + serial + " A";
}

// Owns the link, the protocol and the thread that drives them. While the thread runs, the private
// fields below are its own, apart from the atomics and wakeFd, which other threads use to reach
// it.
class RadioEngine {
  public:
    // The protocol keeps references to flash, report and faults, so these are declared before it
    // and must live as long. Because faults is a separate copy of config.faults, a later SetFaults
    // reaches the protocol without touching the configuration. A negative latency counts as 0.
    explicit RadioEngine(RadioConfig radioConfig)
        : config(std::move(radioConfig)),
          faults(config.faults),
          protocol(flash, report, faults, config.blockWriteMs),
          adapter(std::chrono::milliseconds(std::max(0, config.latencyTimerMs))) {}

    ~RadioEngine() { Stop(); }

    bool Start();
    void Stop();
    void Run();
    void Wake();  // from another thread: the loop looks at its state again
    void ComeBack() {
        // The flag is set before the wake, so the pass that the wake causes already sees it.
        comeBackAsked = true;
        Wake();
    }
    bool PeerPresent() const { return peerPresent; }

    mutable std::mutex mutex;  // guards everything below that accessors read
    RadioConfig config;
    RadioFaults faults;
    RadioFlash flash;
    RadioReport report;
    RadioProtocol protocol;
    AdapterHold adapter;
    std::vector<std::string> events;
    std::function<void(const std::string&)> sink;
    std::string lastError;
    int currentPort = 0;
    bool online = false;
    std::string slavePath;

  private:
    void Emit(std::vector<std::string> lines);
    bool GoOnline(int port);
    void GoOffline(const std::string& why, int* counter = nullptr);
    void HandleByte(uint8_t byte, Clock::time_point now);
    void Schedule(const RadioOutput& output, Clock::time_point now);
    void FlushOutput(Clock::time_point now);
    void ReadInput(Clock::time_point now);
    void NoteTurnaround(Clock::time_point now);
    void TakeDueInput(Clock::time_point now);
    void TakeLastInput(Clock::time_point now);
    void PeerClosed(bool hungUp);
    bool PeerPresentNow() const;
    timespec NextWait(Clock::time_point now) const;
    int NextPort() const;

    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> comeBackAsked{false};
    // Set while a restart or vanish waits for ComeBack() and no return time is planned.
    bool heldAway = false;
    int wakeFd = -1;
    std::unique_ptr<RadioLink> link = MakeLink(config);
    // Written by the loop and read by PeerPresent() without the mutex, hence atomic.
    std::atomic<bool> peerPresent{false};
    std::deque<TimedByte> input;
    std::deque<TimedByte> output;
    // When the last queued byte of each direction is over the line. The next paced byte is counted
    // from there, so separate bursts cannot overlap.
    Clock::time_point lastInputDue{};
    Clock::time_point lastOutputDue{};
    // When the radio last fell silent with nothing unread: the line waits on the updater.
    std::optional<Clock::time_point> silentSince;
    // When the updater's last byte came in with the radio's answer still to
    // go out, and how long the last whole answer took.
    std::optional<Clock::time_point> answeringSince;
    double lastAnswerUs = 0;
    // While this is set, TakeDueInput takes no more bytes: a radio about to leave the line does
    // not start on new ones.
    std::optional<Clock::time_point> downAt;
    std::optional<Clock::time_point> upAt;
    bool downIsRestart = false;
};

bool RadioEngine::Start() {
    std::string folder = config.portsFolder.empty() ? platform::PortsFolder() : config.portsFolder;
    config.portsFolder = folder;
    bool images = false;
    if (!SetUpFlash(flash, config, images, lastError)) return false;
    wakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd < 0 || !GoOnline(config.port)) {
        if (lastError.empty()) lastError = "eventfd failed";
        return false;
    }
    Emit({std::string(images ? "images loaded" : "no images: flash compares are off"),
          "online as COM" + std::to_string(currentPort) + " (" + link->SlavePath() + ")"});
    thread = std::thread([this] { Run(); });
    return true;
}

// The eventfd keeps its count until it is read, so a wake sent just before the loop enters ppoll
// is not lost but ends that wait at once.
void RadioEngine::Wake() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wakeFd, &one, sizeof(one));
}

// Can be called again without effect: the thread is no longer joinable, the link is closed and
// wakeFd is -1. The join comes before the link and wakeFd are closed, since the loop uses both
// until it ends.
void RadioEngine::Stop() {
    if (thread.joinable()) {
        stopping = true;
        Wake();
        thread.join();
    }
    if (link->IsOpen()) GoOffline("stopped");
    if (wakeFd >= 0) ::close(wakeFd);
    wakeFd = -1;
}

// The sink runs after the lock is released, so it may call accessors such as Report(). For the
// same reason callers must not hold the mutex, which is not recursive.
void RadioEngine::Emit(std::vector<std::string> lines) {
    if (lines.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const auto& line : lines) {
            if (events.size() < kMaxEvents) events.push_back(line);
        }
    }
    if (sink) {
        for (const auto& line : lines) sink(line);
    }
}

bool RadioEngine::GoOnline(int port) {
    std::string error;
    if (!link->Open(config.portsFolder, port, config.deviceText, error)) {
        std::lock_guard<std::mutex> lock(mutex);
        lastError = error;
        return false;
    }
    // A new link starts without an opener, so the loop announces the next one afresh.
    peerPresent = false;
    std::lock_guard<std::mutex> lock(mutex);
    currentPort = port;
    online = true;
    slavePath = link->SlavePath();
    return true;
}

// A counter is passed when the radio itself leaves, by restart or vanish, and then the link is
// unplugged as well as closed; Stop passes none. Queued bytes in both directions and the running
// time measurements are dropped, so nothing carries over to the next connection.
void RadioEngine::GoOffline(const std::string& why, int* counter) {
    link->Close();
    if (counter) link->Unplug();
    silentSince.reset();
    answeringSince.reset();
    lastAnswerUs = 0;
    input.clear();
    output.clear();
    peerPresent = false;
    {
        std::lock_guard<std::mutex> lock(mutex);
        online = false;
        slavePath.clear();
        // Counted with the link's state, so that a reader never sees one without the other.
        if (counter) ++*counter;
        protocol.BackToIdle();
    }
    Emit({"link down (" + why + ")"});
}

// With port 5 and restartPort 7 the radio goes 5, 7, 5 and so on. A failed GoOnline leaves
// currentPort unchanged, so the retry picks the same port again.
int RadioEngine::NextPort() const {
    if (config.restartPort == 0) return config.port;
    return currentPort == config.port ? config.restartPort : config.port;
}

// No byte is due before one queued earlier, so a delayed answer also holds back those after it.
// Paced, two bytes scheduled on an idle line with no delay are due about 260 and 521 microseconds
// from now; unpaced, both are due at once.
void RadioEngine::Schedule(const RadioOutput& out, Clock::time_point now) {
    Clock::time_point due = std::max(now + std::chrono::milliseconds(out.delayMs), lastOutputDue);
    for (uint8_t b : out.bytes) {
        // A paced byte is due once its last bit is on the line.
        if (config.paced) due = std::max(due, lastOutputDue) + kByteTime;
        output.push_back(TimedByte{b, due});
        lastOutputDue = due;
    }
}

// Holds the mutex just for the protocol's own work. The step carries the results out, so that
// scheduling and Emit, which locks again, run without it.
void RadioEngine::HandleByte(uint8_t byte, Clock::time_point now) {
    ProtocolStep step;
    {
        std::lock_guard<std::mutex> lock(mutex);
        protocol.OnByte(byte, step);
    }
    for (const auto& out : step.outputs) Schedule(out, now);
    if (step.link == LinkRequest::kRestart) {
        // Give the updater time to read the end frame's echo before the link goes.
        downAt = now + std::chrono::milliseconds(config.restartDelayMs);
        downIsRestart = true;
    } else if (step.link == LinkRequest::kVanish) {
        // The link drops in the next pass of Run, so an answer already due can still be flushed in
        // the current one.
        downAt = now;
        downIsRestart = false;
    }
    Emit(std::move(step.events));
}

void RadioEngine::FlushOutput(Clock::time_point now) {
    uint8_t chunk[kReadChunk];
    size_t n = 0;
    // The adapter decides how many bytes from the front may leave now, which can be fewer than are
    // due when a latency timer is set.
    const size_t released = adapter.Releasable(output, now);
    while (n < sizeof(chunk) && n < released) {
        chunk[n] = output[n].byte;
        ++n;
    }
    if (n == 0) return;
    const ssize_t written = ::write(link->Master(), chunk, n);
    // A write may take part of the chunk or fail; what was not written stays queued for a later
    // pass.
    if (written > 0) output.erase(output.begin(), output.begin() + written);
    // The radio has finished speaking only when no received byte is left that could bring another
    // answer.
    if (written > 0 && output.empty() && input.empty()) {
        silentSince = now;
        if (answeringSince) lastAnswerUs = Micros(now - *answeringSince);
        answeringSince.reset();
    }
}

// An updater that talks before the radio's answer is over did not wait for
// it: that answer counts for neither.
void RadioEngine::NoteTurnaround(Clock::time_point now) {
    std::lock_guard<std::mutex> lock(mutex);
    answeringSince.reset();
    // Takes the time and clears it, so one answer is counted at most once, and not at all if a
    // return below comes first.
    const double answerUs = std::exchange(lastAnswerUs, 0.0);
    // Empty when the updater spoke before the answer was over, or when this read continues a burst
    // already counted.
    if (!silentSince) return;
    const double us = Micros(now - *silentSince);
    silentSince.reset();
    // A wait of 60,000 microseconds goes to the pauses and its answer is not counted; one of 300
    // goes to the turnarounds together with its answer.
    if (us >= kProtocolPauseUs) {
        ++report.protocolPauses;
        report.protocolPauseTotalUs += us;
        return;
    }
    if (answerUs > 0) {
        ++report.answers;
        report.answerTotalUs += answerUs;
    }
    ++report.turnarounds;
    report.turnaroundTotalUs += us;
    report.turnaroundLongestUs = std::max(report.turnaroundLongestUs, us);
}

void RadioEngine::ReadInput(Clock::time_point now) {
    uint8_t chunk[kReadChunk];
    const ssize_t n = ::read(link->Master(), chunk, sizeof(chunk));
    if (n > 0) NoteTurnaround(now);
    for (ssize_t i = 0; i < n; ++i) {
        Clock::time_point due = now;
        // A read hands over a whole burst at once, so pacing spreads it out again: three bytes
        // read on an idle line are due after about 260, 521 and 781 microseconds.
        if (config.paced) due = std::max(now, lastInputDue) + kByteTime;
        lastInputDue = due;
        input.push_back(TimedByte{chunk[i], due});
    }
}

// Ignores due times and a pending downAt, as the sender is gone. New bytes join the back of the
// queue, so those still waiting from before are handled first.
void RadioEngine::TakeLastInput(Clock::time_point now) {
    uint8_t chunk[kReadChunk];
    ssize_t n = 0;
    while ((n = ::read(link->Master(), chunk, sizeof(chunk))) > 0) {
        for (ssize_t i = 0; i < n; ++i) input.push_back(TimedByte{chunk[i], now});
    }
    while (!input.empty()) {
        const uint8_t byte = input.front().byte;
        input.pop_front();
        HandleByte(byte, now);
    }
}

// Checks downAt before every byte because HandleByte may set it; the bytes behind a restart
// request then stay queued.
void RadioEngine::TakeDueInput(Clock::time_point now) {
    while (peerPresent && !input.empty() && input.front().due <= now && !downAt.has_value()) {
        const TimedByte in = input.front();
        input.pop_front();
        HandleByte(in.byte, now);
        // Measured from when the byte was due on the line, not from when the loop got to it. With
        // no answer queued there is nothing to time.
        if (input.empty() && !output.empty()) answeringSince = in.due;
    }
}

// Asks without waiting. A hang-up on the master means that nobody holds the slave open; a failed
// poll counts as nobody too.
bool RadioEngine::PeerPresentNow() const {
    pollfd p{link->Master(), POLLIN, 0};
    if (::poll(&p, 1, 0) < 0) return false;
    return (p.revents & POLLHUP) == 0;
}

// With hungUp false the port was closed and is already open again, so peerPresent stays set. The
// last bytes must pass through the protocol before BackToIdle, or they would meet a protocol
// already reset. A pending downAt is kept, so a restart still happens after the updater has
// closed.
void RadioEngine::PeerClosed(bool hungUp) {
    // Bytes the updater wrote before it closed went out on the line, so the
    // radio still takes them in (the farewell byte comes just before a close);
    // only its answers are lost. After a quick reopen the input may already
    // hold the new opener's first bytes, but an updater drains its port before
    // it sends anything, and the close is seen within a millisecond.
    TakeLastInput(Clock::now());
    // The gap until the next opener speaks is not a turnaround.
    silentSince.reset();
    answeringSince.reset();
    lastAnswerUs = 0;
    if (hungUp) peerPresent = false;
    link->DiscardSlaveInput();
    output.clear();
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++report.peerCloses;
        protocol.BackToIdle();
    }
    Emit({"the updater closed the port"});
}

// To the nanosecond: a paced answer that waited for the next whole millisecond
// would add up to a millisecond to every frame's round trip.
timespec RadioEngine::NextWait(Clock::time_point now) const {
    // Wakes at least once a second even with nothing due.
    Clock::time_point next = now + std::chrono::seconds(1);
    if (!input.empty()) next = std::min(next, input.front().due);
    if (const auto release = adapter.NextRelease(output)) next = std::min(next, *release);
    if (downAt) next = std::min(next, *downAt);
    if (upAt) next = std::min(next, *upAt);
    if (link->IsOpen() && !peerPresent) next = std::min(next, now + kPeerCheckPeriod);
    // A time already past becomes 0, since ppoll rejects a negative wait.
    const auto wait =
        std::max<Nanos::rep>(0, std::chrono::duration_cast<Nanos>(next - now).count());
    timespec ts{};
    // The nanosecond part must stay below a full second: the one-second cap becomes 1 s and 0 ns.
    ts.tv_sec = static_cast<time_t>(wait / 1'000'000'000);
    ts.tv_nsec = static_cast<long>(wait % 1'000'000'000);
    return ts;
}

void RadioEngine::Run() {
    while (!stopping) {
        Clock::time_point now = Clock::now();
        if (downAt && now >= *downAt) {
            downAt.reset();
            GoOffline(downIsRestart ? "restart" : "vanished",
                      downIsRestart ? &report.restarts : &report.vanishes);
            // The exchange uses up a request made in advance, so it serves one absence; that
            // absence then lasts restartDownMs as usual.
            if (config.awayUntilComeBack && !comeBackAsked.exchange(false)) {
                heldAway = true;
            } else {
                upAt = now + std::chrono::milliseconds(config.restartDownMs);
            }
        }
        if (heldAway && comeBackAsked.exchange(false)) {
            heldAway = false;
            // Due at once, so the check below brings the link up in this same pass.
            upAt = now;
        }
        if (upAt && now >= *upAt) {
            upAt.reset();
            if (GoOnline(NextPort())) {
                Emit({"online as COM" + std::to_string(currentPort) + " (" + link->SlavePath() +
                      ")"});
            } else {
                upAt = now + kRetryComeBack;
            }
        }
        // Close events while somebody holds the port mean it was closed and reopened between two
        // looks, which the hang-up test alone would miss.
        if (link->IsOpen() && link->TakeCloseEvents() && PeerPresentNow()) PeerClosed(false);
        if (link->IsOpen() && !peerPresent && !PeerPresentNow()) link->Revive();
        if (link->IsOpen() && !peerPresent && PeerPresentNow()) {
            peerPresent = true;
            Emit({"the updater opened the port"});
        }
        TakeDueInput(now);
        // Reads the clock again, so that bytes which came due while input was handled go out now.
        if (peerPresent) FlushOutput(Clock::now());

        now = Clock::now();
        pollfd fds[3] = {{wakeFd, POLLIN, 0}, {link->CloseWatch(), POLLIN, 0}, {-1, 0, 0}};
        nfds_t count = 2;
        if (peerPresent) {
            fds[2].fd = link->Master();
            fds[2].events = POLLIN;
            // Asked for only with bytes to send; a writable master would otherwise end every wait
            // at once.
            if (adapter.Releasable(output, now) > 0) fds[2].events |= POLLOUT;
            count = 3;
        }
        const timespec wait = NextWait(now);
        const int ready = ::ppoll(fds, count, &wait, nullptr);
        // A signal merely leads to another pass; other errors end the loop.
        if (ready < 0 && errno != EINTR) break;
        if (ready > 0 && (fds[0].revents & POLLIN)) {
            uint64_t wakes = 0;
            [[maybe_unused]] const ssize_t n = ::read(wakeFd, &wakes, sizeof(wakes));
        }
        if (ready <= 0 || count < 3) continue;
        // Reads before looking at the hang-up, so the updater's last bytes are still timed against
        // the radio's silence before PeerClosed clears the measurements.
        if (fds[2].revents & POLLIN) ReadInput(Clock::now());
        if (fds[2].revents & (POLLHUP | POLLERR)) {
            // Uses up the events of this close, or after a quick reopen the next pass could count
            // it a second time.
            link->TakeCloseEvents();
            PeerClosed(true);
        }
    }
}

// ---------------------------------------------------------------------------

VirtualRadio::VirtualRadio(RadioConfig config)
    : engine(std::make_unique<RadioEngine>(std::move(config))) {}

VirtualRadio::~VirtualRadio() {
    Stop();
}

void VirtualRadio::SetEventSink(std::function<void(const std::string&)> sink) {
    // Emit reads the sink without a lock, which is why it must be in place before the thread
    // starts.
    engine->sink = std::move(sink);
}

bool VirtualRadio::Start() {
    return engine->Start();
}

void VirtualRadio::Stop() {
    engine->Stop();
}

std::string VirtualRadio::LastError() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->lastError;
}

std::string VirtualRadio::DeviceText() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->config.deviceText;
}

int VirtualRadio::Port() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->currentPort;
}

bool VirtualRadio::UpdaterPresent() const {
    return engine->PeerPresent();
}

bool VirtualRadio::IsOnline() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->online;
}

std::string VirtualRadio::SlavePath() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->slavePath;
}

RadioReport VirtualRadio::Report() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    // Copied under the lock the protocol runs under, so the counters are not caught halfway
    // through a byte.
    return engine->report;
}

std::array<uint8_t, 36> VirtualRadio::IdentBlock() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->flash.IdentBlock();
}

bool VirtualRadio::ImagesAvailable() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->flash.ImagesAvailable();
}

bool VirtualRadio::AreaEqualsImages(int area) const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->flash.EqualsImage(area);
}

std::vector<std::string> VirtualRadio::Events() const {
    std::lock_guard<std::mutex> lock(engine->mutex);
    return engine->events;
}

void VirtualRadio::SetFaults(const RadioFaults& faults) {
    std::lock_guard<std::mutex> lock(engine->mutex);
    // The protocol refers to this same object, so the new faults apply from the next byte it
    // handles.
    engine->faults = faults;
}

void VirtualRadio::ComeBack() {
    engine->ComeBack();
}

}  // namespace sim
