#pragma once
// The radio's end of the cable: a pseudo-terminal master, with the slave
// linked as COMn in the ports folder beside a COMn.name device text.
#include <string>

#include "sim/RadioLink.h"

namespace sim {

class PtyLink : public RadioLink {
  public:
    PtyLink() = default;
    ~PtyLink() override;
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    bool Open(const std::string& folder, int port, const std::string& deviceText,
              std::string& error) override;
    // Unregisters and closes the master; the slave node disappears with it.
    void Close() override;
    bool IsOpen() const override { return master >= 0; }
    int Master() const override { return master; }
    const std::string& SlavePath() const override { return slavePath; }
    // Throws away what the updater has not read yet, as a real radio's reset does.
    void DiscardSlaveInput() override;
    // Readable when someone closed the slave: a close and a quick reopen leave
    // no hang-up on the master to see, but they do leave this.
    int CloseWatch() const override { return watch; }
    // True when the slave was closed since the last call.
    bool TakeCloseEvents() override;

  private:
    bool Register(const std::string& deviceText, std::string& error);
    void Unregister();

    int master = -1;
    int watch = -1;
    std::string slavePath;
    std::string linkPath;
    std::string namePath;
};

}  // namespace sim
