#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/FlowDoors.h"
#include "app/LogSyncer.h"
#include "sequence/LinkObserver.h"

// One run's log under the state folder's logs/ (YYYYMMDD-HHMMSS.log by UTC,
// 0600 in a 0700 folder, other files left alone). Logs are kept by what they
// hold: at its end a run that neither wrote nor failed is renamed ….quiet.log
// and one that wrote and ended well ….wrote.log, and a log goes only when
// `keep` newer logs hold at least as much, so the last failed runs outlast
// the looks and declines after them. One line per event with
// the milliseconds since the start, fed by the shared flow and the link. Lines are kept in memory
// and written out, with a flush to the disk, at each area's end and at the run's end, so a crash
// loses at most the current area's lines. With the trace on, every byte sent and received is logged
// in hex, one line per direction change.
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
        void FailureShown() override;
        // The radio's outcome, with the last result code it saw.
        void End(const std::string& outcome);
        void Note(const std::string& text);

      private:
        void AreaBegins(int area);
        void AreaEnds(const SequenceDoor& seq);
        void LogIdentBlock(const SequenceDoor& seq);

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

    explicit clsSessionLog(Options options);
    ~clsSessionLog() override;
    clsSessionLog(const clsSessionLog&) = delete;
    clsSessionLog& operator=(const clsSessionLog&) = delete;

    // Makes the file and drops the oldest runs beyond `keep`. False, with
    // the reason in Problem(), when it cannot; the update goes on without a log.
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

    void FailureShown() override;
    // The run failed in a way no screen showed (a front end's own failure).
    void MarkFailed();

    // The run's outcome as the front end saw it; writes everything out and
    // marks the log's name with what it holds.
    void End(const std::string& outcome);
    // A line of the log's own, e.g. the front end's note. Every line is
    // written with its control characters made visible: a device's text
    // reaches the log, and a log is read on a terminal.
    void Note(const std::string& text);
    // Writes the kept lines out; their flush to the disk follows on a thread of its own.
    void Flush();

  private:
    enum class Direction { kNone, kSent, kReceived };

    void Line(const std::string& text);
    static std::string HexText(const std::string& bytes);
    void Stamp();
    void EndTraceLine();
    void Trace(const Radio* source, const std::string& prefix, Direction d, const uint8_t* data,
               size_t count);
    void Prune() const;
    void MarkWorth();
    // Writes the kept lines; the first failure is said on standard error.
    void Write();
    int64_t ElapsedMs() const;

    Options options;
    std::string path;
    std::string problem;
    int fd = -1;
    std::string pending;
    std::chrono::steady_clock::time_point start;
    // The trace line being filled, and whose bytes it holds.
    Direction traceDirection = Direction::kNone;
    const Radio* traceSource = nullptr;
    int traceInLine = 0;
    bool ended = false;
    bool writeFailed = false;
    bool heldFailure = false;   // some radio failed, or a failure screen was shown
    bool wrote = false;         // some area's writing began
    bool traceStopped = false;  // a write failed while tracing
    Radio only;
    LogSyncer syncer;
};
