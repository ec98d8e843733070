// A session log from someone's report, read back for a replay: any text is
// taken or refused with a line, and what is taken makes a script whose every
// offset lies inside the bytes it expects, which the player indexes by.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "sim/ReplayScript.h"
#include "sim/ReplaySession.h"

namespace {

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void CheckScript(const sim::ReplayScript& script) {
    const uint64_t sent = script.sent.size();
    if (script.sentLine.size() != sent || script.sentMs.size() != sent) Fail("ragged sent bytes");
    for (uint64_t challenge : script.challenges)
        if (challenge >= sent) Fail("a challenge past the sent bytes");
    for (const sim::ReplayStep& step : script.steps) {
        if (step.after > sent) Fail("a step after bytes never sent");
        const sim::ReplayOutput& out = step.output;
        if (out.echo && out.of >= sent) Fail("an echo of a byte never sent");
        if (!out.echo && out.after > sent) Fail("an answer after bytes never sent");
        if (out.challengeAt && *out.challengeAt >= out.after)
            Fail("an answer before its challenge");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const sim::ReplayParse parse = sim::ParseReplayLog(text);
    if (parse.error != sim::ReplayLogError::kNone) {
        if (parse.line < 0) Fail("a refusal before the first line");
        return 0;
    }
    if (parse.session.port < 1 || parse.session.port > 256) Fail("a radio off the COM ports");
    for (const sim::ReplayEvent& event : parse.session.events) {
        const bool bytes = event.kind == sim::ReplayEvent::Kind::kSent ||
                           event.kind == sim::ReplayEvent::Kind::kReceived;
        if (bytes && event.bytes.empty()) Fail("a trace line without bytes");
    }
    CheckScript(sim::MakeReplayScript(parse.session));
    return 0;
}
