/*
 * Answers the reader commands for a PC/SC reader from its open state and listed name, sending
 * nothing to the reader.
 */
#include "reader/driver/pcsc_driver.hpp"

#include "reader/driver/reader_text.hpp"
#include "reader/driver/rf_mode.hpp"
#include "reader/pcsc/pcsc_reader.hpp"

namespace Orvane {

int PcscDriver::identify() {
    return reader_.isOpen() ? 0 : kNoReader;
}

ProtocolSwitch PcscDriver::setProtocol(std::uint8_t mode) {
    // Any other value, including several bits together, is refused and the mode stays as it was.
    return mode == rf_mode::kIso14443A ? ProtocolSwitch::done : ProtocolSwitch::refused;
}

bool PcscDriver::readVersion(std::string& text) {
    if (!reader_.isOpen()) return false;
    text = validUtf8Text(reader_.readerName());
    return true;
}

}  // namespace Orvane
