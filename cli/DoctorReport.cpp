#include "cli/DoctorReport.h"

#include "platform/SetupDoctor.h"

namespace cli {
namespace {

constexpr int kNothingInTheWay = 0;
constexpr int kSomethingInTheWay = 1;

const char* WeightWord(platform::FindingWeight weight) {
    switch (weight) {
        case platform::FindingWeight::kBlocks:
            return "PROBLEM";
        case platform::FindingWeight::kNote:
            return "note   ";
        case platform::FindingWeight::kFine:
            break;
    }
    return "ok     ";
}

}  // namespace

std::string DoctorLine(const platform::DoctorFinding& finding) {
    std::string line = std::string(WeightWord(finding.weight)) + " " +
                       std::string(platform::CheckName(finding.check)) + ": " + finding.finding;
    if (!finding.remedy.empty()) line += " Remedy: " + finding.remedy;
    return line;
}

int PrintDoctorReport(const std::vector<platform::DoctorFinding>& findings, std::ostream& out) {
    for (const platform::DoctorFinding& finding : findings) out << DoctorLine(finding) << '\n';
    out << std::flush;
    return platform::AnythingBlocks(findings) ? kSomethingInTheWay : kNothingInTheWay;
}

int RunDoctor(std::ostream& out) {
    return PrintDoctorReport(platform::ExamineComputer(platform::DoctorScope::ForThisProcess()),
                             out);
}

}  // namespace cli
