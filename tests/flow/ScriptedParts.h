#pragma once
// A scripted sequence and port search behind the window's doors: each Step()
// returns the next scripted result, and the test sets the getters directly.
#include <deque>
#include <string>
#include <vector>

#include "flow/FlowDoors.h"

struct ScriptedSequence final : SequenceDoor {
    std::deque<int> results;
    int state = 3;
    int progress = 0;
    bool writing = false;
    int area = 0;
    int totalSeconds = 0;
    std::vector<int> areasToWrite;
    int errorCode = 0;
    bool canStart = true;
    std::vector<int> portsSet;
    std::vector<std::string> identities;
    int starts = 0;
    int exitBytes = 0;
    int clears = 0;
    int steps = 0;
    platform::OpenFailure openFailure;
    std::string recordFailure;

    int Step() override {
        ++steps;
        if (errorCode == 0 && !results.empty()) {
            errorCode = results.front();
            results.pop_front();
        }
        return errorCode;
    }
    int State() const override { return state; }
    int Progress() const override { return progress; }
    bool IsWriting() const override { return writing; }
    int CurrentArea() const override { return area; }
    int TotalWriteSeconds() const override { return totalSeconds; }
    std::vector<int> AreasToWrite() const override { return areasToWrite; }
    void ClearError() override {
        ++clears;
        errorCode = 0;
    }
    void SetPortNumber(int n) override { portsSet.push_back(n); }
    void SetRadioIdentity(const std::string& identity) override { identities.push_back(identity); }
    bool CanStart() const override { return canStart; }
    void Start() override { ++starts; }
    void SendExitByte() override { ++exitBytes; }
    platform::OpenFailure LastOpenFailure() const override { return openFailure; }
    std::string RecordFailure() const override { return recordFailure; }
};

struct ScriptedFinder final : PortFinderDoor {
    std::deque<int> answers;                   // then -1 for ever
    std::string identity;                      // of every port answered
    std::vector<FoundRadio> radios;            // the list of radios present
    std::vector<text::LeftOutDevice> leftOut;  // by every attempt
    int calls = 0;
    std::string RadioIdentity() const override { return identity; }
    std::vector<FoundRadio> ListRadios() override { return radios; }
    std::vector<text::LeftOutDevice> LeftOut() const override { return leftOut; }
    int FindRadioPort() override {
        ++calls;
        if (answers.empty()) return -1;
        const int n = answers.front();
        answers.pop_front();
        return n;
    }
};
