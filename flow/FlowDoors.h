#pragma once
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/WakePlan.h"
#include "flow/RecordWords.h"
#include "platform/ComPortPath.h"
#include "platform/OpenFailure.h"
#include "text/DeviceTextCheck.h"

// The narrow doors through which a front end drives the update: what it reads
// and calls on the update sequence, and the one question it asks the port
// search. The program puts the real sequence and search behind them; tests put
// scripted ones.

class SequenceDoor {
  public:
    virtual ~SequenceDoor() = default;
    virtual int Step() = 0;
    virtual int State() const = 0;
    virtual int Progress() const = 0;
    virtual bool IsWriting() const = 0;
    virtual int CurrentArea() const = 0;
    virtual int TotalWriteSeconds() const = 0;
    virtual void ClearError() = 0;
    virtual void SetPortNumber(int n) = 0;
    virtual void SetRadioIdentity(const std::string& identity) = 0;
    virtual bool CanStart() const = 0;
    virtual void Start() = 0;
    virtual void SendExitByte() = 0;
    virtual platform::OpenFailure LastOpenFailure() const { return {}; }
    // Why the record of unfinished areas could not be saved, after code 11.
    virtual std::string RecordFailure() const { return {}; }
    // For the session log: the identification block as read (empty when the
    // door cannot tell) and the progress units of the area done so far.
    virtual std::string IdentBlock() const { return {}; }
    // The areas the plan writes, in order; none before a plan.
    virtual std::vector<int> AreasToWrite() const { return {}; }
    virtual int UnitsDone() const { return 0; }
    // When the next Step() has work. A door that cannot tell is stepped
    // every millisecond.
    virtual WakePlan NextWake() { return WakePlan::After(kUnknownWakeUs); }

    static constexpr int64_t kUnknownWakeUs = 1000;
};

// A radio present: its port and its device text (product, serial, letter).
struct FoundRadio {
    int port = 0;
    std::string identity;
};

class PortFinderDoor {
  public:
    virtual ~PortFinderDoor() = default;
    // The port of the one radio (> 0), 0 for two or more, -1 for none.
    virtual int FindRadioPort() = 0;
    // The device text of the port the last FindRadioPort() returned; empty
    // when none was found or the finder cannot tell one radio from another.
    virtual std::string RadioIdentity() const = 0;
    // Every radio present; a finder that cannot tell radios apart lists none.
    virtual std::vector<FoundRadio> ListRadios() { return {}; }
    // Devices the last search did not take for radios because of their text.
    virtual std::vector<text::LeftOutDevice> LeftOut() const { return {}; }
    // The device the port's number leads to, which the link opens.
    virtual std::string DevicePath(int port) const { return platform::ComPortPath(port); }
};

// Sees what the shared flow does, for the session log.
class FlowWatcher {
  public:
    virtual ~FlowWatcher() = default;
    // A search attempt: its answer (as FindRadioPort) and the found radio's device text.
    virtual void PortSearched(int port, const std::string& identity) = 0;
    // A search attempt left these devices out (never called with none).
    virtual void DevicesLeftOut(const std::vector<text::LeftOutDevice>& devices) { (void)devices; }
    // After every step, before its result is cleared.
    virtual void Stepped(const SequenceDoor& seq, int result) = 0;
    // A failure screen is about to be shown.
    virtual void FailureShown() {}
};

// Keeps the computer from sleeping while the radio is being written.
class SleepGuardDoor {
  public:
    virtual ~SleepGuardDoor() = default;
    // Called after every step with whether writing is under way; acts only
    // when that changes.
    virtual void Hold(bool writing) = 0;
    // Why the guard could not be taken, once, for the front end to say in its
    // own output; none while it holds or has said so already.
    virtual std::optional<std::string> TakeFailure() { return std::nullopt; }
};

// Puts any object with the sequence's operations behind the door; owns it.
template <class Sequence>
class SequenceBehindDoor final : public SequenceDoor {
  public:
    template <class... Args>
    explicit SequenceBehindDoor(Args&&... args) : seq(std::forward<Args>(args)...) {}
    Sequence& Get() { return seq; }
    const Sequence& Get() const { return seq; }

    int Step() override { return seq.Step(); }
    int State() const override { return seq.State(); }
    int Progress() const override { return seq.Progress(); }
    bool IsWriting() const override { return seq.IsWriting(); }
    int CurrentArea() const override { return seq.CurrentArea(); }
    int TotalWriteSeconds() const override { return seq.TotalWriteSeconds(); }
    void ClearError() override { seq.ClearError(); }
    void SetPortNumber(int n) override { seq.SetPortNumber(n); }
    void SetRadioIdentity(const std::string& identity) override { seq.SetRadioIdentity(identity); }
    bool CanStart() const override { return seq.CanStart(); }
    void Start() override { seq.Start(); }
    void SendExitByte() override { seq.SendExitByte(); }
    WakePlan NextWake() override { return seq.NextWake(); }
    platform::OpenFailure LastOpenFailure() const override { return seq.LastOpenFailure(); }
    std::string RecordFailure() const override { return RecordProblemWords(seq.RecordFailure()); }
    std::string IdentBlock() const override {
        const auto& block = seq.IdentBlock();
        return std::string(block.begin(), block.end());
    }
    int UnitsDone() const override { return seq.UnitsDone(); }
    std::vector<int> AreasToWrite() const override { return seq.AreasToWrite(); }

  private:
    Sequence seq;
};

template <class Search>
class SearchBehindDoor final : public PortFinderDoor {
  public:
    template <class... Args>
    explicit SearchBehindDoor(Args&&... args) : search(std::forward<Args>(args)...) {}
    Search& Get() { return search; }
    int FindRadioPort() override { return search.FindRadioPort(); }
    std::string RadioIdentity() const override { return search.RadioIdentity(); }
    std::vector<FoundRadio> ListRadios() override {
        std::vector<FoundRadio> radios;
        for (const auto& radio : search.ListRadios())
            radios.push_back({radio.port, radio.identity});
        return radios;
    }
    std::vector<text::LeftOutDevice> LeftOut() const override { return search.LeftOut(); }

  private:
    Search search;
};
