#pragma once
// The VD frame family (reader/frame/vd_opcodes.hpp) as a driver. The program runs the ISO 14443-A
// cascade itself, level by level; Mifare commands name the block in the parameter block and carry
// the key without the card's authentication command.

#include <cstdint>
#include <optional>
#include <span>

#include "reader/driver/family_driver.hpp"

namespace Orvane {

class IVDReader;

class VdDriver : public FamilyDriver {
  public:
    explicit VdDriver(IVDReader& frames) : frames_(frames) {}

    int identify() override;
    // Unlike the VC reader's, a refused switch leaves the mode as it was.
    ProtocolSwitch setProtocol(std::uint8_t mode) override;
    bool beep(std::uint8_t ms) override;
    bool resetsField() const override { return true; }
    bool resetField() override;
    // Shorter identify answers than 18 bytes carry no version text.
    bool readVersion(std::string& text) override;

    bool speaksTypeA() const override { return true; }
    bool activates() const override { return true; }
    std::optional<std::uint16_t> request(bool wake) override;
    // Anticollision and select through every cascade level the ATQA and the UID call for.
    bool anticollision(TypeACardInfo& info) override;
    bool halt() override;
    // RATS on the selected card.
    bool activate(TypeACardInfo& info, IBuffer* ats, typea::TypeAState& state) override;
    // Wake-up and select of a known UID, level by level, without anticollision.
    bool selectKnown(const typea::CascadeImage& image, bool activate, IBuffer* ats,
                     typea::TypeAState& state) override;
    bool rawExchange(std::span<const std::uint8_t> request, IBuffer& response) override;
    bool deselect() override;

    bool mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) override;
    Reply mifareRead(std::uint8_t block) override;
    bool mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) override;

  private:
    // Anticollision and select at level 2 or 3; the four UID bytes go to info.uid[at..].
    bool higherLevel(std::uint8_t sel, TypeACardInfo& info, int at);
    bool rats(IBuffer* ats, typea::TypeAState& state);

    IVDReader& frames_;
};

}  // namespace Orvane
