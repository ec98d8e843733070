// Version check and update plan: compare the radio's version texts with the
// built-in images (states 11 and 12).
#include <cstring>

#include "sequence/ImageRecordReader.h"
#include "sequence/clsMainSeq.h"

namespace {
constexpr int kRegionLetterIndex = 5;
// The character after the main CPU's region letter in the block.
constexpr int kMainRegionFollower = 6;
constexpr uint32_t kArea2TextBase = 0x08000000;
constexpr int kMaxCompared = 18;

enum class Region { Clear, Set, Keep, Refused };

Region RegionOfLetter(uint8_t letter) {
    switch (letter) {
        case 'A':
        case 'E':
            return Region::Clear;
        case 'J':
            return Region::Set;
        default:
            return Region::Refused;
    }
}

uint32_t ReadLe32(const ImageRecordReader& image, int address) {
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint32_t>(image.ByteAt(address + i));
    return value;
}

// Reads from an address that came from image data; anything that cannot be
// an image address reads as erased flash.
void ReadAt(const ImageRecordReader& image, int64_t address, int count, uint8_t* out) {
    if (address < 0 || address > INT32_MAX - count) {
        std::memset(out, 0xFF, static_cast<size_t>(count));
        return;
    }
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<uint8_t>(image.ByteAt(static_cast<int>(address) + i));
}

// The DV DSP reports its version as 8 bytes; the image holds it as 16-bit
// big-endian characters with the dot and dash spelled out.
void ReshapeDvText(const uint8_t* text, uint8_t* out) {
    const uint8_t chars[9] = {text[1], '.',     text[2], text[3], '-',
                              text[4], text[5], text[6], text[7]};
    for (int i = 0; i < 9; ++i) {
        out[2 * i] = 0x00;
        out[2 * i + 1] = chars[i];
    }
}
int SecondsOf(int64_t ms) {
    return static_cast<int>((ms + 999) / 1000);
}

// Every `step`-th byte, with anything unprintable shown as '?'.
std::string Readable(const uint8_t* bytes, int length, int step) {
    std::string text;
    for (int i = 0; i < length; i += step)
        text += bytes[i] >= 0x20 && bytes[i] < 0x7F ? static_cast<char>(bytes[i]) : '?';
    return text;
}
}  // namespace

bool clsMainSeq::IsVersionText(const uint8_t* text, int length) {
    for (int i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '.' || c == ' ';
        if (!ok) return false;
    }
    return true;
}

int clsMainSeq::CompareArea(int a, bool& refused) {
    const AreaVersionCheck& check = AreaVersionCheckOf(a);
    const uint8_t* text = identBlock.data() + check.identOffset;
    bool refuse = false;
    if (a == 1 || a == 3) {
        Region region = RegionOfLetter(text[kRegionLetterIndex]);
        if (a == 3 && text[kRegionLetterIndex] == 'X')
            region = identBlock[kMainRegionFollower] == 'X' ? Region::Keep : Region::Clear;
        if (region == Region::Clear) regionFlag = false;
        if (region == Region::Set) regionFlag = true;
        refuse = region == Region::Refused;
    }
    if (refuse || !IsVersionText(text, check.identLength)) {
        refused = true;
        return -1;
    }
    return CompareVersion(text, a);
}

// Only the version's bytes are descrambled: a whole image would hold the
// window's thread for tens of milliseconds per area.
void clsMainSeq::ReadImageVersion(int a, uint8_t* out) const {
    const AreaParams& p = AreaParamsOf(a);
    const ImageRecordReader image(images(a, false), p.addressBias, p.capacity);
    int64_t address = p.versionAddress;
    if (a == 2) address = static_cast<int64_t>(ReadLe32(image, p.versionAddress)) - kArea2TextBase;
    ReadAt(image, address, AreaVersionCheckOf(a).comparedLength, out);
}

int clsMainSeq::CompareVersion(const uint8_t* text, int a) const {
    if (a == 3 && regionFlag) return 0;
    const AreaVersionCheck& check = AreaVersionCheckOf(a);
    if (std::memcmp(text, check.blankPattern, static_cast<size_t>(check.blankLength)) == 0)
        return -1;

    uint8_t imageSide[kMaxCompared];
    ReadImageVersion(a, imageSide);

    uint8_t radioSide[kMaxCompared];
    if (a == 4)
        ReshapeDvText(text, radioSide);
    else
        std::memcpy(radioSide, text, static_cast<size_t>(check.comparedLength));

    for (int i = 0; i < check.comparedLength; ++i)
        if (radioSide[i] != imageSide[i]) return radioSide[i] - imageSide[i];
    return 0;
}

std::string clsMainSeq::RadioVersionText(int a) const {
    const AreaVersionCheck& check = AreaVersionCheckOf(a);
    const uint8_t* text = identBlock.data() + check.identOffset;
    if (std::memcmp(text, check.blankPattern, static_cast<size_t>(check.blankLength)) == 0)
        return "";
    if (a != 4) return Readable(text, check.identLength, 1);
    uint8_t wide[kMaxCompared];
    ReshapeDvText(text, wide);
    return Readable(wide + 1, check.comparedLength - 1, 2);
}

std::string clsMainSeq::ImageVersionText(int a) const {
    uint8_t text[kMaxCompared];
    ReadImageVersion(a, text);
    if (a == 4) return Readable(text + 1, AreaVersionCheckOf(a).comparedLength - 1, 2);
    return Readable(text, AreaVersionCheckOf(a).comparedLength, 1);
}

int clsMainSeq::FindNextArea(bool& refused) {
    refused = false;
    for (int a = 1; a <= kAreaCount; ++a) {
        const int r = CompareArea(a, refused);
        if (r != 0 || refused || regionFlag || unfinished.Names(radioIdentity, a)) return a;
    }
    return kAreaNoneLeft;
}

PlanVerdict clsMainSeq::JudgeAreas() {
    PlanVerdict v;
    bool refused = false;
    bool older = false;
    bool regionAfterMain = regionFlag;
    int64_t writeMs = 0;
    for (int a = 1; a <= kAreaCount; ++a) {
        const int r = CompareArea(a, refused);
        if (refused) break;
        if (a == 1) regionAfterMain = regionFlag;
        // Main and sub CPU must agree on the region.
        if (a == 3 && regionFlag != regionAfterMain) break;
        // A half-written area may already report the image's text.
        const bool unfinishedHere = r == 0 && unfinished.Names(radioIdentity, a);
        if (r == 0 && !unfinishedHere) continue;
        v.unfinished[static_cast<size_t>(a - 1)] = unfinishedHere;
        writeMs += estimate.AreaMs(a);
        v.areaSeconds[static_cast<size_t>(a - 1)] = SecondsOf(estimate.AreaMs(a));
        v.actions[static_cast<size_t>(a - 1)] = r > 0 ? AreaAction::kDowngrade : AreaAction::kWrite;
        older = older || r < 0;
    }
    v.seconds = SecondsOf(writeMs);
    // Rewriting an unfinished area keeps a downgrade a downgrade.
    for (AreaAction action : v.actions)
        v.downgrade = v.downgrade || action == AreaAction::kDowngrade;
    v.downgrade = v.downgrade && !older;
    v.refused = refused || regionFlag || regionFlag != regionAfterMain;
    if (v.refused) {
        v.actions.fill(AreaAction::kRefuse);
        v.unfinished.fill(false);
    }
    return v;
}

std::vector<int> clsMainSeq::AreasToWrite() const {
    std::vector<int> areas;
    for (int a = 1; a <= kAreaCount; ++a) {
        const AreaAction action = verdict.actions[static_cast<size_t>(a - 1)];
        if (action == AreaAction::kWrite || action == AreaAction::kDowngrade) areas.push_back(a);
    }
    return areas;
}

void clsMainSeq::StPlan() {
    verdict = JudgeAreas();
    totalSeconds = verdict.seconds;
    if (verdict.refused) {
        area = kAreaRefused;
        Fail(kFailRefused, kStExitSend);
        return;
    }
    planDone = true;
    const auto has = [this](AreaAction action) {
        for (AreaAction a : verdict.actions)
            if (a == action) return true;
        return false;
    };
    // One older area makes it an update, even beside newer ones.
    if (verdict.downgrade)
        Report(kEventDowngradePlan, kStAwaitStart);
    else if (has(AreaAction::kWrite))
        Report(kEventUpdatePlan, kStAwaitStart);
    else
        Go(kStExitSend);
}

void clsMainSeq::StNextArea() {
    static constexpr int kBeginCode[kAreaCount + 1] = {
        0, kResultNone, kEventArea2Begins, kEventArea3Begins, kEventArea4Begins, kEventArea5Begins};
    bool refused = false;
    const int next = FindNextArea(refused);
    if (refused) {
        area = next;
        Fail(kFailVersionRejected, kStIdle);
    } else if (regionFlag) {
        area = kAreaRefused;
        Fail(kFailRefused, kStExitSend);
    } else if (next == kAreaNoneLeft) {
        Go(kStExitSend);
    } else if (next <= area) {
        // The area just written, or one before it, still differs.
        Fail(kFailLoader, kStIdle);
    } else {
        area = next;
        Go(kStImagePrepare);
        // Area 1 reports its start from the area select instead.
        if (next > 1) {
            errorCode = kBeginCode[next];
            progress = 0;
        }
    }
}
