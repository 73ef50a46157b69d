#pragma once
// The VC frame family (reader/frame/vc_opcodes.hpp) as a driver. The reader resolves the cascade
// itself and reports whole UIDs, activates cards in one command, has two LEDs and the NTAG21x
// page-tag commands.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "reader/driver/family_driver.hpp"

namespace Orvane {

class IVCTsmReader;

class VcDriver : public FamilyDriver {
  public:
    explicit VcDriver(IVCTsmReader& frames) : frames_(frames) {}

    int identify() override;
    ProtocolSwitch setProtocol(std::uint8_t mode) override;
    bool beep(std::uint8_t ms) override;
    // Both commands go out even when the first fails, so the second LED still follows the request.
    bool setLeds(std::uint8_t yellow, std::uint8_t green) override;
    bool resetsField() const override { return true; }
    bool resetField() override;
    bool readVersion(std::string& text) override;

    bool speaksTypeA() const override { return true; }
    bool activates() const override { return true; }
    std::optional<std::uint16_t> request(bool wake) override;
    // True as soon as the reader reported a UID; a failed select leaves the SAK as it was.
    bool anticollision(TypeACardInfo& info) override;
    bool halt() override;
    // Activation of whichever card answers; its four level-1 bytes replace the record's UID.
    bool activate(TypeACardInfo& info, IBuffer* ats, typea::TypeAState& state) override;
    bool selectKnown(const typea::CascadeImage& image, bool activate, IBuffer* ats,
                     typea::TypeAState& state) override;
    bool rawExchange(std::span<const std::uint8_t> request, IBuffer& response) override;
    bool deselect() override;

    bool mifareAuthenticate(std::uint8_t block, std::span<const std::uint8_t, 6> key, bool keyB) override;
    Reply mifareRead(std::uint8_t block) override;
    bool mifareWrite(std::uint8_t block, std::span<const std::uint8_t, 16> data) override;

    bool offersPageCommands() const override { return true; }
    Reply pageFastRead(std::uint8_t first, std::uint8_t last) override;
    Reply pagePwdAuth(std::span<const std::uint8_t, 4> password) override;
    Reply pageGetVersion() override;
    Reply pageReadCounter() override;
    Reply pageReadSignature() override;

  private:
    // Selects the card with this whole UID while another card answers the anticollision first.
    bool selectAmongOthers(std::span<const std::uint8_t> uid);
    // Anticollision: the UID the reader reports (1 to 10 bytes), empty on failure.
    std::span<const std::uint8_t> reportedUid();
    // Activation: the level-1 bytes and the ATS after them; nullopt when it fails or is too short.
    std::optional<std::array<std::uint8_t, 4>> activateAny(IBuffer* ats, bool& exchanged);
    // A command with one data byte, as most reader commands of the family are.
    int command(std::uint8_t code, std::uint8_t data);
    Reply replyIf(int status) const;

    IVCTsmReader& frames_;
};

}  // namespace Orvane
