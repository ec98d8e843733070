#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/TickClock.h"
#include "flow/FlowDoors.h"
#include "flow/LogDisk.h"
#include "flow/LogWriter.h"
#include "sequence/LinkObserver.h"

// One run's log, in the state folder's logs/ as FolderLogDisk keeps them,
// marked at its end with what it holds. One line per event with
// the milliseconds since the start, fed by the shared flow and the link. Lines are kept in memory
// and written out, with a flush to the disk, at each area's end and at the run's end, so a crash
// loses at most the current area's lines. Every call on the disk is made on
// the log's own thread, within bounds (see LogWriter). With the trace on, every byte sent and
// received is logged in hex, one line per direction change.
//
// A run that updates several radios at once keeps one log: each radio has a
// part of its own (ForRadio), whose lines begin with the radio's name.
class clsSessionLog final : public FlowWatcher, public LinkObserver {
  public:
    struct Options {
        std::string stateFolder;  // "" for the user's default
        std::string program;      // name and version, for the first line
        bool trace = false;
        int keep = 10;
        // Bytes that may wait for a slow disk before lines are left out.
        size_t waitingBytes = size_t{4} << 20;
        // The command line's options as they may be shared (see
        // ShareableArguments), written beside the trace.
        std::string arguments{};
    };

    // What one radio's flow and link tell the log, and where its areas stand.
    class Radio final : public FlowWatcher, public LinkObserver {
      public:
        Radio(clsSessionLog& log, std::string name);

        void PortSearched(int port, const std::string& identity) override;
        void DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) override;
        void Stepped(const SequenceDoor& seq, int result) override;
        void Sent(const uint8_t* data, size_t count) override;
        void Received(const uint8_t* data, size_t count) override;
        void PortOpened(const platform::LowLatencyReport& lowLatency) override;
        void LineOpened(int portNumber, const char* settings) override;
        void OpenFailed(int portNumber, platform::OpenFailureKind kind) override;
        void BaudRateSet(unsigned baud) override;
        void LineClosed() override;
        void LineHungUp() override;
        void FailureShown() override;
        // The radio's outcome, with the last result code it saw.
        void End(const std::string& outcome);
        void Note(const std::string& text);

      private:
        void AreaBegins(int area);
        void AreaEnds(const SequenceDoor& seq);
        void LogIdentBlock(const SequenceDoor& seq);
        // A line of the trace that is no byte: only with the trace on.
        void LineEvent(const std::string& text);

        clsSessionLog& log;
        std::string prefix;  // "name: " made visible, or "" for a run's only radio
        uint64_t bytesSent = 0;
        uint64_t bytesReceived = 0;
        int lastState = 0;
        int lastResult = 0;
        // The area being written.
        int area = 0;
        int64_t areaStartMs = 0;
        uint64_t areaSentStart = 0;
        uint64_t areaReceivedStart = 0;
        // The driver's last answer to low latency, and whether a slow
        // adapter has been told of.
        std::optional<platform::LowLatencyReport> lowLatency;
        bool slowAdapterTold = false;
    };

    // `disk` (null for the state folder's) takes the files, `clock` bounds
    // the waits for it at the start and the end.
    explicit clsSessionLog(Options options, std::shared_ptr<LogDisk> disk = nullptr,
                           const TickClock& clock = SystemTickClock());
    ~clsSessionLog() override;
    clsSessionLog(const clsSessionLog&) = delete;
    clsSessionLog& operator=(const clsSessionLog&) = delete;

    // Makes the file and drops the oldest runs beyond `keep`. False, with
    // the reason in Problem(), when it cannot or the folder does not answer
    // in time; the update goes on without a log.
    bool Open();
    const std::string& Path() const { return path; }
    const std::string& Problem() const { return problem; }

    // A part for one of several radios, named by its device text; it must
    // not outlive the log.
    std::unique_ptr<Radio> ForRadio(const std::string& name);

    // The run's only radio.
    void PortSearched(int port, const std::string& identity) override;
    void DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) override;
    void Stepped(const SequenceDoor& seq, int result) override;
    void Sent(const uint8_t* data, size_t count) override;
    void Received(const uint8_t* data, size_t count) override;
    void PortOpened(const platform::LowLatencyReport& lowLatency) override;
    void LineOpened(int portNumber, const char* settings) override;
    void OpenFailed(int portNumber, platform::OpenFailureKind kind) override;
    void BaudRateSet(unsigned baud) override;
    void LineClosed() override;
    void LineHungUp() override;

    void FailureShown() override;
    // The run failed in a way no screen showed (a front end's own failure).
    void MarkFailed();

    // The run's outcome as the front end saw it; writes everything out and
    // marks the log's name with what it holds, waiting a bounded time for the disk.
    void End(const std::string& outcome);
    // A line of the log's own, e.g. the front end's note. Every line is
    // written with its control characters made visible: a device's text
    // reaches the log, and a log is read on a terminal.
    void Note(const std::string& text);
    // Hands the kept lines and their flush to the disk to the log's thread.
    void Flush();

  private:
    enum class Direction { kNone, kSent, kReceived };

    void Line(const std::string& text);
    static std::string HexText(const std::string& bytes);
    std::string StampText() const;
    static std::string StampTextAt(int64_t ms);
    void Stamp();
    void EndTraceLine();
    void Trace(const Radio* source, const std::string& prefix, Direction d, const uint8_t* data,
               size_t count);
    void MarkWorth();
    void Write();
    // Says on standard error what the disk refused since the last look.
    void TellFailures();
    // Waits, bounded, until the disk has taken everything asked of it.
    bool Settled();
    int64_t ElapsedMs() const;

    Options options;
    std::string path;
    std::string problem;
    bool open = false;
    std::string pending;
    std::chrono::steady_clock::time_point start;
    // The trace line being filled, and whose bytes it holds.
    Direction traceDirection = Direction::kNone;
    const Radio* traceSource = nullptr;
    int traceInLine = 0;
    int64_t traceLineMs = 0;  // a line holds the bytes of one millisecond, for a replay's delays
    bool ended = false;
    bool writeFailed = false;
    bool heldFailure = false;   // some radio failed, or a failure screen was shown
    bool wrote = false;         // some area's writing began
    bool traceStopped = false;  // a write failed while tracing
    int failuresTold = 0;
    size_t droppedLines = 0;  // since the disk last took lines
    Radio only;
    const TickClock& clock;
    LogWriter writer;
};
