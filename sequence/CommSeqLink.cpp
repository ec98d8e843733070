#include "sequence/CommSeqLink.h"

#include <poll.h>

#include "link/cmcComm.h"

CommSeqLink::CommSeqLink() : port(std::make_unique<cmcComm>()) {}
// Defaulted here because the unique_ptr needs the complete cmcComm, which the header only
// forward-declares.
CommSeqLink::~CommSeqLink() = default;

void CommSeqLink::UseDevicePath(const std::string& path) {
    port->UseDevicePath(path);
}

bool CommSeqLink::Open(int portNumber, const char* settings) {
    hangUpSeen = false;
    reportedBaud = 0;
    if (!port->Open(portNumber, settings)) {
        if (observer != nullptr) observer->OpenFailed(portNumber, port->LastOpenFailure().kind);
        return false;
    }
    if (observer != nullptr) {
        observer->LineOpened(portNumber, settings);
        observer->PortOpened(port->Device().LowLatencyAnswer());
    }
    return true;
}
void CommSeqLink::Close() {
    const bool wasOpen = port->IsOpen();
    port->Close();
    if (wasOpen && observer != nullptr) observer->LineClosed();
}
void CommSeqLink::DiscardOutput() {
    port->DiscardOutput();
}
bool CommSeqLink::IsOpen() const {
    return port->IsOpen();
}
bool CommSeqLink::WriteFailed() const {
    return port->WriteFailed();
}
bool CommSeqLink::LineGone() const {
    return port->LineGone();
}
void CommSeqLink::Send(const uint8_t* data, int count) {
    if (observer != nullptr && port->IsOpen() && data != nullptr && count > 0)
        observer->Sent(data, static_cast<size_t>(count));
    port->Send(data, count);
}
unsigned CommSeqLink::Receive(uint8_t* buffer, unsigned maxCount) {
    const unsigned got = port->Receive(buffer, maxCount);
    if (observer != nullptr && got > 0) observer->Received(buffer, got);
    if (observer != nullptr && got == 0) WatchForHangUp();
    return got;
}
unsigned CommSeqLink::InputCount() {
    return port->InputCount();
}
int CommSeqLink::PollHandle() const {
    return port->PollHandle();
}
unsigned CommSeqLink::PendingOutput() {
    return port->PendingOutput();
}
int CommSeqLink::FreeSendSpace() {
    return port->FreeSendSpace();
}
bool CommSeqLink::SetRtsControl(uint8_t mode) {
    return port->SetRtsControl(mode);
}
bool CommSeqLink::SetDtrControl(uint8_t mode) {
    return port->SetDtrControl(mode);
}
bool CommSeqLink::SetBaudRate(unsigned baud) {
    const bool set = port->SetBaudRate(baud);
    // The sequence sets the same speed again at every stage; a change is what counts.
    if (set && observer != nullptr && port->IsOpen() && baud != reportedBaud) {
        reportedBaud = baud;
        observer->BaudRateSet(baud);
    }
    return set;
}

// A read of nothing cannot tell a quiet radio from one whose end of the line
// is gone; only the poll flags can, and the sequence itself never needs to.
void CommSeqLink::WatchForHangUp() {
    if (hangUpSeen || port->PollHandle() < 0) return;
    pollfd p{port->PollHandle(), POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || (p.revents & POLLHUP) == 0) return;
    hangUpSeen = true;
    observer->LineHungUp();
}
platform::OpenFailure CommSeqLink::LastOpenFailure() const {
    return port->LastOpenFailure();
}
