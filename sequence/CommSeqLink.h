#pragma once
#include <memory>
#include <string>

#include "sequence/LinkObserver.h"
#include "sequence/SeqLink.h"

class cmcComm;

// The sequence's door to the real serial port.
class CommSeqLink : public SeqLink {
  public:
    CommSeqLink();
    ~CommSeqLink() override;

    bool Open(int portNumber, const char* settings) override;
    void Close() override;
    void DiscardOutput() override;
    bool IsOpen() const override;
    bool WriteFailed() const override;
    bool LineGone() const override;
    void Send(const uint8_t* data, int count) override;
    unsigned Receive(uint8_t* buffer, unsigned maxCount) override;
    unsigned InputCount() override;
    int PollHandle() const override;
    unsigned PendingOutput() override;
    int FreeSendSpace() override;
    bool SetRtsControl(uint8_t mode) override;
    bool SetDtrControl(uint8_t mode) override;
    bool SetBaudRate(unsigned baud) override;
    platform::OpenFailure LastOpenFailure() const override;
    // Opens this device path for every port number; "" for the COM port's own.
    void UseDevicePath(const std::string& path);
    // Shown every byte that goes out and comes in; null for none.
    void SetObserver(LinkObserver* o) { observer = o; }

  private:
    void WatchForHangUp();

    std::unique_ptr<cmcComm> port;
    LinkObserver* observer = nullptr;
    bool hangUpSeen = false;  // since the last open
    unsigned reportedBaud = 0;
};
