/*
 * Builds each frame in plain form in one reusable buffer, escapes its operand bytes, then
 * scrambles it in place for CopyFrame to hand out. Scrambling moves the shared chain byte and
 * counter on, so frames must go out in the order they were built, and SetSeeds must come before
 * the first frame meant to use the new seeds.
 */
#include "link/clsPacket.h"

#include <cstring>

clsPacket::clsPacket() {
    Reset();
}

void clsPacket::Reset() {
    payload.reset();
    frame.reset();
    address = 0;
    payloadLength = payloadCapacity = 0;
    frameLength = frameCapacity = 0;
    chainByte = kSeedChain;
    counter = kSeedCounter;
}

void clsPacket::SetSeeds(uint8_t first, uint8_t second) {
    chainByte = first;
    counter = second;
}

// The key is the previous plain byte plus a counter, modulo 256. From the default seeds, 0x27 +
// 0x4E = 0x75 turns FE into 8B; the next key is 0xFE + 0x4F, cut to 0x4D, so a second FE becomes
// B3.
void clsPacket::Scramble(uint8_t* buffer, int count) {
    for (int i = 0; i < count; ++i) {
        const uint8_t plain = buffer[i];
        buffer[i] = static_cast<uint8_t>(plain ^ static_cast<uint8_t>(chainByte + counter));
        chainByte = plain;
        ++counter;
    }
}

// The output needs room for 2 * count bytes. FD becomes FF 0D, so the preamble and end byte values
// cannot occur inside the operands before scrambling.
int clsPacket::Escape(uint8_t* out, const uint8_t* in, int count) {
    int written = 0;
    for (int i = 0; i < count; ++i) {
        if (in[i] >= kFirstEscaped) {
            out[written++] = kEscape;
            out[written++] = static_cast<uint8_t>(in[i] & 0x0F);
        } else {
            out[written++] = in[i];
        }
    }
    return written;
}

void clsPacket::SetPayload(int count) {
    if (count == payloadLength) return;
    if (count > payloadCapacity) {
        payload = std::make_unique<uint8_t[]>(static_cast<size_t>(count));
        payloadCapacity = count;
    }
    payloadLength = count;
}

// Sized for the worst case, every operand byte escaped, so no frame is built twice.
void clsPacket::ReserveFrame(int count) {
    if (2 * count <= frameCapacity) return;
    frameCapacity = 2 * count;
    frame = std::make_unique<uint8_t[]>(static_cast<size_t>(frameCapacity));
}

void clsPacket::BuildDataFrame(const uint8_t* data, int addr, int count, uint8_t command) {
    address = addr;
    SetPayload(count);
    if (count > 0) std::memcpy(payload.get(), data, static_cast<size_t>(count));
    // The frame needs at most 3 + 6 + 2n + 1 bytes; the doubled reservation gives 2n + 14.
    ReserveFrame(payloadLength + 7);
    uint8_t* out = frame.get();
    int n = 0;
    out[n++] = kPreamble;
    out[n++] = kPreamble;
    out[n++] = command;
    // Only the low 24 bits go out, high byte first: 0xFA0000 is escaped to FF 0A 00 00.
    const uint8_t addressBytes[3] = {static_cast<uint8_t>(addr >> 16),
                                     static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
    n += Escape(out + n, addressBytes, 3);
    n += Escape(out + n, payload.get(), payloadLength);
    out[n++] = kEndByte;
    frameLength = n;
    Scramble(out, frameLength);
}

void clsPacket::BuildWordFrame(uint16_t value) {
    ReserveFrame(6);
    uint8_t* out = frame.get();
    int n = 0;
    out[n++] = kPreamble;
    out[n++] = kPreamble;
    out[n++] = kCommandWord;
    const uint8_t valueBytes[2] = {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    n += Escape(out + n, valueBytes, 2);
    out[n++] = kEndByte;
    frameLength = n;
    Scramble(out, frameLength);
}

void clsPacket::BuildEndFrame() {
    ReserveFrame(6);
    const uint8_t endFrame[5] = {kPreamble, kPreamble, kCommandEnd, 0x01, kEndByte};
    std::memcpy(frame.get(), endFrame, sizeof endFrame);
    frameLength = 5;
    Scramble(frame.get(), frameLength);
}

void clsPacket::CopyFrame(uint8_t* destination) const {
    if (frameLength > 0) std::memcpy(destination, frame.get(), static_cast<size_t>(frameLength));
}
