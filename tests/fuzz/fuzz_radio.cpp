// The virtual radio fed arbitrary bytes from the host. The first byte picks
// the frame parser alone (behind its descrambler, seeded from the next two
// bytes) or the whole protocol engine, whose faults the next bytes set; the
// rest goes in byte by byte. A decoded frame must hold no more operands than
// the bytes that made it.
#include <cstdio>
#include <cstdlib>

#include "sim/FrameDecoder.h"
#include "sim/RadioImages.h"
#include "sim/RadioProtocol.h"
#include "tests/fuzz/FuzzInput.h"

namespace {

// Loaded once; the areas an input selected are put back afterwards, so each
// input meets the same flash.
sim::RadioFlash& Flash() {
    static sim::RadioFlash* flash = [] {
        auto* made = new sim::RadioFlash;
        made->LoadImages(sim::BuiltInImageRecords());
        for (int area = 1; area <= sim::kAreaCount; ++area)
            made->Preset(area, sim::FlashPreset::kImages);
        return made;
    }();
    return *flash;
}

void FeedParser(FuzzInput& in) {
    sim::StreamDescrambler descrambler;
    const uint8_t first = in.Byte();
    descrambler.SetSeeds(first, in.Byte());
    sim::FrameParser parser;
    size_t fed = 0;
    while (!in.Empty()) {
        ++fed;
        if (parser.Feed(descrambler.Next(in.Byte())) != sim::FrameParser::Result::kFrame) continue;
        if (parser.Frame().operands.size() > fed) {
            std::fprintf(stderr, "frame of %zu operands from %zu bytes\n",
                         parser.Frame().operands.size(), fed);
            std::abort();
        }
        fed = 0;
    }
}

int AreaOrOff(FuzzInput& in) {
    return in.Byte() % (sim::kAreaCount + 3);  // 6 and 7 name no area
}

sim::RadioFaults FaultsOf(FuzzInput& in) {
    sim::RadioFaults f;
    const uint8_t echo = in.Byte();
    f.echo = echo % 3 == 1 ? sim::EchoFault::kCorrupt
                           : (echo % 3 == 2 ? sim::EchoFault::kDrop : sim::EchoFault::kNone);
    f.echoFromByte = in.Byte();
    f.echoByteCount = in.Byte() % 4;
    f.silentSelectArea = AreaOrOff(in);
    f.wrongChallengeArea = AreaOrOff(in);
    f.refuseKindArea = AreaOrOff(in);
    f.refuseVersionArea = AreaOrOff(in);
    f.wrongLoaderLengthArea = AreaOrOff(in);
    f.badAnswerArea = AreaOrOff(in);
    f.badAnswerFrame = in.Byte();
    f.badAnswerByte = in.Byte();
    f.silentArea = AreaOrOff(in);
    f.silentAfterFrame = in.Byte();
    f.vanishArea = AreaOrOff(in);
    f.vanishAfterFrame = in.Byte();
    const uint8_t poll = in.Byte();
    f.poll = poll % 3 == 1 ? sim::PollFault::kExtraByte
                           : (poll % 3 == 2 ? sim::PollFault::kTwoPieces : sim::PollFault::kNone);
    return f;
}

void FeedProtocol(FuzzInput& in) {
    const sim::RadioFaults faults = FaultsOf(in);
    sim::RadioReport report;
    sim::RadioFlash& flash = Flash();
    {
        sim::RadioProtocol protocol(flash, report, faults, 0);
        while (!in.Empty()) {
            const uint8_t byte = in.Byte();
            sim::ProtocolStep step;
            protocol.OnByte(byte, step);
            if (step.link != sim::LinkRequest::kNone) protocol.BackToIdle();
        }
    }
    for (int area : report.areasSelected) flash.Preset(area, sim::FlashPreset::kImages);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Flash();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInput in(data, size);
    if (in.Byte() & 1)
        FeedParser(in);
    else
        FeedProtocol(in);
    return 0;
}
