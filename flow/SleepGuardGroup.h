#pragma once
#include <memory>

#include "flow/FlowDoors.h"

// One guard against sleep for several radios written at once: each radio's
// flow holds a seat of its own, and the computer is kept awake while any
// seat is held, from the first radio's select byte to the last one's end.
class SleepGuardGroup {
  public:
    explicit SleepGuardGroup(SleepGuardDoor& real) : guard(real) {}
    SleepGuardGroup(const SleepGuardGroup&) = delete;
    SleepGuardGroup& operator=(const SleepGuardGroup&) = delete;

    // A seat for one radio; it lets go of its hold when it goes, and must
    // not outlive the group.
    std::unique_ptr<SleepGuardDoor> Seat();

  private:
    class Member;

    void Change(bool holding);

    SleepGuardDoor& guard;
    int holders = 0;
};
