#pragma once
// A radio played on the fake link, written from the protocol and not from the
// sequence's own classes: it answers each send by the state that sent it,
// unscrambles the loader and the frames with its own copy of the scrambler,
// and records what it got.
#include <array>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "sequence/clsMainSeq.h"
#include "tests/sequence/FakeLink.h"

class ScriptedRadio {
  public:
    struct Frame {
        int state;
        int area;
        uint8_t command;
        int address;  // data frames
        std::vector<uint8_t> data;
        uint16_t value;  // word frame
    };

    // texts in area order 1..5.
    ScriptedRadio(clsMainSeq& s, FakeLink& l, std::array<std::string, 5> t)
        : texts(std::move(t)), seq(s), link(l) {
        link.respond = [this](const uint8_t* data, int count) { OnSend(data, count); };
    }

    std::string Ident() const { return texts[0] + texts[2] + texts[1] + texts[4] + texts[3]; }

    // What a written area reports afterwards.
    std::array<std::string, 5> afterWrite = {"1.30-E01", "1.30-001", "1.30-E01", "01300001",
                                             "0130"};
    bool reportNewVersion = true;

    // Faults.
    int silentState = 0;              // sends of this state get no answer
    std::set<int> differingCompares;  // compare frames at these addresses answer 0x00
    int refuseWrite = 0;              // this write frame of the area (from 1) answers 0xFA
    bool wrongChallenge = false;
    uint8_t kindAnswer = 0xAA;
    uint8_t versionAnswer = 0xAA;
    int finalAnswer = 0xFB;        // DSP verdict on the sum; -1: none
    int lengthAnswerDelta = 0;     // added to the echoed loader length's high byte
    int lowLengthAnswerDelta = 0;  // and to its low byte
    int lengthAnswerBytes = 2;     // how many of the two length bytes come back
    uint8_t selectAnswer = 0xAA;
    uint8_t identityAnswer = 0x55;
    int loaderDoneAnswer = 0xAA;  // once the loader is in, or after a DSP's version; -1: none
    int corruptEchoState = 0;     // the echo of this state's sends comes back altered
    int lostEchoState = 0;        // the echo of this state's sends never comes
    int queueFullState = 0;       // from this state's send on, the port takes no more bytes
    // The answers to this state's sends wait in `held` (the last send's only)
    // until ReleaseHeld().
    int holdState = 0;

    // Record.
    std::vector<Frame> frames;
    std::vector<uint8_t> loader;
    std::vector<int> areasEnded;
    std::vector<std::pair<int, int>> sendLog;  // state that sent, byte count
    int exitBytes = 0;
    int selectsSeen = 0;
    int idTextsSeen = 0;
    // Called as each select byte arrives, before it is answered.
    std::function<void(int area)> onSelect;
    std::vector<uint8_t> held;
    std::vector<uint8_t> versionTexts;  // every version text received, in order

    void ReleaseHeld() {
        holdState = 0;
        link.Feed(held);
        held.clear();
    }

    std::array<std::string, 5> texts;

  private:
    void Answer(std::initializer_list<uint8_t> bytes) {
        if (answering != 0 && answering == holdState)
            held.insert(held.end(), bytes.begin(), bytes.end());
        else
            link.Feed(std::vector<uint8_t>(bytes));
    }

    uint8_t Unscramble(uint8_t b) {
        const uint8_t p = static_cast<uint8_t>(b ^ static_cast<uint8_t>(chain + counter));
        chain = p;
        ++counter;
        return p;
    }

    void OnSend(const uint8_t* data, int count) {
        const int st = seq.State();
        const int area = seq.CurrentArea();
        sendLog.push_back({st, count});
        // The link has just echoed the send: it is the input's tail.
        if (st == corruptEchoState && static_cast<int>(link.input.size()) >= count)
            link.input[link.input.size() - static_cast<size_t>(count)] ^= 0x01;
        if (st == lostEchoState && static_cast<int>(link.input.size()) >= count)
            link.input.erase(link.input.end() - count, link.input.end());
        if (st == queueFullState) link.pending = 1024;
        if (st == silentState) return;
        answering = st;
        if (st == holdState) held.clear();
        OnSendInState(st, area, data, count);
        answering = 0;
    }

    void OnSendInState(int st, int area, const uint8_t* data, int count) {
        switch (st) {
            case kStIdentRead:
                if (count == 1 && data[0] == 0x05) link.Feed(Ident());
                break;
            case kStSelectArea:
                ++selectsSeen;
                if (onSelect) onSelect(area);
                Answer({selectAnswer});
                break;
            case kStIdSend:
                ++idTextsSeen;
                // A wrong identity text gets no answer.
                if (std::string(data, data + count) == AreaParamsOf(area).idText)
                    Answer({identityAnswer});
                break;
            case kStSyncSend:
                Answer({0x00});
                break;
            case kStChallengeSend:
                Answer({static_cast<uint8_t>(data[0] ^ 0x5C ^ (wrongChallenge ? 0x01 : 0x00))});
                break;
            case kStKindSend:
                chain = static_cast<uint8_t>(data[0] ^ seq.Challenge());
                counter = 0xB6;
                Answer({kindAnswer});
                break;
            case kStVersionSend:
                versionTexts.insert(versionTexts.end(), data, data + count);
                Answer({versionAnswer});
                if (area >= 4 && loaderDoneAnswer >= 0)
                    Answer({static_cast<uint8_t>(loaderDoneAnswer)});
                break;
            case kStLoaderLength:
                loaderLength = data[0] * 256 + data[1];
                loader.clear();
                if (lengthAnswerBytes == 2)
                    Answer({static_cast<uint8_t>(data[0] + lengthAnswerDelta),
                            static_cast<uint8_t>(data[1] + lowLengthAnswerDelta)});
                else if (lengthAnswerBytes == 1)
                    Answer({static_cast<uint8_t>(data[0] + lengthAnswerDelta)});
                break;
            case kStLoaderData:
            case kStLoaderDone:
                for (int i = 0; i < count; ++i) loader.push_back(Unscramble(data[i]));
                if (static_cast<int>(loader.size()) == loaderLength && loaderDoneAnswer >= 0)
                    Answer({static_cast<uint8_t>(loaderDoneAnswer)});
                break;
            case kStExitSend:
                exitBytes += count == 1 && data[0] == 0x06;
                break;
            default:
                if (st >= kStSystemCompare && st <= kStEndFrame) OnFrame(st, area, data, count);
                break;
        }
    }

    void OnFrame(int st, int area, const uint8_t* data, int count) {
        std::vector<uint8_t> plain;
        for (int i = 0; i < count; ++i) plain.push_back(Unscramble(data[i]));
        Frame f{st, area, plain.at(2), -1, {}, 0};
        std::vector<uint8_t> operands;
        for (size_t i = 3; i + 1 < plain.size(); ++i) {
            if (plain[i] == 0xFF) {
                operands.push_back(static_cast<uint8_t>(0xF0 | plain[++i]));
            } else {
                operands.push_back(plain[i]);
            }
        }
        if (f.command == 0x00 || f.command == 0x08) {
            f.address = operands.at(0) << 16 | operands.at(1) << 8 | operands.at(2);
            f.data.assign(operands.begin() + 3, operands.end());
        } else if (f.command == 0x01) {
            f.value = static_cast<uint16_t>(operands.at(0) << 8 | operands.at(1));
        }
        frames.push_back(f);
        const AreaParams& p = AreaParamsOf(area);
        switch (f.command) {
            case 0x08:
                Answer({static_cast<uint8_t>(differingCompares.count(f.address) ? 0x00 : 0xFB)});
                break;
            case 0x00:
                ++writesSeen;
                Answer({static_cast<uint8_t>(writesSeen == refuseWrite ? 0xFA : 0xFB)});
                if (area >= 4 && f.address + p.blockSize > p.applicationEnd && finalAnswer >= 0)
                    Answer({static_cast<uint8_t>(finalAnswer)});
                break;
            case 0x01:
                Answer({0xFB});
                break;
            case 0x0F:
                areasEnded.push_back(area);
                if (reportNewVersion) texts[area - 1] = afterWrite[area - 1];
                break;
        }
    }

    clsMainSeq& seq;
    FakeLink& link;
    int answering = 0;  // the state whose send is being answered
    uint8_t chain = 0;
    uint8_t counter = 0;
    int loaderLength = 0;
    int writesSeen = 0;
};
