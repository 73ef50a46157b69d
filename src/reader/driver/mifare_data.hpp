#pragma once
// The data of the Mifare commands the VA and VC readers pass on to the card: an authentication
// carries the card's own AUTH command, the block and the key; a write carries the block and its
// 16 bytes.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

namespace Orvane::mifare_data {

inline constexpr std::uint8_t kAuthKeyA = 0x60;
inline constexpr std::uint8_t kAuthKeyB = 0x61;

inline std::array<std::uint8_t, 8> authentication(std::uint8_t block, std::span<const std::uint8_t, 6> key,
                                                  bool keyB) {
    std::array<std::uint8_t, 8> data{keyB ? kAuthKeyB : kAuthKeyA, block};
    std::copy(key.begin(), key.end(), data.begin() + 2);
    return data;
}

inline std::array<std::uint8_t, 17> write(std::uint8_t block, std::span<const std::uint8_t, 16> bytes) {
    std::array<std::uint8_t, 17> data{block};
    std::copy(bytes.begin(), bytes.end(), data.begin() + 1);
    return data;
}

}  // namespace Orvane::mifare_data
