// The reader commands, Mifare block access and page-tag commands of the VC driver.
#include "reader/driver/vc_driver.hpp"

#include <cstdio>

#include "reader/driver/mifare_data.hpp"
#include "reader/driver/protocol_codes.hpp"
#include "reader/frame/ivc_tsm_reader.hpp"
#include "reader/frame/vc_opcodes.hpp"

namespace Orvane {

namespace {

// Turns each VC driver step into framed exchanges through frames_, each a command code with
// optional data bytes. Status 0 means success, and only then is the reply data read back from
// frames_, valid until the next exchange. Protocol bits map to the family's own codes through
// kProtocols.
constexpr ProtocolCodes kProtocols{vc::kProtocolIso14443A, vc::kProtocolIso14443B, vc::kProtocolIso15693};

}  // namespace

int VcDriver::command(std::uint8_t code, std::uint8_t data) {
    const std::uint8_t bytes[] = {data};
    return frames_.exchange(code, bytes);
}

FamilyDriver::Reply VcDriver::replyIf(int status) const {
    if (status != 0) return std::nullopt;
    return frames_.replyData();
}

int VcDriver::identify() {
    return frames_.exchange(vc::kIdentify);
}

// A mode that is not exactly one rf_mode bit never reaches the reader and is refused. A reader
// that rejects the switch or does not confirm it gives modeUnknown, because its front end may have
// changed all the same.
ProtocolSwitch VcDriver::setProtocol(std::uint8_t mode) {
    const auto letter = kProtocols.of(mode);
    if (!letter) return ProtocolSwitch::refused;
    return command(vc::kSetProtocol, *letter) == 0 ? ProtocolSwitch::done : ProtocolSwitch::modeUnknown;
}

bool VcDriver::beep(std::uint8_t ms) {
    // The division truncates: 255 ms is sent as 127 units (254 ms), and 1 ms as 0.
    return command(vc::kBeep, static_cast<std::uint8_t>(ms / 2)) == 0;  // units of 2 ms
}

bool VcDriver::setLeds(std::uint8_t yellow, std::uint8_t green) {
    // Both commands are sent even when the first fails, so the green LED is set whatever happened
    // to the yellow one.
    const bool first = command(vc::kLed, yellow ? vc::kLedYellowOn : vc::kLedYellowOff) == 0;
    const bool second = command(vc::kLed, green ? vc::kLedGreenOn : vc::kLedGreenOff) == 0;
    return first && second;
}

bool VcDriver::resetField() {
    return command(vc::kRfReset, vc::kRfResetData) == 0;
}

bool VcDriver::readVersion(std::string& text) {
    if (frames_.exchange(vc::kIdentify) != 0) return false;
    const auto reply = frames_.replyData();
    // Any other reply length still counts as success, read as "ver:0000"; a reply of 01 23 gives
    // "ver:0123".
    const bool twoBytes = reply.size() == 2;
    char version[16];
    std::snprintf(version, sizeof version, "ver:%02X%02X", twoBytes ? reply[0] : 0, twoBytes ? reply[1] : 0);
    text = version;
    return true;
}

bool VcDriver::mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) {
    return frames_.exchange(vc::kMifareAuthenticate, mifare_data::authentication(block, key, keyB)) == 0;
}

FamilyDriver::Reply VcDriver::mifareRead(std::uint8_t block) {
    return replyIf(frames_.exchange(vc::kMifareRead, std::span(&block, 1)));
}

bool VcDriver::mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) {
    return frames_.exchange(vc::kMifareWrite, mifare_data::write(block, data)) == 0;
}

FamilyDriver::Reply VcDriver::pageFastRead(std::uint8_t first, std::uint8_t last) {
    const std::array<std::uint8_t, 2> range{first, last};
    return replyIf(frames_.exchange(vc::kPageFastRead, range));
}

FamilyDriver::Reply VcDriver::pagePwdAuth(std::span<const std::uint8_t, 4> password) {
    return replyIf(frames_.exchange(vc::kPagePwdAuth, password));
}

FamilyDriver::Reply VcDriver::pageGetVersion() {
    return replyIf(frames_.exchange(vc::kPageGetVersion));
}

FamilyDriver::Reply VcDriver::pageReadCounter() {
    return replyIf(frames_.exchange(vc::kPageReadCounter));
}

FamilyDriver::Reply VcDriver::pageReadSignature() {
    return replyIf(frames_.exchange(vc::kPageReadSignature));
}

}  // namespace Orvane
