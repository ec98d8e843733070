#include "cli/DoctorReport.h"

#include "cli/JsonEventWriter.h"
#include "cli/JsonText.h"
#include "platform/SetupDoctor.h"

namespace cli {
namespace {

constexpr int kNothingInTheWay = 0;
constexpr int kSomethingInTheWay = 1;

// How each weight is printed: padded for a person, plain for a script.
struct WeightWords {
    const char* padded;
    const char* name;
};

WeightWords WordsOf(platform::FindingWeight weight) {
    switch (weight) {
        case platform::FindingWeight::kBlocks:
            return {"PROBLEM", "problem"};
        case platform::FindingWeight::kNote:
            return {"note   ", "note"};
        case platform::FindingWeight::kFine:
            break;
    }
    return {"ok     ", "ok"};
}

int ExitCodeOf(const std::vector<platform::DoctorFinding>& findings) {
    return platform::AnythingBlocks(findings) ? kSomethingInTheWay : kNothingInTheWay;
}

}  // namespace

std::string DoctorLine(const platform::DoctorFinding& finding) {
    std::string line = std::string(WordsOf(finding.weight).padded) + " " +
                       std::string(platform::CheckName(finding.check)) + ": " + finding.finding;
    if (!finding.remedy.empty()) line += " Remedy: " + finding.remedy;
    return line;
}

int PrintDoctorReport(const std::vector<platform::DoctorFinding>& findings, std::ostream& out) {
    for (const platform::DoctorFinding& finding : findings) out << DoctorLine(finding) << '\n';
    out << std::flush;
    return ExitCodeOf(findings);
}

int PrintDoctorJson(const std::vector<platform::DoctorFinding>& findings, std::ostream& out,
                    const std::function<std::string()>& now) {
    for (const platform::DoctorFinding& finding : findings) {
        JsonObject line;
        line.Text("event", "finding")
            .Text("time", now())
            .Text("check", platform::CheckName(finding.check))
            .Text("id", platform::RowOf(finding.kind).id)
            .Text("weight", WordsOf(finding.weight).name)
            .Text("finding", finding.finding);
        if (finding.remedy.empty())
            line.Null("remedy");
        else
            line.Text("remedy", finding.remedy);
        if (finding.device.empty())
            line.Null("device");
        else
            line.Text("device", finding.device);
        out << line.Done() << '\n' << std::flush;
    }
    return ExitCodeOf(findings);
}

int RunDoctor(std::ostream& out, bool json) {
    const std::vector<platform::DoctorFinding> findings =
        platform::ExamineComputer(platform::DoctorScope::ForThisProcess());
    return json ? PrintDoctorJson(findings, out, UtcTimeText) : PrintDoctorReport(findings, out);
}

}  // namespace cli
