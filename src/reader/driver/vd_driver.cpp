// The reader commands and the Mifare block access of the VD driver.
#include "reader/driver/vd_driver.hpp"

#include <algorithm>
#include <array>

#include "reader/driver/protocol_codes.hpp"
#include "reader/driver/reader_text.hpp"
#include "reader/frame/ivd_reader.hpp"
#include "reader/frame/vd_opcodes.hpp"

namespace Orvane {

namespace {

// Maps each protocol mode to the VD reader's code; a mode with no code makes setProtocol refuse
// without sending a frame.
constexpr ProtocolCodes kProtocols{vd::kProtocolIso14443A, vd::kProtocolIso14443B, vd::kProtocolIso15693};

}  // namespace

// Returns the exchange result unchanged, so 0 means a reader answered, and the handshake log reads
// the other values.
int VdDriver::identify() {
    return frames_.exchange(vd::kIdentify, vd::kReaderParams, vd::kIdentifyData);
}

ProtocolSwitch VdDriver::setProtocol(std::uint8_t mode) {
    const auto value = kProtocols.of(mode);
    if (!value) return ProtocolSwitch::refused;
    const std::uint8_t data[] = {*value};
    return frames_.exchange(vd::kSetProtocol, vd::kReaderParams, data) == 0 ? ProtocolSwitch::done
                                                                            : ProtocolSwitch::refused;
}

bool VdDriver::beep(std::uint8_t ms) {
    // The first data byte is always 0x00 and the second is the duration the caller passed.
    const std::uint8_t data[] = {0x00, ms};
    return frames_.exchange(vd::kBeep, vd::kReaderParams, data) == 0;
}

bool VdDriver::resetField() {
    return frames_.exchange(vd::kRfReset, vd::kReaderParams, vd::kRfResetData) == 0;
}

bool VdDriver::readVersion(std::string& text) {
    if (frames_.exchange(vd::kIdentify, vd::kReaderParams, vd::kIdentifyData) != 0) return false;
    const auto reply = frames_.replyData();
    // An answer of 17 bytes or fewer still counts as success but leaves `text` as it was.
    if (reply.size() > 17) text = validUtf8Text({reinterpret_cast<const char*>(reply.data()), reply.size()});
    return true;
}

bool VdDriver::mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) {
    // The data is the key-type byte (1 for key B, 0 for key A) followed by the six key bytes; the
    // block number travels in the parameter block.
    std::array<std::uint8_t, 7> data{static_cast<std::uint8_t>(keyB ? 1 : 0)};
    std::copy(key.begin(), key.end(), data.begin() + 1);
    return frames_.exchange(vd::kMifareAuthenticate, vd::mifareParams(block), data) == 0;
}

FamilyDriver::Reply VdDriver::mifareRead(std::uint8_t block) {
    if (frames_.exchange(vd::kMifareRead, vd::mifareParams(block)) != 0) return std::nullopt;
    // The reply data is passed on at whatever length the reader sent, with no check for a 16-byte
    // block.
    return frames_.replyData();
}

bool VdDriver::mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) {
    return frames_.exchange(vd::kMifareWrite, vd::mifareParams(block), data) == 0;
}

}  // namespace Orvane
