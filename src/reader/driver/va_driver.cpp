// The reader commands and the Mifare block access of the VA driver.
#include "reader/driver/va_driver.hpp"

#include "reader/driver/mifare_data.hpp"
#include "reader/driver/reader_text.hpp"
#include "reader/frame/iva_reader.hpp"
#include "reader/frame/va_frame.hpp"
#include "reader/frame/va_opcodes.hpp"

namespace Orvane {

FamilyDriver::Reply VaDriver::replyIf(int status) const {
    if (status != 0) return std::nullopt;
    return frames_.replyData();
}

int VaDriver::identify() {
    return frames_.exchange(va::kIdentify);
}

ProtocolSwitch VaDriver::setProtocol(std::uint8_t) {
    return ProtocolSwitch::refused;  // ISO 14443-A is the only mode, set when the reader opens
}

bool VaDriver::beep(std::uint8_t ms) {
    // The HID reader counts the beep in units of about 3 ms, the others in milliseconds.
    const std::uint8_t units =
        firmware_ == VaFirmware::ch340Bridge ? ms : static_cast<std::uint8_t>(ms * 171 / 512);
    const std::uint8_t data[] = {units};
    return frames_.exchange(va::kBeep, data) == 0;
}

bool VaDriver::resetField() {
    frames_.exchange(va::kRfReset);
    return true;
}

bool VaDriver::readVersion(std::string& text) {
    if (frames_.exchange(va::kIdentify) != 0) return false;
    const auto reply = frames_.replyData();
    if (!reply.empty())
        text = validUtf8Text(
            va_frame::rebrandProductText({reinterpret_cast<const char*>(reply.data()), reply.size()}));
    return true;
}

bool VaDriver::readyForNewAuthentication(const std::array<std::uint8_t, 4>& cl1Uid) {
    return firmware_ != VaFirmware::ch340Bridge || reactivate(cl1Uid);
}

bool VaDriver::mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) {
    return frames_.exchange(va::kMifareAuthenticate, mifare_data::authentication(block, key, keyB)) == 0;
}

FamilyDriver::Reply VaDriver::mifareRead(std::uint8_t block) {
    return replyIf(frames_.exchange(va::kMifareRead, std::span(&block, 1)));
}

bool VaDriver::mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) {
    return frames_.exchange(va::kMifareWrite, mifare_data::write(block, data)) == 0;
}

}  // namespace Orvane
