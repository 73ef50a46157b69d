#pragma once
// Secure messaging of the CPU cards as functions of their inputs alone: the command as it goes to
// the card, made from the command built in the I/O buffer, and the response data taken back out of
// what the card answered. The key operations are handed in (the client may hold the key), and so is
// GET CHALLENGE; the exchange with the card around them is the card object's.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "card/cpu/key_data.hpp"

namespace Orvane::secure_messaging {

inline constexpr std::uint8_t kClaBit = 0x04;  // CLA bit: command MAC and/or enciphered data
inline constexpr std::size_t kMacBytes = 4;    // a card MAC is the first 4 bytes of the block
inline constexpr std::size_t kMaxLc = 255;     // short APDUs only: one Lc byte

// One key operation (cos_7816::KeyOp) on `data` in place, `iv` 8 bytes or nullptr; a status word.
using KeyOperation =
    std::function<std::uint16_t(std::uint8_t op, const std::uint8_t* iv, std::vector<std::uint8_t>& data)>;
// GET CHALLENGE of 8 bytes into `out`; a status word.
using Challenge = std::function<std::uint16_t(std::span<std::uint8_t, 8> out)>;

// The command laid out in `io` (CLA INS P1 P2, then as `apduCase` says; io holds 5 + 255 + 1 bytes
// at least) without its Le: header, Lc and data, CLA marked when `key` asks for secure messaging.
// `le` gets its Le. sw::kBadParam for an unknown case, or a command whose Lc secure messaging would
// take past one byte.
std::uint16_t takeCommand(std::span<const std::uint8_t> io, const cos_7816::_KeyData* key,
                          std::uint8_t apduCase, std::vector<std::uint8_t>& command, std::uint8_t& le);

// Secures `command` as `key` asks: Lc and data enciphered together (padding method 2) unless the
// command has none (`caseLe`), then the MAC over the whole command with a fresh challenge as IV,
// Lc counting it. The challenge used is left in `challenge` for the response.
std::uint16_t wrapCommand(std::vector<std::uint8_t>& command, const cos_7816::_KeyData& key, bool caseLe,
                          const KeyOperation& keyOp, const Challenge& getChallenge,
                          std::span<std::uint8_t, 8> challenge);

// The response data of a secured command (status word removed, `status` its value): its MAC
// checked against `challenge` and removed, then deciphered, the first plain byte giving the data
// length. A wrong MAC makes the status sw::kMacMismatch and leaves the data enciphered.
std::uint16_t unwrapResponse(std::vector<std::uint8_t>& data, std::uint16_t status,
                             const cos_7816::_KeyData& key, const KeyOperation& keyOp,
                             std::span<const std::uint8_t, 8> challenge);

}  // namespace Orvane::secure_messaging
