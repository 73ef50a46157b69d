#pragma once
// How a family names the three protocols in its protocol command: one code per rf_mode bit.

#include <cstdint>
#include <optional>

#include "reader/driver/rf_mode.hpp"

namespace Orvane {

struct ProtocolCodes {
    std::uint8_t iso14443A;
    std::uint8_t iso14443B;
    std::uint8_t iso15693;

    // The code of one rf_mode bit; nullopt for anything else (no bit, several bits).
    constexpr std::optional<std::uint8_t> of(std::uint8_t mode) const {
        switch (mode) {
            case rf_mode::kIso14443A:
                return iso14443A;
            case rf_mode::kIso14443B:
                return iso14443B;
            case rf_mode::kIso15693:
                return iso15693;
            default:
                return std::nullopt;
        }
    }
};

}  // namespace Orvane
