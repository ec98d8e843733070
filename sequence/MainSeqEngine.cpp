// The engine: construction, Step() with its echo check, the state table, the
// operations the window calls, and states 1 to 6.
#include <algorithm>
#include <chrono>
#include <thread>

#include "sequence/CommSeqLink.h"
#include "sequence/clsMainSeq.h"

namespace {
constexpr uint32_t kDrainPauseMs = 100;
constexpr int kDrainLimit = 65535;
constexpr char kOpenSettings[] = "9600,N,8,1";
}  // namespace

// clang-format off
const clsMainSeq::StateEntry clsMainSeq::kStateTable[kStateCount] = {
    {kStOpening,          "Opening",          &clsMainSeq::StOpening},
    {kStReset,            "Reset",            &clsMainSeq::StReset},
    {kStStandby,          "Standby",          &clsMainSeq::StStandby},
    {kStIdle,             "Idle",             &clsMainSeq::StIdle},
    {kStAwaitStart,       "AwaitStart",       &clsMainSeq::StAwaitStart},
    {kStBegin,            "Begin",            &clsMainSeq::StBegin},
    {kStComOpen,          "ComOpen",          &clsMainSeq::StComOpen},
    {kStComOpenRetry,     "ComOpenRetry",     &clsMainSeq::StComOpenRetry},
    {kStLinesOn,          "LinesOn",          &clsMainSeq::StLinesOn},
    {kStIdentRead,        "IdentRead",        &clsMainSeq::StIdentRead},
    {kStPlan,             "Plan",             &clsMainSeq::StPlan},
    {kStNextArea,         "NextArea",         &clsMainSeq::StNextArea},
    {kStImagePrepare,     "ImagePrepare",     &clsMainSeq::StImagePrepare},
    {kStSelectSetup,      "SelectSetup",      &clsMainSeq::StSelectSetup},
    {kStSelectArea,       "SelectArea",       &clsMainSeq::StSelectArea},
    {kStIdSend,           "IdSend",           &clsMainSeq::StIdSend},
    {kStSyncSend,         "SyncSend",         &clsMainSeq::StSyncSend},
    {kStSyncWait,         "SyncWait",         &clsMainSeq::StSyncWait},
    {kStChallengeSend,    "ChallengeSend",    &clsMainSeq::StChallengeSend},
    {kStChallengeWait,    "ChallengeWait",    &clsMainSeq::StChallengeWait},
    {kStKindSend,         "KindSend",         &clsMainSeq::StKindSend},
    {kStKindWait,         "KindWait",         &clsMainSeq::StKindWait},
    {kStVersionSend,      "VersionSend",      &clsMainSeq::StVersionSend},
    {kStVersionWait,      "VersionWait",      &clsMainSeq::StVersionWait},
    {kStLoaderLength,     "LoaderLength",     &clsMainSeq::StLoaderLength},
    {kStLoaderLengthHigh, "LoaderLengthHigh", &clsMainSeq::StLoaderLengthHigh},
    {kStLoaderLengthLow,  "LoaderLengthLow",  &clsMainSeq::StLoaderLengthLow},
    {kStLoaderData,       "LoaderData",       &clsMainSeq::StLoaderData},
    {kStLoaderDone,       "LoaderDone",       &clsMainSeq::StLoaderDone},
    {kStWriteSetup,       "WriteSetup",       &clsMainSeq::StWriteSetup},
    {kStWritePause,       "WritePause",       &clsMainSeq::StWritePause},
    {kStWriteRoute,       "WriteRoute",       &clsMainSeq::StWriteRoute},
    {kStSystemBegin,      "SystemBegin",      &clsMainSeq::StSystemBegin},
    {kStSystemCompare,    "SystemCompare",    &clsMainSeq::StSystemCompare},
    {kStSystemWrite,      "SystemWrite",      &clsMainSeq::StSystemWrite},
    {kStApplicationWrite, "ApplicationWrite", &clsMainSeq::StApplicationWrite},
    {kStSumWrite,         "SumWrite",         &clsMainSeq::StSumWrite},
    {kStEndFrame,         "EndFrame",         &clsMainSeq::StEndFrame},
    {kStResetWait,        "ResetWait",        &clsMainSeq::StResetWait},
    {kStRestartWait,      "RestartWait",      &clsMainSeq::StRestartWait},
    {kStExitSend,         "ExitSend",         &clsMainSeq::StExitSend},
    {kStFinish,           "Finish",           &clsMainSeq::StFinish},
};
// clang-format on

clsMainSeq::clsMainSeq(const TickClock& c, SeqLink* given, RecordAccess record)
    : recordClock(record.clock),
      unfinished(std::move(record)),
      clock(c),
      ownedLink(given ? nullptr : std::make_unique<CommSeqLink>()),
      link(given ? given : ownedLink.get()),
      timeoutTimer(c),
      pollTimer(c),
      drainTimer(c),
      openRetry(c),
      images(BuiltInImageRecord),
      estimate(images),
      generator(std::random_device{}()) {
    random = [this] { return static_cast<uint32_t>(generator() >> 1); };
    ResetSequence();
}

// The owned port closes itself without touching the control lines.
clsMainSeq::~clsMainSeq() = default;

const char* clsMainSeq::StateName(int s) {
    if (s < 1 || s > kStateCount) return "";
    return kStateTable[s - 1].name;
}

int clsMainSeq::Step() {
    if (TakeEchoes())
        RunState();
    else
        WaitEcho();
    if (link->WriteFailed() || RadioLeftTheArea()) FailByState();
    if (errorCode != kResultNone) {
        ForgetEchoes();
        if (errorCode < kFirstEventCode) writing = false;
    }
    return errorCode;
}

// From the area's select to its end frame, a radio that has left the port
// will answer nothing more: the state's failure is told at once, not after
// its time-out (up to 16 s while the radio's window still says "writing").
bool clsMainSeq::RadioLeftTheArea() const {
    return state >= kStSelectSetup && state <= kStEndFrame && link->IsOpen() && link->LineGone();
}

// Takes back the echo of what the states sent. False when the step must wait:
// not all echoes are in yet, or one differed (the run has then failed).
bool clsMainSeq::TakeEchoes() {
    echoesTakenInStep = 0;
    const unsigned outstanding = static_cast<unsigned>(echoQueue.Count());
    if (outstanding == 0) return true;
    const size_t had = echoesIn.size();
    echoesIn.resize(outstanding);
    const unsigned got =
        link->Receive(echoesIn.data() + had, outstanding - static_cast<unsigned>(had));
    echoesIn.resize(had + got);
    echoesTakenInStep = got;
    if (echoesIn.size() < outstanding) return false;
    for (const uint8_t echo : echoesIn) {
        if (echo != *echoQueue.At(0)) {
            echoesIn.clear();
            FailByState();
            return false;
        }
        echoQueue.PopFront();
    }
    echoesIn.clear();
    return true;
}

void clsMainSeq::ForgetEchoes() {
    echoQueue.Clear();
    echoesIn.clear();
}

unsigned clsMainSeq::EchoesToCome() const {
    return static_cast<unsigned>(echoQueue.Count()) - static_cast<unsigned>(echoesIn.size());
}

void clsMainSeq::WaitEcho() {
    if (state < kStLinesOn || !TimedOut()) return;
    // The radio may go quiet once it has the final byte.
    if (state == kStFinish)
        ForgetEchoes();
    else if (state == kStIdentRead && identPolls > 1)
        // A radio that returns the polls but never its block is a radio that
        // does not answer, wherever the deadline falls among the 100-ms polls.
        Fail(kFailIdentBlock, kStIdle);
    else
        FailByState();
}

void clsMainSeq::RunState() {
    KeepStageOfState();
    const auto action = kStateTable[state - 1].action;
    (this->*action)();
}

bool clsMainSeq::CanStart() const {
    return state == kStStandby || state == kStIdle || state == kStAwaitStart;
}

void clsMainSeq::Start() {
    recordFailure = {};
    if (state == kStRestartWait) {
        state = kStBegin;
        return;
    }
    // States 3 and 4 end a run: whatever plan is left belongs to it.
    if (state == kStStandby || state == kStIdle) planDone = false;
    state = kStBegin;
    if (!planDone) {
        area = 0;
        totalSeconds = 0;
    }
    regionFlag = false;
}

void clsMainSeq::SendExitByte() {
    ClosePort();
    if (!link->Open(portNumber, kOpenSettings)) return;
    link->SetBaudRate(kBaudLine);
    DrainInput();
    // The radio stops listening after this byte: no echo is awaited.
    link->Send(&kExitByte, 1);
    ClosePort();
}

void clsMainSeq::ResetSequence() {
    state = kStOpening;
    ClosePort();
    openRetry.Reset();
    progress = 0;
    writing = false;
    planDone = false;
    area = 0;
    totalSeconds = 0;
}

void clsMainSeq::ClosePort() {
    if (!link->IsOpen()) return;
    link->SetDtrControl(0);
    link->SetRtsControl(0);
    link->Close();
}

// The one drain that waits where it stands: the farewell, as the window closes.
void clsMainSeq::ClosePortDiscarding() {
    if (link->IsOpen()) link->DiscardOutput();
    ClosePort();
}

bool clsMainSeq::DrainInput() {
    if (!link->IsOpen()) return false;
    draining = false;
    // The pause in real time, as the clock counts it: nothing steps the
    // sequence while it waits here.
    std::this_thread::sleep_for(std::chrono::microseconds(clock.RealUs(kDrainPauseMs)));
    DiscardInput();
    return true;
}

// A state that drains calls this on each of its steps until it says true: the
// first call starts the 100-ms pause, the first call after it discards what
// has come in meanwhile. The window's thread is free between the calls.
bool clsMainSeq::DrainDone() {
    if (!link->IsOpen()) return true;
    if (!draining) {
        draining = true;
        drainTimer.Start(kDrainPauseMs);
    }
    if (drainTimer.Remaining() > 0) return false;
    draining = false;
    DiscardInput();
    return true;
}

void clsMainSeq::DiscardInput() {
    uint8_t chunk[256];
    int discarded = 0;
    while (discarded < kDrainLimit) {
        const unsigned want = static_cast<unsigned>(
            std::min<int>(static_cast<int>(sizeof chunk), kDrainLimit - discarded));
        const unsigned got = link->Receive(chunk, want);
        if (got == 0) break;
        discarded += static_cast<int>(got);
    }
}

// A state entered anew, even the one that was left last, starts from its first part.
void clsMainSeq::KeepStageOfState() {
    if (stageState == state) return;
    stageState = state;
    stage = 0;
    draining = false;
}

void clsMainSeq::SendEchoed(const uint8_t* bytes, int n) {
    if (n <= 0) return;
    link->Send(bytes, n);
    echoQueue.Append(bytes, n);
}

// Opens the port at the first speed with both lines off, then switches to the
// line speed; the radio answers nothing at 9600 baud. Each drain takes steps.
clsMainSeq::Opening clsMainSeq::OpenPort() {
    if (stage == 0) {
        if (openRetry.TryDueMs() > 0) return Opening::kBusy;
        link->SetDtrControl(0);
        link->SetRtsControl(0);
        if (!link->Open(portNumber, kOpenSettings)) {
            return openRetry.Again(link->LastOpenFailure().kind) ? Opening::kBusy
                                                                 : Opening::kFailed;
        }
        openRetry.Reset();
        stage = 1;
    }
    if (stage == 1) {
        if (!DrainDone()) return Opening::kBusy;
        link->SetBaudRate(kBaudLine);
        stage = 2;
    }
    if (!DrainDone()) return Opening::kBusy;
    return Opening::kOpen;
}

void clsMainSeq::StOpening() {
    Go(kStReset);
}

void clsMainSeq::StReset() {
    ClosePort();
    progress = 0;
    Go(kStStandby);
}

// Every failure passes here or goes straight to state 4.
void clsMainSeq::StStandby() {
    ClosePortDiscarding();
    Go(kStIdle);
}

void clsMainSeq::StIdle() {
    planDone = false;
    ClosePortDiscarding();
    progress = 0;
}

void clsMainSeq::StAwaitStart() {
    ClosePort();
    progress = 0;
}

// Area 1 comes back here from its restart, with the port already closed.
void clsMainSeq::StBegin() {
    if (area != 1) ClosePort();
    Go(kStComOpen);
}
