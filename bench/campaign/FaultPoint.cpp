#include "bench/campaign/FaultPoint.h"

#include <random>

#include "sequence/SeqResult.h"

namespace campaign {
namespace {

constexpr uint8_t kRefusedAnswer = 0xFA;
constexpr uint8_t kWrongSumAnswer = 0x00;
constexpr uint8_t kBlockOk = 0xFB;

int Bit(int area) {
    return 1 << (area - 1);
}

std::string AreaText(int area) {
    return "area " + std::to_string(area);
}

FaultPoint Point(std::string name, int area, FaultKind kind, int expected) {
    FaultPoint p;
    p.name = AreaText(area) + ": " + std::move(name);
    p.area = area;
    p.pendingMask = Bit(area);
    p.kind = kind;
    p.expected = expected;
    return p;
}

FaultPoint FramePoint(std::string name, int area, FaultKind kind, int frame, int expected) {
    FaultPoint p =
        Point(std::move(name) + " (frame " + std::to_string(frame) + ")", area, kind, expected);
    p.frame = frame;
    return p;
}

struct EchoStep {
    const char* name;
    int state;
    int code;
    bool cpuOnly;
};

// Each step that sends, by the state that sends it, and the code its echo
// failure ends with: the code of the state the step has moved on to.
const EchoStep kEchoSteps[] = {
    {"select byte", kStSelectArea, kFailSelect, false},
    {"identity text", kStIdSend, kFailSelect, false},
    {"synchronising byte", kStSyncSend, kFailHandshake, false},
    {"challenge", kStChallengeSend, kFailHandshake, false},
    {"firmware kind", kStKindSend, kFailKindAnswer, false},
    {"version text", kStVersionSend, kFailVersionAnswer, false},
    {"loader length", kStLoaderLength, kFailLoader, true},
    {"loader", kStLoaderData, kFailLoader, true},
    {"first compare frame", kStSystemCompare, kFailBlockWrite, true},
    {"first write frame", kStApplicationWrite, kFailBlockWrite, false},
    {"end frame", kStEndFrame, kFailCommunication, false},
};

void AddEchoRows(std::vector<FaultPoint>& rows, int area, const AreaParams& params) {
    const bool cpu = IsCpuArea(area);
    for (FaultKind kind : {FaultKind::kEchoCorrupt, FaultKind::kEchoDrop}) {
        const std::string how = kind == FaultKind::kEchoCorrupt ? "corrupted" : "lost";
        for (const EchoStep& step : kEchoSteps) {
            if (step.cpuOnly && !cpu) continue;
            FaultPoint p =
                Point("echo of the " + std::string(step.name) + " " + how, area, kind, step.code);
            p.state = step.state;
            rows.push_back(p);
        }
        // The sum frame: a state of its own for the CPU areas; for the DSP
        // areas it goes out in the application write, before the last block.
        FaultPoint sum = Point("echo of the sum frame " + how, area, kind, kFailBlockWrite);
        sum.state = cpu ? kStSumWrite : kStApplicationWrite;
        if (!cpu) sum.armAddress = params.applicationEnd + 1 - params.blockSize;
        rows.push_back(sum);
    }
}

void AddFrameRows(std::vector<FaultPoint>& rows, int area, const AreaShape& shape) {
    const bool cpu = IsCpuArea(area);
    const int firstWrite = shape.compareFrames + 1;
    const int middleWrite = shape.compareFrames + shape.writeFrames / 2;
    const int sum = shape.SumFrame(area);
    const int end = shape.EndFrame();
    const bool restarts = area == 1 || area == kFirstDspArea;

    if (cpu) {
        // "Differs" to a compare frame is no failure: the system range is written.
        rows.push_back(FramePoint("first compare frame answered 0xFA", area, FaultKind::kBadAnswer,
                                  1, kEventFinished));
    }
    rows.push_back(FramePoint("first write frame answered 0xFA", area, FaultKind::kBadAnswer,
                              firstWrite, kFailBlockWrite));
    rows.push_back(FramePoint("a middle write frame answered 0xFA", area, FaultKind::kBadAnswer,
                              middleWrite, kFailBlockWrite));
    if (!cpu) {
        rows.push_back(FramePoint("last block answered 0xFA", area, FaultKind::kBadAnswer, end - 1,
                                  kFailBlockWrite));
    }
    FaultPoint wrongSum =
        FramePoint("sum frame answered 0x00", area, FaultKind::kBadAnswer, sum, kFailBlockWrite);
    wrongSum.answer = kWrongSumAnswer;
    rows.push_back(wrongSum);

    const std::vector<std::pair<std::string, int>> frames = {{"first compare frame", cpu ? 1 : 0},
                                                             {"first write frame", firstWrite},
                                                             {"middle write frame", middleWrite},
                                                             {"sum frame", sum},
                                                             {"end frame", end}};
    for (const auto& [what, frame] : frames) {
        if (frame == 0) continue;
        const bool atEnd = frame == end;
        // Silent at the end frame: the area is whole; a restarting radio is
        // found again and the run goes on, the others stay mute to the next
        // poll. They still return the polls, so the wait for the block ends
        // with its own code wherever its deadline falls among them, however
        // late a busy machine lets the echoes come.
        rows.push_back(
            FramePoint("silent from the " + what, area, FaultKind::kSilent, frame,
                       atEnd ? (restarts ? kEventFinished : kFailIdentBlock) : kFailBlockWrite));
        // Vanishing with the end frame looks like the restart that areas 1
        // and 4 make there anyway, unless the port's hang-up takes the end
        // frame's echo with it before the updater has read it.
        FaultPoint vanish =
            FramePoint("vanishes at the " + what, area, FaultKind::kVanish, frame,
                       atEnd ? (restarts ? kEventFinished : kFailCommunication) : kFailBlockWrite);
        if (atEnd && restarts) vanish.expectedToo = kFailCommunication;
        rows.push_back(vanish);
    }
}

// The steps that belong to no area: the first poll and the final byte.
void AddRunRows(std::vector<FaultPoint>& rows) {
    constexpr int kArea = 5;
    struct Row {
        const char* name;
        FaultKind kind;
        int state;
        int code;
    };
    const Row runRows[] = {
        {"echo of the first poll corrupted", FaultKind::kEchoCorrupt, kStIdentRead,
         kFailCommunication},
        {"echo of the first poll lost", FaultKind::kEchoDrop, kStIdentRead, kFailCommunication},
        {"echo of the final byte corrupted", FaultKind::kEchoCorrupt, kStExitSend,
         kFailCommunication},
        // The radio may fall silent once it has the final byte.
        {"echo of the final byte lost", FaultKind::kEchoDrop, kStExitSend, kEventFinished},
        {"identification block with a byte too many", FaultKind::kPollExtraByte, 0,
         kFailIdentBlock},
        {"identification block in two pieces", FaultKind::kPollTwoPieces, 0, kEventFinished},
    };
    for (const Row& r : runRows) {
        FaultPoint p;
        p.name = std::string("run: ") + r.name;
        p.pendingMask = Bit(kArea);
        p.kind = r.kind;
        p.state = r.state;
        p.expected = r.code;
        // On a paced line the block is whole at its 36th byte, before the
        // extra one has crossed: the extra byte is met as the next echo.
        if (r.kind == FaultKind::kPollExtraByte) p.expectedToo = kFailCommunication;
        rows.push_back(p);
    }
}

}  // namespace

int AreaShape::SumFrame(int area) const {
    // CPU: after every write frame; DSP: before the last block.
    return IsCpuArea(area) ? compareFrames + writeFrames + 1 : writeFrames;
}

std::vector<FaultPoint> FaultTable(const AreaShapes& shapes) {
    std::vector<FaultPoint> rows;
    AddRunRows(rows);
    for (int area = 1; area <= kAreaCount; ++area) {
        rows.push_back(
            Point("select byte unanswered", area, FaultKind::kSilentSelect, kFailSelect));
        rows.push_back(
            Point("challenge answered wrong", area, FaultKind::kWrongChallenge, kFailHandshake));
        rows.push_back(Point("firmware kind refused", area, FaultKind::kRefuseKind, kFailRefused));
        rows.push_back(
            Point("version text refused", area, FaultKind::kRefuseVersion, kFailRefused));
        if (IsCpuArea(area)) {
            rows.push_back(Point("loader length repeated wrong", area,
                                 FaultKind::kWrongLoaderLength, kFailLoader));
        }
        AddEchoRows(rows, area, AreaParamsOf(area));
        AddFrameRows(rows, area, shapes[static_cast<size_t>(area - 1)]);
    }
    return rows;
}

FaultPoint RandomPoint(uint64_t seed, int index, const AreaShapes& shapes) {
    std::mt19937_64 random(seed * 1000003u + static_cast<uint64_t>(index));
    auto below = [&random](long n) {
        return static_cast<long>(random() % static_cast<uint64_t>(n));
    };
    FaultPoint p;
    p.area = static_cast<int>(below(kAreaCount)) + 1;
    const AreaShape& shape = shapes[static_cast<size_t>(p.area - 1)];
    p.pendingMask = Bit(p.area);
    // Now and then further areas are older too, so that a failure leaves later areas undone.
    for (int other = 1; other <= kAreaCount; ++other) {
        if (below(5) == 0) p.pendingMask |= Bit(other);
    }
    auto anyAnswerButOk = [&] {
        const auto b = static_cast<uint8_t>(below(255));
        return static_cast<uint8_t>(b >= kBlockOk ? b + 1 : b);
    };
    std::string what;
    switch (below(5)) {
        case 0:
            p.kind = FaultKind::kVanish;
            p.frame = static_cast<int>(below(shape.EndFrame())) + 1;
            what = "vanishes at frame " + std::to_string(p.frame);
            break;
        case 1:
            p.kind = FaultKind::kSilent;
            p.frame = static_cast<int>(below(shape.EndFrame())) + 1;
            what = "silent from frame " + std::to_string(p.frame);
            break;
        case 2:
            p.kind = FaultKind::kBadAnswer;
            p.frame = static_cast<int>(below(shape.EndFrame())) + 1;
            p.answer = anyAnswerButOk();
            what = "frame " + std::to_string(p.frame) + " answered " + std::to_string(p.answer);
            break;
        case 3:
            p.kind = FaultKind::kBadAnswer;
            p.frame = shape.SumFrame(p.area);
            p.answer = anyAnswerButOk();
            what = "sum frame " + std::to_string(p.frame) + " answered " + std::to_string(p.answer);
            break;
        default:
            p.kind = FaultKind::kEchoCorrupt;
            p.state = kStWriteSetup;
            p.offset = below(shape.writingBytes);
            what = "echo corrupted " + std::to_string(p.offset) + " bytes into the writing";
            break;
    }
    p.name = "random " + std::to_string(index) + ": " + AreaText(p.area) + " " + what + " of " +
             std::to_string(shape.EndFrame()) + " frames, older areas mask " +
             std::to_string(p.pendingMask);
    return p;
}

}  // namespace campaign
