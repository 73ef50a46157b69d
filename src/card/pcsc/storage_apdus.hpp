#pragma once
// The storage-card commands PC/SC readers take for the memory cards on them (pseudo-APDUs of class
// FF): the reader's own driver turns each into the Mifare or page-tag command of the card, and
// answers with data and a status word.

#include <cstdint>

namespace Orvane::pcsc_apdu {

inline constexpr std::uint8_t kClass = 0xFF;
// GET DATA; P1 00 asks for the UID, Le 00 for all of it.
inline constexpr std::uint8_t kGetData = 0xCA;
inline constexpr std::uint8_t kGetDataUid = 0x00;
// LOAD KEYS: P1 key structure (kVolatileCardKey), P2 key number, the key as data.
inline constexpr std::uint8_t kLoadKeys = 0x82;
inline constexpr std::uint8_t kVolatileCardKey = 0x00;
// GENERAL AUTHENTICATE: data = version (kAuthenticateVersion), 00, block, key type, key number.
inline constexpr std::uint8_t kGeneralAuthenticate = 0x86;
inline constexpr std::uint8_t kAuthenticateVersion = 0x01;
inline constexpr std::uint8_t kAuthenticateDataLength = 5;
// The key types: the card's own authentication commands.
inline constexpr std::uint8_t kKeyTypeA = 0x60;
inline constexpr std::uint8_t kKeyTypeB = 0x61;
// READ BINARY / UPDATE BINARY: P2 the block or page, Le or Lc its bytes.
inline constexpr std::uint8_t kReadBinary = 0xB0;
inline constexpr std::uint8_t kUpdateBinary = 0xD6;

}  // namespace Orvane::pcsc_apdu
