// Reader-level commands of RfReader, each through the family driver of the current type.
#include "reader/driver/family_driver.hpp"
#include "reader/rf_reader.hpp"

bool RfReader::setProtocol(std::uint8_t mode, bool force) {
    if ((rfMode_ & mode) != 0) return true;
    if (!force && rfMode_ != 0) return false;
    Orvane::FamilyDriver* family = driver();
    if (!family) return false;
    switch (family->setProtocol(mode)) {
        case Orvane::ProtocolSwitch::done:
            rfMode_ = mode;
            return true;
        case Orvane::ProtocolSwitch::modeUnknown:
            rfMode_ = 0;
            return false;
        case Orvane::ProtocolSwitch::refused:
            break;
    }
    return false;
}

bool RfReader::beep(std::uint8_t ms) {
    Orvane::FamilyDriver* family = driver();
    return family && family->beep(ms);
}

bool RfReader::setLed(bool on) {
    return setLeds(1, on ? 1 : 0);
}

bool RfReader::setLeds(std::uint8_t yellow, std::uint8_t green) {
    Orvane::FamilyDriver* family = driver();
    return family && family->setLeds(yellow, green);
}

bool RfReader::resetField() {
    authSector_ = 255;  // a field reset ends every card's authentication
    Orvane::FamilyDriver* family = driver();
    if (!family || !family->resetsField()) return false;
    noteFieldReset();  // a reader that fails to acknowledge may have reset all the same
    return family->resetField();
}

bool RfReader::readVersion(std::string& text) {
    Orvane::FamilyDriver* family = driver();
    return family && family->readVersion(text);
}
