#include <cstdio>

#include "flow/clsSessionLog.h"
#include "sequence/SeqResult.h"
#include "text/VisibleText.h"

namespace {

using platform::LowLatencyReport;

// An adapter's timer at this or below adds nothing worth telling.
constexpr int kFastestTimerMs = 1;

std::string DriverAnswer(const LowLatencyReport& report) {
    switch (report.answer) {
        case LowLatencyReport::Answer::kNoSuchSetting:
            return "the driver has no such setting (" + report.detail + ")";
        case LowLatencyReport::Answer::kAlreadyOn:
            return "already on";
        case LowLatencyReport::Answer::kGranted:
            return "granted";
        case LowLatencyReport::Answer::kRefused:
            return "refused (" + report.detail + ")";
        case LowLatencyReport::Answer::kNotAsked:
            break;
    }
    return "not asked";
}

// One word a replay reads back: whether the port was there at all matters.
const char* OpenFailureWord(platform::OpenFailureKind kind) {
    switch (kind) {
        case platform::OpenFailureKind::kPermissionDenied:
            return "denied";
        case platform::OpenFailureKind::kInUse:
            return "in use";
        case platform::OpenFailureKind::kGone:
            return "gone";
        case platform::OpenFailureKind::kNone:
        case platform::OpenFailureKind::kOther:
            break;
    }
    return "other";
}

}  // namespace

clsSessionLog::Radio::Radio(clsSessionLog& l, std::string name)
    : log(l), prefix(name.empty() ? std::string() : text::VisibleText(name) + ": ") {}

void clsSessionLog::Radio::FailureShown() {
    log.heldFailure = true;
}

void clsSessionLog::Radio::Note(const std::string& text) {
    log.Line(prefix + text);
}

void clsSessionLog::Radio::Sent(const uint8_t* data, size_t count) {
    bytesSent += count;
    if (log.options.trace) log.Trace(this, prefix, Direction::kSent, data, count);
}

void clsSessionLog::Radio::Received(const uint8_t* data, size_t count) {
    bytesReceived += count;
    if (log.options.trace) log.Trace(this, prefix, Direction::kReceived, data, count);
}

// Said again only when the answer changes, as the port is opened again
// after every restart of the radio.
void clsSessionLog::Radio::PortOpened(const LowLatencyReport& report) {
    if (lowLatency == report) return;
    lowLatency = report;
    Note("low latency asked of the driver (ASYNC_LOW_LATENCY): " + DriverAnswer(report) +
         (report.timerMs ? "; adapter's latency timer " + std::to_string(*report.timerMs) + " ms"
                         : "; no adapter latency timer"));
    if (!report.timerMs || *report.timerMs <= kFastestTimerMs || slowAdapterTold) return;
    slowAdapterTold = true;
    Note("the adapter holds received bytes up to " + std::to_string(*report.timerMs) +
         " ms, which slows every answer: install the package's udev rule, which sets its "
         "latency timer to 1 ms, and plug the radio in again");
}

void clsSessionLog::Radio::LineEvent(const std::string& text) {
    if (log.options.trace) Note(text);
}

void clsSessionLog::Radio::LineOpened(int portNumber, const char* settings) {
    LineEvent("port COM" + std::to_string(portNumber) + " opened: " + settings);
}

void clsSessionLog::Radio::OpenFailed(int portNumber, platform::OpenFailureKind kind) {
    LineEvent("port COM" + std::to_string(portNumber) + " not opened: " + OpenFailureWord(kind));
}

void clsSessionLog::Radio::BaudRateSet(unsigned baud) {
    LineEvent("line speed " + std::to_string(baud) + " baud");
}

void clsSessionLog::Radio::LineClosed() {
    LineEvent("port closed");
}

void clsSessionLog::Radio::LineHungUp() {
    LineEvent("line hung up");
}

void clsSessionLog::Radio::PortSearched(int port, const std::string& identity) {
    if (port > 0)
        Note("port search: radio on COM" + std::to_string(port) + ", device text \"" + identity +
             "\"; port used COM" + std::to_string(port));
    else if (port == 0)
        Note("port search: two or more radios");
    else
        Note("port search: no radio");
}

void clsSessionLog::Radio::DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) {
    for (const text::LeftOutDevice& device : devices)
        Note("port search: " + text::LeftOutSentence(device));
}

void clsSessionLog::Radio::LogIdentBlock(const SequenceDoor& seq) {
    const std::string block = seq.IdentBlock();
    if (block.empty()) return;
    std::string text;
    for (char c : block) text.push_back(c >= 0x20 && c < 0x7F ? c : '.');
    Note("identification block: " + HexText(block));
    Note("identification block as text: \"" + text + "\"");
}

void clsSessionLog::Radio::AreaBegins(int a) {
    log.wrote = true;
    area = a;
    areaStartMs = log.ElapsedMs();
    areaSentStart = bytesSent;
    areaReceivedStart = bytesReceived;
    Note("area " + std::to_string(a) + " begins");
}

void clsSessionLog::Radio::AreaEnds(const SequenceDoor& seq) {
    if (area == 0) return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f",
                  static_cast<double>(log.ElapsedMs() - areaStartMs) / 1000.0);
    Note("area " + std::to_string(area) + " ends: " + std::to_string(bytesSent - areaSentStart) +
         " bytes sent, " + std::to_string(bytesReceived - areaReceivedStart) + " received, " +
         std::to_string(seq.UnitsDone()) + " frames, " + seconds + " s");
    area = 0;
    log.Flush();
}

void clsSessionLog::Radio::Stepped(const SequenceDoor& seq, int result) {
    const int state = seq.State();
    if (lastState == kStIdentRead && state != kStIdentRead && result == kResultNone)
        LogIdentBlock(seq);
    lastState = state;
    if (result == kResultNone) return;
    lastResult = result;
    if (result < kFirstEventCode) log.heldFailure = true;
    const bool areaBegins = result >= kEventArea1Begins && result <= kEventArea5Begins;
    if (areaBegins || result == kEventRestart || result == kEventFinished ||
        result < kFirstEventCode)
        AreaEnds(seq);
    Note("result " + std::to_string(result) + " (state " + std::to_string(state) + ", area " +
         std::to_string(seq.CurrentArea()) + ")");
    if (result == kEventUpdatePlan || result == kEventDowngradePlan)
        Note(std::string("plan: ") + (result == kEventUpdatePlan ? "update" : "downgrade") + ", " +
             std::to_string(seq.TotalWriteSeconds()) + " s of writing");
    if (areaBegins) AreaBegins(result - kEventArea1Begins + 1);
}

// A radio that never gave a result code says nothing of one.
void clsSessionLog::Radio::End(const std::string& outcome) {
    if (lastResult == kResultNone)
        Note("outcome: " + outcome);
    else
        Note("outcome: " + outcome + " (last result " + std::to_string(lastResult) + ")");
}
