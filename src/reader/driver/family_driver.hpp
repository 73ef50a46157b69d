#pragma once
// What one reader family's frames offer: the reader's own commands, the ISO 14443-A steps, Mifare
// Classic block access and the page-tag commands. There is one driver per family (va_driver,
// vc_driver, vd_driver, pcsc_driver); RfReader holds the driver of its current type and the card
// objects reach the reader through it alone, so a new family is one driver and no card code.
//
// The base class answers "this family has no such command" for every card step: a driver overrides
// what its family has. Card steps expect the reader in ISO 14443-A mode; the driver never sets a
// mode by itself. A reply handed out as a span is valid until the driver's next exchange.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "reader/driver/cascade.hpp"
#include "reader/driver/type_a_card.hpp"

namespace Orvane {

class IBuffer;

// How a protocol switch ended.
enum class ProtocolSwitch {
    done,
    refused,      // the family has no such mode, or the reader declined it: the mode is as it was
    modeUnknown,  // the reader did not confirm: its front end may be in neither mode now
};

class FamilyDriver {
  public:
    // Reply data of a card command; nullopt when the exchange failed or the family lacks it.
    using Reply = std::optional<std::span<const std::uint8_t>>;
    // What identify answers when there was nothing to ask.
    static constexpr int kNoReader = -100;

    virtual ~FamilyDriver() = default;

    // --- the reader
    // 0 when a reader of the family answered its identify command; otherwise the exchange's
    // result: the reader's status byte, -1 reply too short, -2 no frame of the family, -3 check
    // bytes wrong, or kNoReader.
    virtual int identify() = 0;
    // The rf_mode a reader of the family is in once opened; 0 when it has to be set.
    virtual std::uint8_t modeWhenOpened() const { return 0; }
    // Sets the front end to one rf_mode bit.
    virtual ProtocolSwitch setProtocol(std::uint8_t mode) = 0;
    virtual bool beep(std::uint8_t ms) = 0;
    virtual bool setLeds(std::uint8_t /*yellow*/, std::uint8_t /*green*/) { return false; }
    // Whether the family can switch the field off and on; resetField then does it and tells whether
    // the reader confirmed (it may have reset all the same).
    virtual bool resetsField() const { return false; }
    virtual bool resetField() { return false; }
    virtual bool readVersion(std::string& text) = 0;

    // --- ISO 14443-A
    virtual bool speaksTypeA() const { return false; }
    // Whether the family can take a card into ISO 14443-4.
    virtual bool activates() const { return false; }
    // Whether every wake-up (and so every selection) resets the field.
    virtual bool wakeResetsField() const { return false; }
    // ATQA of the cards that answered REQA (WUPA when `wake`).
    virtual std::optional<std::uint16_t> request(bool /*wake*/) { return std::nullopt; }
    // Anticollision and select of one card: its UID, SAK and UID length go to `info`.
    virtual bool anticollision(TypeACardInfo& /*info*/) { return false; }
    virtual bool halt() { return false; }
    // Takes the card selected by anticollision into ISO 14443-4; its ATS to `ats` when given.
    virtual bool activate(TypeACardInfo& /*info*/, IBuffer* /*ats*/, typea::TypeAState& /*state*/) {
        return false;
    }
    // Selects the card with this UID (and activates it when asked), false when it does not answer.
    virtual bool selectKnown(const typea::CascadeImage& /*image*/, bool /*activate*/, IBuffer* /*ats*/,
                             typea::TypeAState& /*state*/) {
        return false;
    }
    // One ISO 14443-4 exchange with the activated card.
    virtual bool rawExchange(std::span<const std::uint8_t> /*request*/, IBuffer& /*response*/) {
        return false;
    }
    virtual bool deselect() { return false; }

    // --- Mifare Classic, on the selected card
    // Readies the card with these level-1 bytes for another authentication after one succeeded;
    // firmware that needs the card selected anew for it does that here.
    virtual bool readyForNewAuthentication(const std::array<std::uint8_t, 4>& /*cl1Uid*/) { return true; }
    virtual bool mifareAuthenticate(std::uint8_t /*block*/, std::span<const std::uint8_t, 6> /*key*/,
                                    bool /*keyB*/) {
        return false;
    }
    // READ of one block; a page tag answers the same command with four pages.
    virtual Reply mifareRead(std::uint8_t /*block*/) { return std::nullopt; }
    // WRITE of one block; a page tag takes it as COMPATIBILITY_WRITE of one page.
    virtual bool mifareWrite(std::uint8_t /*block*/, std::span<const std::uint8_t, 16> /*data*/) {
        return false;
    }

    // --- page tags (NTAG21x command set), on the selected tag
    // Whether the family has the commands below; without them nothing is sent.
    virtual bool offersPageCommands() const { return false; }
    virtual Reply pageFastRead(std::uint8_t /*first*/, std::uint8_t /*last*/) { return std::nullopt; }
    virtual Reply pagePwdAuth(std::span<const std::uint8_t, 4> /*password*/) { return std::nullopt; }
    virtual Reply pageGetVersion() { return std::nullopt; }
    virtual Reply pageReadCounter() { return std::nullopt; }
    virtual Reply pageReadSignature() { return std::nullopt; }
};

}  // namespace Orvane
