#include "flow/SleepGuardGroup.h"

class SleepGuardGroup::Member final : public SleepGuardDoor {
  public:
    explicit Member(SleepGuardGroup& g) : group(g) {}
    ~Member() override { Hold(false); }
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

    void Hold(bool writing) override {
        if (writing == holding) return;
        holding = writing;
        group.Change(writing);
    }

  private:
    SleepGuardGroup& group;
    bool holding = false;
};

std::unique_ptr<SleepGuardDoor> SleepGuardGroup::Seat() {
    return std::make_unique<Member>(*this);
}

void SleepGuardGroup::Change(bool holding) {
    holders += holding ? 1 : -1;
    guard.Hold(holders > 0);
}
