#pragma once
// Instruction bytes (INS) of the ISO/IEC 7816-4 commands the CPU card objects send with CLA 00.

#include <cstdint>

namespace Orvane::iso7816 {

inline constexpr std::uint8_t kVerify = 0x20;
inline constexpr std::uint8_t kExternalAuthenticate = 0x82;
// Le 4 or 8: the card answers that many random bytes.
inline constexpr std::uint8_t kGetChallenge = 0x84;
inline constexpr std::uint8_t kInternalAuthenticate = 0x88;
inline constexpr std::uint8_t kSelect = 0xA4;
inline constexpr std::uint8_t kReadBinary = 0xB0;
inline constexpr std::uint8_t kReadRecord = 0xB2;
inline constexpr std::uint8_t kUpdateBinary = 0xD6;
inline constexpr std::uint8_t kUpdateRecord = 0xDC;
inline constexpr std::uint8_t kAppendRecord = 0xE2;

}  // namespace Orvane::iso7816
