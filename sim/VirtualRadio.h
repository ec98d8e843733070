#pragma once
// The virtual ZQ-5310: the radio's side of the link on a real pseudo-terminal,
// for end-to-end tests and for the demo. It speaks the protocol from the
// radio's side with its own descrambler, frame parser and flash model, so that
// a mistake in the updater cannot hide itself here.
//
// Typical use in a test:
//   sim::RadioConfig config;
//   config.portsFolder = tempFolder;           // or leave "" to use $ZQ5310_PORTS
//   config.port = 5;
//   config.flash = sim::AllAreas(sim::FlashPreset::kImages);
//   config.versionTexts[0] = "1.20-E01";       // area 1 reports an older version
//   sim::VirtualRadio radio(config);
//   ASSERT_TRUE(radio.Start()) << radio.LastError();
//   ... drive the updater against ComPortPath(radio.Port()) ...
//   EXPECT_TRUE(radio.AreaEqualsImages(1));
//   EXPECT_TRUE(radio.Report().finalByteSeen);
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sim {

constexpr int kAreaCount = 5;

// What an area's flash holds when the radio starts.
enum class FlashPreset {
    kBlank,   // erased: the identification block shows the blank pattern
    kImages,  // the built-in image of the area
};

enum class EchoFault { kNone, kCorrupt, kDrop };
enum class PollFault {
    kNone,
    kExtraByte,  // 37 bytes in answer to the poll
    kTwoPieces,  // the 36 bytes in two pieces with a pause between them
};

// Misbehaviour on purpose. Area fields name the area (1 to 5) the fault hits;
// 0 leaves the fault off. Frame numbers count the frames of that area from 1
// (compare, write, sum and end frames alike).
struct RadioFaults {
    EchoFault echo = EchoFault::kNone;
    long echoFromByte = 0;   // first received byte (counted from 1 over the radio's life) hit
    long echoByteCount = 0;  // bytes hit from there on; 0 = every byte after it

    int silentSelectArea = 0;       // the select byte of this area gets no answer
    int wrongChallengeArea = 0;     // the challenge answer has one bit flipped
    int refuseKindArea = 0;         // the firmware-kind code is answered 0x00
    int refuseVersionArea = 0;      // the version text is answered 0x00
    int wrongLoaderLengthArea = 0;  // the repeated high length byte is off by one bit

    int badAnswerArea = 0;  // frame badAnswerFrame of this area is answered badAnswerByte
    int badAnswerFrame = 0;
    uint8_t badAnswerByte = 0xFA;

    int silentArea = 0;  // from frame silentAfterFrame on this area gets no answers
    int silentAfterFrame = 0;

    int vanishArea = 0;  // after frame vanishAfterFrame the link goes away (and comes back)
    int vanishAfterFrame = 0;

    PollFault poll = PollFault::kNone;
    int pollPieceGapMs = 50;
};

// The stored image records (first and last address as little-endian 32-bit
// words, then the scrambled bytes) the radio compares its flash with.
struct RecordBytes {
    const uint8_t* data = nullptr;
    size_t size = 0;
};
using ImageRecordSource = std::function<RecordBytes(int area, bool loader)>;

struct RadioConfig {
    std::string portsFolder;  // "" = the folder named by $ZQ5310_PORTS
    int port = 1;             // COM port number the radio registers as
    std::string deviceText = "ZQ-5310 VR000001 A";
    // A serial device to serve instead of a pseudo-terminal (a USB gadget's
    // tty): its name is the system's, so the ports folder is not used.
    std::string devicePath;
    // With a device: run as "<command> down" when the radio leaves the line
    // and "<command> up" when it comes back (see DeviceLink).
    std::string restartCommand;

    std::array<FlashPreset, kAreaCount> flash{FlashPreset::kBlank, FlashPreset::kBlank,
                                              FlashPreset::kBlank, FlashPreset::kBlank,
                                              FlashPreset::kBlank};
    // Per area (index 0 = area 1), the version text the flash shall report, as
    // the identification block carries it (8 bytes, 4 for area 5); written into
    // the flash at the version address. "" = what the preset leaves there.
    std::array<std::string, kAreaCount> versionTexts;

    bool paced = false;  // 38400 baud, 10 bits a byte, in each direction
    // A USB serial adapter's latency timer: the radio's bytes reach the
    // updater in packets of 62 or when this has run since the oldest; 0: at once.
    int latencyTimerMs = 0;
    int blockWriteMs = 0;      // flash time of one write frame before its answer
    int restartDelayMs = 500;  // after the end frame, before the link goes away
    int restartDownMs = 1000;  // how long the link stays away on a restart or vanish
    int restartPort = 0;       // 0 = come back on the same port; else alternate with it
    // A restart or vanish keeps the link away until ComeBack(), for a test of
    // a radio that does not return by itself.
    bool awayUntilComeBack = false;

    RadioFaults faults;
    ImageRecordSource images;  // empty = the built-in records
};

// What the radio saw.
struct RadioReport {
    long bytesReceived = 0;
    int polls = 0;
    std::vector<int> areasSelected;  // areas whose select byte was answered, in order
    std::vector<int> areasWritten;   // areas whose end frame arrived, in order
    int frames = 0;                  // every frame that parsed
    int writeFrames = 0;
    int compareFrames = 0;
    int compareDiffered = 0;
    int sumsRight = 0;
    int sumsWrong = 0;
    int endFrames = 0;
    int restarts = 0;
    int vanishes = 0;
    int peerCloses = 0;  // times the updater closed the port
    bool finalByteSeen = false;
    std::vector<std::string> violations;
    // The line waiting on the updater alone: from the radio's last byte out,
    // with nothing more to say and nothing unread, to the updater's next byte
    // in. Waits of 50 ms or more are the protocol's own pauses (drains, the
    // 100-ms polls, the write pause), counted apart.
    int turnarounds = 0;
    double turnaroundTotalUs = 0;
    double turnaroundLongestUs = 0;
    int protocolPauses = 0;
    double protocolPauseTotalUs = 0;
    // The line waiting on the radio: from the updater's last byte in to the
    // last byte of the radio's answer out, when the updater then waited for
    // it and went on within a turnaround (one inside a pause is the pause's).
    int answers = 0;
    double answerTotalUs = 0;
};

std::array<FlashPreset, kAreaCount> AllAreas(FlashPreset preset);

// The device text of a radio with this serial number, as a real one's USB
// descriptor gives it: product, serial number, interface letter.
std::string DeviceTextForSerial(const std::string& serial);

class RadioEngine;

class VirtualRadio {
  public:
    explicit VirtualRadio(RadioConfig config);
    ~VirtualRadio();
    VirtualRadio(const VirtualRadio&) = delete;
    VirtualRadio& operator=(const VirtualRadio&) = delete;

    // Called on the radio's thread with one line per event; set before Start().
    void SetEventSink(std::function<void(const std::string&)> sink);

    // Opens the pseudo-terminal, registers COMn and starts the radio's thread.
    bool Start();
    // Stops the thread, closes the link and removes COMn and COMn.name.
    void Stop();
    std::string LastError() const;

    // Thread-safe views.
    int Port() const;
    // The text its port is registered with, as the search reports it.
    std::string DeviceText() const;
    bool IsOnline() const;
    // Whether the radio counts an updater as holding its port: it learns of a
    // close a moment after it, later still on a busy machine.
    bool UpdaterPresent() const;
    std::string SlavePath() const;  // "" while offline
    RadioReport Report() const;
    std::array<uint8_t, 36> IdentBlock() const;
    bool ImagesAvailable() const;
    bool AreaEqualsImages(int area) const;
    std::vector<std::string> Events() const;

    // Changes the faults while the radio runs (for a retry after a failure).
    void SetFaults(const RadioFaults& faults);
    // With awayUntilComeBack: the link kept away comes back now, or, asked
    // before it went, comes back as usual the next time it goes.
    void ComeBack();

  private:
    std::unique_ptr<RadioEngine> engine;
};

}  // namespace sim
