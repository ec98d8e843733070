#include "flow/clsSessionLog.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <utility>

#include "flow/FolderLogDisk.h"
#include "flow/NowText.h"
#include "platform/StateFolder.h"
#include "text/VisibleText.h"

namespace {

// Trace bytes per line; a longer run in one direction goes on in a new line.
constexpr int kTraceBytesPerLine = 32;
// The kept lines go out early when the trace makes them this large.
constexpr size_t kPendingLimit = 1 << 16;
// How long the start waits for the log's folder, and the end for the last
// lines to reach the disk: a folder that stopped answering costs no more.
constexpr uint32_t kOpenWaitMs = 3000;
constexpr uint32_t kEndWaitMs = 3000;
constexpr char kHex[] = "0123456789ABCDEF";
constexpr char kSuffix[] = ".log";

std::string LocalTimeText() {
    return NowText("%Y-%m-%d %H:%M:%S %z", false);
}

void AppendHex(std::string& out, uint8_t b) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 0x0F]);
}

std::string Seconds(uint32_t ms) {
    return std::to_string(ms / 1000) + " s";
}

}  // namespace

clsSessionLog::clsSessionLog(Options o, std::shared_ptr<LogDisk> disk, const TickClock& c)
    : options(std::move(o)),
      start(std::chrono::steady_clock::now()),
      only(*this, ""),
      clock(c),
      writer(disk ? std::move(disk) : std::make_shared<FolderLogDisk>(), options.waitingBytes,
             std::chrono::milliseconds(kEndWaitMs)) {}

clsSessionLog::~clsSessionLog() {
    Flush();
}

// The folder is made on the writer's thread too: one that does not answer
// leaves the run without a log, not stopped before its search.
bool clsSessionLog::Open() {
    writer.Make(options.stateFolder, options.keep);
    if (!writer.Settle(clock, kOpenWaitMs)) {
        const std::string folder = options.stateFolder.empty()
                                       ? platform::StateFolder::DefaultPath()
                                       : options.stateFolder;
        problem = folder + " did not answer within " + Seconds(kOpenWaitMs);
        return false;
    }
    const LogDisk::Made made = writer.Look().log;
    if (!made.ok) {
        problem = made.problem;
        return false;
    }
    path = made.path;
    open = true;
    Line("program " + options.program);
    Line("started " + LocalTimeText());
    if (options.trace) {
        Line("byte trace on: > sent, < received, in hex");
        Line("options:" + options.arguments);
    }
    Flush();
    return true;
}

// The name tells later runs what this log holds; a failure keeps the plain
// name it had from the start, which a crash leaves as well.
void clsSessionLog::MarkWorth() {
    if (!open || heldFailure) return;
    const std::string mark = wrote ? ".wrote.log" : ".quiet.log";
    writer.Rename(path.substr(0, path.size() - (sizeof kSuffix - 1)) + mark);
}

int64_t clsSessionLog::ElapsedMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start)
        .count();
}

std::string clsSessionLog::StampText() const {
    return StampTextAt(ElapsedMs());
}

std::string clsSessionLog::StampTextAt(int64_t ms) {
    char text[24];
    std::snprintf(text, sizeof text, "%8lld ms ", static_cast<long long>(ms));
    return text;
}

void clsSessionLog::Stamp() {
    pending += StampText();
}

void clsSessionLog::EndTraceLine() {
    if (traceDirection != Direction::kNone) pending.push_back('\n');
    traceDirection = Direction::kNone;
    traceSource = nullptr;
}

void clsSessionLog::Line(const std::string& text) {
    if (!open) return;
    EndTraceLine();
    Stamp();
    pending += text::VisibleText(text);
    pending.push_back('\n');
}

std::string clsSessionLog::HexText(const std::string& bytes) {
    std::string hex;
    for (char c : bytes) {
        if (!hex.empty()) hex.push_back(' ');
        AppendHex(hex, static_cast<uint8_t>(c));
    }
    return hex;
}

void clsSessionLog::Note(const std::string& text) {
    Line(text);
}

void clsSessionLog::Flush() {
    if (!open) return;
    EndTraceLine();
    if (pending.empty()) return;
    Write();
    writer.Sync();
}

// The kept lines go to the writer's thread, which takes them to the disk; a
// disk that falls behind (a folder that stopped answering) costs lines, said
// in the log once it takes them again, never the caller's time.
void clsSessionLog::Write() {
    TellFailures();
    std::string text = std::move(pending);
    pending.clear();
    const auto lines = static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    if (droppedLines > 0)
        text = StampText() + std::to_string(droppedLines) +
               " lines of this log left out: its folder did not take them in time\n" + text;
    if (writer.Append(std::move(text)))
        droppedLines = 0;
    else
        droppedLines += lines;
}

// A write that fails (a full disk, a file size limit) first ends the trace,
// which would otherwise take every block freed from the record of unfinished
// areas; the log's own lines are small and go on being tried.
void clsSessionLog::TellFailures() {
    const LogWriter::Status status = writer.Look();
    if (status.failures == failuresTold) return;
    failuresTold = status.failures;
    const char* why = std::strerror(status.lastError);
    if (options.trace && !traceStopped) {
        traceStopped = true;
        EndTraceLine();
        std::cerr << "The byte trace of the session log " << path << " stops (" << why
                  << "); the update goes on.\n"
                  << std::flush;
        Line(std::string("byte trace stopped: ") + why);
        return;
    }
    if (!writeFailed) {
        writeFailed = true;
        std::cerr << "The session log " << path << " cannot be written (" << why
                  << "); the update goes on without it.\n"
                  << std::flush;
    }
}

// Lines of several radios' bytes interleave: a radio's bytes start a new line
// when the open one holds another radio's.
void clsSessionLog::Trace(const Radio* source, const std::string& prefix, Direction d,
                          const uint8_t* data, size_t count) {
    if (!open || traceStopped) return;
    const int64_t nowMs = ElapsedMs();
    for (size_t i = 0; i < count; ++i) {
        if (d != traceDirection || source != traceSource || traceInLine == kTraceBytesPerLine ||
            nowMs != traceLineMs) {
            EndTraceLine();
            traceLineMs = nowMs;
            pending += StampTextAt(nowMs);
            pending += prefix;
            pending += d == Direction::kSent ? ">" : "<";
            traceDirection = d;
            traceSource = source;
            traceInLine = 0;
        }
        pending.push_back(' ');
        AppendHex(pending, data[i]);
        ++traceInLine;
    }
    if (pending.size() >= kPendingLimit) {
        EndTraceLine();
        Write();
    }
}

std::unique_ptr<clsSessionLog::Radio> clsSessionLog::ForRadio(const std::string& name) {
    return std::make_unique<Radio>(*this, name);
}

void clsSessionLog::PortSearched(int port, const std::string& identity) {
    only.PortSearched(port, identity);
}

void clsSessionLog::DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) {
    only.DevicesLeftOut(devices);
}

void clsSessionLog::Stepped(const SequenceDoor& seq, int result) {
    only.Stepped(seq, result);
}

void clsSessionLog::Sent(const uint8_t* data, size_t count) {
    only.Sent(data, count);
}

void clsSessionLog::Received(const uint8_t* data, size_t count) {
    only.Received(data, count);
}

void clsSessionLog::PortOpened(const platform::LowLatencyReport& lowLatency) {
    only.PortOpened(lowLatency);
}

void clsSessionLog::LineOpened(int portNumber, const char* settings) {
    only.LineOpened(portNumber, settings);
}

void clsSessionLog::OpenFailed(int portNumber, platform::OpenFailureKind kind) {
    only.OpenFailed(portNumber, kind);
}

void clsSessionLog::BaudRateSet(unsigned baud) {
    only.BaudRateSet(baud);
}

void clsSessionLog::LineClosed() {
    only.LineClosed();
}

void clsSessionLog::LineHungUp() {
    only.LineHungUp();
}

void clsSessionLog::End(const std::string& outcome) {
    if (ended) return;
    ended = true;
    only.End(outcome);
    Flush();
    if (!open) return;
    // What the disk refused is said, and the log's own line on it goes out too.
    if (Settled()) {
        TellFailures();
        Flush();
    }
    MarkWorth();
    if (Settled()) TellFailures();
    path = writer.Look().log.path;
}

// A disk that did not take the lines in time is said once and not waited for again.
bool clsSessionLog::Settled() {
    if (writer.Stuck()) return false;
    if (writer.Settle(clock, kEndWaitMs)) return true;
    std::cerr << "The session log " << path << " did not reach the disk within "
              << Seconds(kEndWaitMs) << "; the program ends without it.\n"
              << std::flush;
    return false;
}

void clsSessionLog::FailureShown() {
    heldFailure = true;
}

void clsSessionLog::MarkFailed() {
    heldFailure = true;
}
