#pragma once
// A type A card as the reader families' anticollision reports it.

#include <array>
#include <cstdint>

namespace Orvane {

// One card as anticollision found it.
struct TypeACardInfo {
    std::array<std::uint8_t, 10> uid{};  // first byte first; unused bytes zero
    int uidLen = 0;                      // 4, 7 or 10; 0 = nothing found
    std::uint16_t atqa = 0;              // first ATQA byte in the low half
    std::uint8_t sak = 0;                // SAK of the last cascade level
};

}  // namespace Orvane
