#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/TickClock.h"
#include "base/WakePlan.h"
#include "base/clsMotS.h"
#include "base/clsTick.h"
#include "firmware/BuiltInImages.h"
#include "link/clsPacket.h"
#include "link/cmcBuff.h"
#include "sequence/AreaTable.h"
#include "sequence/ImagePreparation.h"
#include "sequence/OpenRetryWindow.h"
#include "sequence/SeqLink.h"
#include "sequence/SeqResult.h"
#include "sequence/WriteTimeEstimate.h"
#include "sequence/clsUnfinishedAreas.h"

// The update sequence: a numbered state machine (states 1 to 42, SeqState)
// that opens the radio's port, reads its identification block, makes the
// update plan and writes the areas that differ. It advances one small step
// per Step(); no step waits for the radio, and an input drain's 100 ms pass
// between steps.
//
// Typical use by a front end, on one thread:
//   clsMainSeq seq;                 // real port, real clock, built-in images
//   seq.SetPortNumber(n); seq.Start();
//   every tick: code = seq.Step(); if (code) { show(code); seq.ClearError(); }
// After code 24 find the radio's port again, SetPortNumber and Start().
// What an update would do to an area, as the plan judges it.
enum class AreaAction { kNothing, kWrite, kDowngrade, kRefuse };

struct PlanVerdict {
    std::array<AreaAction, kAreaCount> actions{};  // index 0 = area 1
    bool refused = false;                          // the radio cannot be updated
    int seconds = 0;                               // estimated writing time of them all
    std::array<int, kAreaCount> areaSeconds{};     // of each area written, else 0
    // Written though its version equals the image's: an earlier run began it and did not finish.
    std::array<bool, kAreaCount> unfinished{};
    bool downgrade = false;  // newer areas and none older: the user is asked about a downgrade
};

class clsMainSeq {
  public:
    using ImageSource = std::function<ImageRecordView(int area, bool loader)>;
    using RandomSource = std::function<uint32_t()>;

    // Null link: the sequence owns an adapter over the real serial port.
    // A given link is borrowed and must outlive the sequence. `record` is
    // what the record of unfinished areas works through.
    explicit clsMainSeq(const TickClock& clock = SystemTickClock(), SeqLink* link = nullptr,
                        RecordAccess record = {});
    ~clsMainSeq();
    clsMainSeq(const clsMainSeq&) = delete;
    clsMainSeq& operator=(const clsMainSeq&) = delete;

    // One step; returns the sticky result code (SeqResult).
    int Step();

    // When Step() next has work without news from the radio, in milliseconds
    // of the sequence's clock: 0 at once, kNoDeadline when only the radio or a
    // call of Start() can move it.
    int NextDeadlineMs();
    // How many waiting input bytes let the sequence move; 0 when input does not.
    unsigned InputWanted();
    // Both together, in real time, as a driver loop waits on them.
    WakePlan NextWake();
    static constexpr int kNoDeadline = -1;

    int State() const { return state; }
    int Progress() const { return progress; }  // of the area being written, 0..255
    bool IsWriting() const { return writing; }
    int CurrentArea() const { return area; }  // 0 none, 1..5, 7 refused radio
    int TotalWriteSeconds() const { return totalSeconds; }
    int ErrorCode() const { return errorCode; }
    bool PlanDone() const { return planDone; }
    int PortNumber() const { return portNumber; }
    // Why the port could not be opened, after code 3.
    platform::OpenFailure LastOpenFailure() const { return link->LastOpenFailure(); }
    void ClearError() { errorCode = kResultNone; }
    void SetPortNumber(int n) { portNumber = n; }
    // The found radio's device text, "" when unknown; names the radio in the
    // record of unfinished areas.
    void SetRadioIdentity(const std::string& identity) { radioIdentity = identity; }
    const std::string& RadioIdentity() const { return radioIdentity; }
    // Keeps the record of unfinished areas in `folder` ("" for the user's
    // state folder); without this call it lives in memory only.
    void KeepUnfinishedRecord(const std::string& folder, clsUnfinishedAreas::WarningSink sink) {
        unfinished.Open(folder, std::move(sink));
    }
    const clsUnfinishedAreas& UnfinishedRecord() const { return unfinished; }
    // Why the record could not be saved, after code 11; no problem otherwise.
    const RecordProblem& RecordFailure() const { return recordFailure; }
    // True in states 3, 4 and 5.
    bool CanStart() const;
    // Begins a run, or resumes one after the radio's restart (state 40).
    void Start();
    // Tells the radio the update is over without writing; for a user who
    // declines the plan.
    void SendExitByte();

    // State 13 prepares an area's images on a thread of its own from now on,
    // for a stepping thread that must never be held (a window's); within the
    // step by default.
    void PrepareImagesInBackground() {
        imagePreparation.RunIn(ImagePreparation::Where::kBackground);
    }

    // Substitutions for tests and tools.
    void SetImageSource(ImageSource source) {
        images = std::move(source);
        estimate = WriteTimeEstimate(images);
    }
    void SetRandomSource(RandomSource source) { random = std::move(source); }

    // Inspection for tests, benchmarks and diagnostics.
    int UnitsDone() const { return unitsDone; }
    int UnitsTotal() const { return unitsTotal; }
    bool RegionFlag() const { return regionFlag; }
    uint8_t Challenge() const { return challenge; }
    int CurrentAddress() const { return currentAddress; }
    const clsMotS* MainImage() const { return mainImage.get(); }
    const clsMotS* LoaderImage() const { return loaderImage.get(); }
    const AreaParams* PreparedArea() const { return params; }
    static const char* StateName(int state);

    // The sequence's operations, public because tools and tests use them alone.
    static void Descramble(uint8_t* buffer, int length);
    static bool IsVersionText(const uint8_t* text, int length);
    // Loads an area's stored image into `buffer` as state 13 does.
    static void LoadImage(clsMotS& buffer, const ImageRecordView& record, int addressBias);
    // Compares the radio's text of an area with the image: <0 older or empty,
    // 0 equal, >0 newer.
    int CompareVersion(const uint8_t* text, int area) const;
    int CompareArea(int area, bool& refused);
    int FindNextArea(bool& refused);
    uint8_t FirmwareKind() const;
    int CountSystemBlocks(bool all) const;
    int CountWriteUnits() const;
    void SetIdentBlock(const uint8_t* block);  // as if read from the radio
    // Judges every area from the identification block as the plan does;
    // sets the region flag as the plan does.
    PlanVerdict JudgeAreas();
    // The plan's judgement, once state 11 has run.
    const PlanVerdict& Verdict() const { return verdict; }
    // The areas the plan writes or takes back to the image's version, in order.
    std::vector<int> AreasToWrite() const;
    // An area's version text as the radio reports it, and as the built-in
    // image holds it, both readable (the DV DSP's with its dot and dash);
    // "" for an area the radio reports empty.
    std::string RadioVersionText(int area) const;
    std::string ImageVersionText(int area) const;

    static constexpr int kIdentBlockSize = 36;
    const std::array<uint8_t, kIdentBlockSize>& IdentBlock() const { return identBlock; }

  private:
    struct StateEntry {
        int number;
        const char* name;
        void (clsMainSeq::*action)();
    };
    struct FailEntry {
        int state;
        int code;
    };
    static const StateEntry kStateTable[kStateCount];
    static const FailEntry kFailTable[];

    // Engine and operations.
    bool TakeEchoes();
    bool RadioLeftTheArea() const;
    void WaitEcho();
    void ForgetEchoes();
    unsigned EchoesToCome() const;
    void RunState();
    void ResetSequence();
    void ClosePort();
    // After a failure: what the radio did not take is dropped, not drained.
    void ClosePortDiscarding();
    bool DrainInput();
    bool DrainDone();
    void DiscardInput();
    void KeepStageOfState();
    void SendEchoed(const uint8_t* bytes, int n);
    void SendByte(uint8_t b) { SendEchoed(&b, 1); }
    void FailByState();
    void Go(int next) { state = next; }
    void Fail(int code, int next) {
        errorCode = code;
        state = next;
    }
    void Report(int code, int next) { Fail(code, next); }
    bool TimedOut() { return timeoutTimer.Remaining() == 0; }
    bool ReceiveByte(uint8_t& b) { return link->Receive(&b, 1) == 1; }
    void ReadImageVersion(int area, uint8_t* out) const;
    enum class Opening { kFailed, kBusy, kOpen };
    Opening OpenPort();
    void UpdateProgress();
    static AreaImages PreparedImages(int area, const ImageSource& images);
    int WindowStart() const;
    int WindowEnd() const;
    void ReadBlock() { mainImage->Read(currentAddress, params->blockSize, blockBuffer.data()); }
    void SendFrame();
    void SendBlockFrame(uint8_t command);
    bool SendNextNonBlankBlock();
    void SendNextDspFrame();
    bool TakeBlockAnswer();

    // States, in table order.
    void StOpening();
    void StReset();
    void StStandby();
    void StIdle();
    void StAwaitStart();
    void StBegin();
    void StComOpen();
    void StComOpenRetry();
    void StLinesOn();
    void StIdentRead();
    void StPlan();
    void StNextArea();
    void StImagePrepare();
    void StSelectSetup();
    void StSelectArea();
    void StIdSend();
    void StSyncSend();
    void StSyncWait();
    void StChallengeSend();
    void StChallengeWait();
    void StKindSend();
    void StKindWait();
    void StVersionSend();
    void StVersionWait();
    void StLoaderLength();
    void StLoaderLengthHigh();
    void StLoaderLengthLow();
    void StLoaderData();
    void StLoaderDone();
    void StWriteSetup();
    void StWritePause();
    void StWriteRoute();
    void StSystemBegin();
    void StSystemCompare();
    void StSystemWrite();
    void StApplicationWrite();
    void StSumWrite();
    void StEndFrame();
    void StResetWait();
    void StRestartWait();
    void StExitSend();
    void StFinish();

    // Status read by the window.
    int state = kStOpening;
    int errorCode = kResultNone;
    int area = 0;
    int progress = 0;
    bool writing = false;
    int totalSeconds = 0;
    int portNumber = 1;
    std::string radioIdentity;
    RecordProblem recordFailure;
    // The record's saves are bounded in real time, as its lock's wait is: a
    // test's sequence clock runs ahead of the disk and must not cut them short.
    const TickClock* recordClock;
    uint32_t saveStart = 0;
    clsUnfinishedAreas unfinished;
    bool planDone = false;
    bool regionFlag = false;

    // Owned objects and substitutions.
    const TickClock& clock;
    std::unique_ptr<SeqLink> ownedLink;
    SeqLink* link;
    cmcBuff echoQueue;
    // Echoes already read back, checked against echoQueue once all are in.
    // Reading them as they come leaves the port empty, so that a poll on it
    // wakes for the radio's next byte, not for bytes already there.
    std::vector<uint8_t> echoesIn;
    clsPacket codec;
    std::unique_ptr<clsMotS> loaderImage;
    std::unique_ptr<clsMotS> mainImage;
    std::vector<uint8_t> blockBuffer;
    std::vector<uint8_t> frameBuffer;
    clsTick timeoutTimer;
    clsTick pollTimer;
    clsTick drainTimer;
    OpenRetryWindow openRetry;
    ImageSource images;
    WriteTimeEstimate estimate;
    ImagePreparation imagePreparation;
    std::mt19937 generator;
    RandomSource random;

    // Where a state that spans several steps has got to: `stage` counts its
    // parts done, `draining` marks an input drain waiting out its pause. Both
    // belong to `stageState` and start over in any other state.
    int stageState = 0;
    int stage = 0;
    bool draining = false;
    // Input bytes waiting when the last wake plan was made, and how many plans
    // in a row found no new one.
    unsigned inputAtLastWake = 0;
    int stalledNaps = 0;
    // Echo bytes the last step took, and whether the last plan waited on the
    // port: many at once after such a wait mark a link that delivers in
    // packets (a USB serial adapter), whose rest is waited for on the port.
    unsigned echoesTakenInStep = 0;
    bool lastWakePolled = false;

    // Per-area parameters of the prepared area (state 13); null before.
    const AreaParams* params = nullptr;

    // Radio data and write bookkeeping.
    std::array<uint8_t, kIdentBlockSize> identBlock{};
    PlanVerdict verdict;
    uint8_t challenge = 0;
    int loaderLength = 0;
    int loaderSent = 0;
    int currentAddress = 0;
    int windowEnd = 0;
    bool awaitingAnswer = false;
    // Polls sent in this state 10; each goes out only once the one before came back.
    int identPolls = 0;
    bool sumSent = false;
    int systemBlocksSent = 0;
    int unitsDone = 0;
    int unitsTotal = 0;
};
