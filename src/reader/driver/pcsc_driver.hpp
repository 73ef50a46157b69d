#pragma once
// Reader type 7 as a driver. PC/SC has no frames of its own: the reader picks each card's protocol
// itself, pcscd drives the field and there is no beeper command (vendor escapes differ per reader).
// Its cards are reached with APDUs by the PC/SC card objects, so it offers no card steps here.

#include "reader/driver/family_driver.hpp"
#include "reader/driver/rf_mode.hpp"

namespace Orvane {

class PcscReader;

class PcscDriver : public FamilyDriver {
  public:
    explicit PcscDriver(PcscReader& reader) : reader_(reader) {}

    // No identify command: pcscd listing the reader is the answer.
    int identify() override;
    std::uint8_t modeWhenOpened() const override { return rf_mode::kIso14443A; }
    // ISO 14443-A only, as the PC/SC card objects are type A objects whatever the card.
    ProtocolSwitch setProtocol(std::uint8_t mode) override;
    bool beep(std::uint8_t) override { return false; }
    // The reader's name as pcscd lists it.
    bool readVersion(std::string& text) override;

  private:
    PcscReader& reader_;
};

}  // namespace Orvane
