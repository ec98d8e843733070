#pragma once
#include <functional>
#include <ostream>
#include <string>

#include "cli/RunEvents.h"

namespace cli {

// The time as the events carry it: UTC, ISO 8601 with milliseconds
// ("2026-12-15T21:43:16.123Z").
std::string UtcTimeText();

// Writes each event as one JSON object on a line of its own (JSON Lines),
// flushed at once so that a reader sees it as it happens.
class JsonEventWriter final : public RunEvents {
  public:
    explicit JsonEventWriter(std::ostream& out, std::function<std::string()> now = UtcTimeText);

    void RadioFound(const RadioTag& radio) override;
    void Identified(const RadioTag& radio, const std::vector<AreaState>& areas) override;
    void Planned(const RadioTag& radio, const std::vector<int>& areas, bool downgrade,
                 int minutes) override;
    void AreaStarted(const RadioTag& radio, int area) override;
    void Progressed(const RadioTag& radio, const AreaProgress& progress) override;
    void AreaEnded(const RadioTag& radio, int area, int code) override;
    void Restarting(const RadioTag& radio) override;
    void Back(const RadioTag& radio) override;
    void Outcome(const RadioTag& radio, const RadioOutcome& outcome) override;
    void Failed(const RadioTag* radio, const RunFailure& failure) override;

  private:
    class Line;
    // `transientKey`: "" for an event a reader must get; else what a later event replaces.
    void Write(const std::string& json, const std::string& transientKey);

    std::ostream& out;
    std::function<std::string()> now;
};

}  // namespace cli
