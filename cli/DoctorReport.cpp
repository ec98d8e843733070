#include "cli/DoctorReport.h"

#include <algorithm>

#include "cli/JsonEventWriter.h"
#include "cli/JsonText.h"
#include "cli/TextWrap.h"
#include "flow/DoctorWords.h"
#include "platform/SetupDoctor.h"
#include "text/VisibleText.h"
#include "usbfind/PortsFolder.h"

namespace cli {
namespace {

// Exit codes of the doctor run; a note alone still gives 0.
constexpr int kNothingInTheWay = 0;
constexpr int kSomethingInTheWay = 1;

// How each weight is printed: padded for a person, plain for a script.
struct WeightWords {
    const char* padded;
    const char* name;
};

// The padded words are all seven characters wide, so the text after them starts in the same
// column. Fine shares the final return with any value outside the enum.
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

// What was found and what to do, after the weight.
// A finding may quote what a device says of itself: shown with its controls visible.
std::string Body(const platform::DoctorFinding& finding) {
    std::string body = std::string(platform::CheckName(finding.check)) + ": " +
                       text::VisibleText(FindingWords(finding));
    const std::string remedy = RemedyWords(finding);
    if (!remedy.empty()) body += " Remedy: " + remedy;
    return body;
}

}  // namespace

// The whole finding on one line, not wrapped.
std::string DoctorLine(const platform::DoctorFinding& finding) {
    return std::string(WordsOf(finding.weight).padded) + " " + Body(finding);
}

// The weights stand in a column of their own, and the text wraps beside it.
int PrintDoctorReport(const std::vector<platform::DoctorFinding>& findings, std::ostream& out,
                      int width) {
    for (const platform::DoctorFinding& finding : findings) {
        // Seven characters and a blank make 8, so a width of 80 leaves 72 for the text. The floor
        // of 1 keeps a very narrow width from turning into 0, which is passed on when there is no
        // limit.
        const std::string lead = std::string(WordsOf(finding.weight).padded) + " ";
        const std::vector<std::string> lines = WrapLine(
            Body(finding), width > 0 ? std::max(1, width - static_cast<int>(lead.size())) : 0);
        for (std::size_t i = 0; i < lines.size(); ++i)
            out << (i == 0 ? lead : std::string(lead.size(), ' ')) << lines[i] << '\n';
    }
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
            .Text("finding", FindingWords(finding));
        if (const std::string remedy = RemedyWords(finding); remedy.empty())
            line.Null("remedy");
        else
            line.Text("remedy", remedy);
        if (finding.device.empty())
            line.Null("device");
        else
            line.Text("device", finding.device);
        out << line.Done() << '\n' << std::flush;
    }
    return ExitCodeOf(findings);
}

int RunDoctor(std::ostream& out, bool json, int width) {
    platform::DoctorScope scope = platform::DoctorScope::ForThisProcess();
    scope.describedText = [folder = scope.portsFolder](int port) {
        return usbfind::DescribedText(folder, port);
    };
    const std::vector<platform::DoctorFinding> findings = platform::ExamineComputer(scope);
    return json ? PrintDoctorJson(findings, out, UtcTimeText)
                : PrintDoctorReport(findings, out, width);
}

}  // namespace cli
