#pragma once
// The VA frame family (reader/frame/va_opcodes.hpp) as a driver. The readers speak ISO 14443-A
// only, report four UID bytes (level 1) and cannot take a card into ISO 14443-4; the Mifare
// commands carry the card's own authentication command with the block.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "reader/driver/family_driver.hpp"
#include "reader/driver/rf_mode.hpp"

namespace Orvane {

class IVAReader;

// The firmware behind the VA frames. The CH340-bridged readers count beeps in milliseconds and
// take a new Mifare authentication only from a card selected anew; the HID reader does neither.
enum class VaFirmware { hid, ch340Bridge };

class VaDriver : public FamilyDriver {
  public:
    VaDriver(IVAReader& frames, VaFirmware firmware) : frames_(frames), firmware_(firmware) {}

    int identify() override;
    std::uint8_t modeWhenOpened() const override { return rf_mode::kIso14443A; }
    ProtocolSwitch setProtocol(std::uint8_t mode) override;
    bool beep(std::uint8_t ms) override;
    bool resetsField() const override { return true; }
    // Not every VA firmware acknowledges the reset: it counts as done.
    bool resetField() override;
    bool readVersion(std::string& text) override;

    bool speaksTypeA() const override { return true; }
    bool wakeResetsField() const override { return true; }
    // A wake-up is an RF reset (every card powers up idle) followed by a request.
    std::optional<std::uint16_t> request(bool wake) override;
    bool anticollision(TypeACardInfo& info) override;
    bool halt() override;
    // Selects the card whose level-1 bytes are the image's, halting the cards anticollision finds
    // before it; false when no card in the field has them.
    bool selectKnown(const typea::CascadeImage& image, bool activate, IBuffer* ats,
                     typea::TypeAState& state) override;
    bool deselect() override { return true; }

    bool readyForNewAuthentication(const std::array<std::uint8_t, 4>& cl1Uid) override;
    bool mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) override;
    Reply mifareRead(std::uint8_t block) override;
    bool mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) override;

    // Request, anticollision and select again, succeeding only for the card with these level-1
    // bytes (among several, as selectKnown).
    bool reactivate(const std::array<std::uint8_t, 4>& cl1Uid);

  private:
    // More cards than a field holds: a walk through the field ends after this many.
    static constexpr std::size_t kMaxCardsInField = 64;

    // Requests and selects the card with the `wanted` level-1 bytes, halting each other card the
    // anticollision ends on first; `found` gets the bytes of the last card the anticollision found.
    bool selectAmong(const std::array<std::uint8_t, 4>& wanted, std::array<std::uint8_t, 4>& found);
    // Anticollision: the level-1 bytes, nullopt on failure.
    std::optional<std::array<std::uint8_t, 4>> levelOne();
    // The reply data of a successful exchange.
    Reply replyIf(int status) const;

    IVAReader& frames_;
    VaFirmware firmware_;
};

}  // namespace Orvane
