#pragma once
#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QString>

#include "app/FlowDoors.h"

// Holds a logind inhibitor lock against sleep, shutdown and idle while the
// radio is being written, through the system bus. logind keeps the lock as
// long as the descriptor it handed out stays open, so a crash releases it
// too. Without a system bus or logind the update goes on unguarded, said
// once on standard error.
class SleepInhibitor final : public SleepGuardDoor {
  public:
    SleepInhibitor();
    ~SleepInhibitor() override;
    SleepInhibitor(const SleepInhibitor&) = delete;
    SleepInhibitor& operator=(const SleepInhibitor&) = delete;

    void Hold(bool writing) override;
    bool Held() const { return lock.isValid(); }

  private:
    void Take();
    void Release();

    QString connectionName;
    QDBusUnixFileDescriptor lock;
    bool wanted = false;
    bool warned = false;
};
