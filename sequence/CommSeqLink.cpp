#include "sequence/CommSeqLink.h"

#include "link/cmcComm.h"

CommSeqLink::CommSeqLink() : port(std::make_unique<cmcComm>()) {}
CommSeqLink::~CommSeqLink() = default;

void CommSeqLink::UseDevicePath(const std::string& path) {
    port->UseDevicePath(path);
}

bool CommSeqLink::Open(int portNumber, const char* settings) {
    if (!port->Open(portNumber, settings)) return false;
    if (observer != nullptr) observer->PortOpened(port->Device().LowLatencyAnswer());
    return true;
}
void CommSeqLink::Close() {
    port->Close();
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
    return port->SetBaudRate(baud);
}
platform::OpenFailure CommSeqLink::LastOpenFailure() const {
    return port->LastOpenFailure();
}
