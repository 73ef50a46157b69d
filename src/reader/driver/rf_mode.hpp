#pragma once
// Protocol mode bits: the card interface a reader's RF front end is set to.

#include <cstdint>

namespace Orvane::rf_mode {

inline constexpr std::uint8_t kIso14443A = 1;
inline constexpr std::uint8_t kIso14443B = 2;
inline constexpr std::uint8_t kIso15693 = 4;

}  // namespace Orvane::rf_mode
