#pragma once
// The reader as the card objects see it: its protocol mode, the family driver of its type, the
// sector a Mifare authentication left open, and how often its field was reset. RfReader is the one
// implementation; card objects never see more of it.

#include <cstdint>

#include "reader/driver/rf_mode.hpp"

namespace Orvane {

class FamilyDriver;
class PcscCardLink;

class IRfReader {
  public:
    // True when the reader is (or was switched) into a mode sharing a bit with `mode`; without
    // `force` a reader already set to another mode is left alone and the answer is false.
    virtual bool setProtocol(std::uint8_t mode, bool force) = 0;
    // The driver of the current type; null when no type is set.
    virtual FamilyDriver* driver() const = 0;
    // The card on the PC/SC reader of type 7, null for the other types.
    virtual PcscCardLink* pcscCard() const = 0;

    // The sector the last Mifare authentication opened, 255 for none; every selection and field
    // reset on the reader clears it.
    virtual std::uint8_t authSector() const = 0;
    virtual void setAuthSector(std::uint8_t sector) = 0;
    // How many times the field went off and on through this reader: every card in it powered up
    // idle again, whatever an earlier selection, halt or search had left it in.
    virtual std::uint64_t fieldResets() const = 0;
    // For card steps that reset the field themselves.
    virtual void noteFieldReset() = 0;

    virtual ~IRfReader() = default;
};

}  // namespace Orvane
