/*
 * Turns each run event into one JSON object and writes it as a line of its own. A method creates a
 * Line, which fills in the name, the time and the radio, adds its own fields through operator->,
 * and leaves the writing to Line's destructor, so the event goes out when the statement or the
 * scope ends. Write is the single way to the stream; it flushes each event, and marks progress
 * events so that a later one for the same radio may replace them.
 */
#include "cli/JsonEventWriter.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include "cli/JsonText.h"
#include "cli/QueuedStreamBuffer.h"

namespace cli {
namespace {

// A part that is not known is written as null, not left out, so a reader finds the same three keys
// for each radio. Port 0 counts as not known.
std::string RadioJson(const RadioTag& radio) {
    JsonObject object;
    if (radio.device.empty())
        object.Null("device");
    else
        object.Text("device", radio.device);
    if (radio.serial.empty())
        object.Null("serial");
    else
        object.Text("serial", radio.serial);
    if (radio.port > 0)
        object.Number("port", radio.port);
    else
        object.Null("port");
    return object.Done();
}

// The set gives the areas in rising order and without duplicates.
std::string AreasJson(const std::set<int>& areas) {
    JsonArray array;
    for (int area : areas) array.Number(area);
    return array.Done();
}

}  // namespace

std::string UtcTimeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Both parts come from the one clock reading, so the milliseconds belong to the second beside
    // them: 1234007 ms since the epoch leaves 7, printed as "007".
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
    // The _r form fills the caller's own struct, so no static buffer is shared with other users of
    // gmtime.
    gmtime_r(&seconds, &utc);
    // Seven ints of at most 11 characters, seven separators and the terminator need 85 bytes, so
    // no field value can cut the text short.
    char text[96];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<int>(ms));
    return text;
}

// Every event begins alike: its name, its time and, where one applies, its radio.
class JsonEventWriter::Line {
  public:
    Line(JsonEventWriter& w, std::string_view event, const RadioTag* radio) : writer(w) {
        object.Text("event", event).Text("time", writer.now());
        if (radio != nullptr) object.Raw("radio", RadioJson(*radio));
    }
    // A temporary Line is written at the end of its statement, a named one at the end of its
    // scope. Copying is deleted because a copy's destructor would write the event twice.
    ~Line() { writer.Write(object.Done(), transientKey); }
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
    JsonObject* operator->() { return &object; }
    // A progress event: a reader who falls behind gets the radio's latest one only.
    void Transient(const RadioTag& radio) {
        // The line feeds keep the three parts apart and keep the key from being empty even for a
        // radio with no texts; an empty key would make Write treat the event as one that must
        // arrive.
        transientKey = radio.device + '\n' + radio.serial + '\n' + std::to_string(radio.port);
    }

  private:
    JsonEventWriter& writer;
    JsonObject object;
    std::string transientKey;
};

JsonEventWriter::JsonEventWriter(std::ostream& o, std::function<std::string()> n)
    : out(o), now(std::move(n)) {}

void JsonEventWriter::Write(const std::string& json, const std::string& transientKey) {
    if (transientKey.empty()) {
        out << json << '\n' << std::flush;
        return;
    }
    // Must live until after the flush below, so that the whole line passes through while the key
    // is set.
    const TransientOutput transient(out, transientKey);
    out << json << '\n' << std::flush;
}

void JsonEventWriter::RadioFound(const RadioTag& radio) {
    Line(*this, "radio_found", &radio);
}

void JsonEventWriter::Identified(const RadioTag& radio, const std::vector<AreaState>& areas) {
    JsonArray rows;
    for (const AreaState& row : areas) {
        JsonObject area;
        area.Number("area", row.area).Text("name", AreaName(row.area));
        if (row.running.empty())
            area.Null("running");
        else
            area.Text("running", row.running);
        area.Text("built_in", row.builtIn).Text("action", row.action);
        rows.Raw(area.Done());
    }
    Line(*this, "identification", &radio)->Raw("areas", rows.Done());
}

void JsonEventWriter::Planned(const RadioTag& radio, const std::vector<int>& areas, bool downgrade,
                              int minutes) {
    Line line(*this, "plan", &radio);
    // The braces build a set from the vector: areas 4, 1, 4 are written as [1,4].
    line->Raw("areas", AreasJson({areas.begin(), areas.end()}))
        .Flag("downgrade", downgrade)
        .Number("minutes", minutes);
}

void JsonEventWriter::AreaStarted(const RadioTag& radio, int area) {
    Line(*this, "area_started", &radio)->Number("area", area).Text("name", AreaName(area));
}

void JsonEventWriter::Progressed(const RadioTag& radio, const AreaProgress& p) {
    // Named, not a temporary, because the key has to be set before the destructor writes the line.
    Line line(*this, "progress", &radio);
    line.Transient(radio);
    line->Number("area", p.area)
        .Number("percent", PercentOf(p.progress))
        .Number("done", p.unitsDone)
        .Number("total", p.unitsTotal);
}

void JsonEventWriter::AreaEnded(const RadioTag& radio, int area, int code) {
    Line(*this, "area_result", &radio)->Number("area", area).Number("code", code);
}

void JsonEventWriter::Restarting(const RadioTag& radio) {
    Line(*this, "radio_restarting", &radio);
}

void JsonEventWriter::Back(const RadioTag& radio) {
    Line(*this, "radio_back", &radio);
}

void JsonEventWriter::Outcome(const RadioTag& radio, const RadioOutcome& outcome) {
    Line line(*this, "outcome", &radio);
    line->Text("result", outcome.result)
        .Number("code", outcome.code)
        .Number("exit_code", outcome.exitCode)
        .Raw("areas_written", AreasJson(outcome.areasWritten))
        .Number("seconds", outcome.seconds);
    if (!outcome.check.empty()) line->Text("check", outcome.check);
}

void JsonEventWriter::Failed(const RadioTag* radio, const RunFailure& failure) {
    // With a null radio the error concerns the run as a whole, and the "radio" key is left out,
    // not written as null. A missing code, by contrast, is written as null.
    Line line(*this, "error", radio);
    if (failure.code)
        line->Number("code", *failure.code);
    else
        line->Null("code");
    line->Number("exit_code", failure.exitCode).Text("message", failure.message);
    if (!failure.reason.empty()) line->Text("reason", failure.reason);
}

}  // namespace cli
