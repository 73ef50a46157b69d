#pragma once
// The one place a command APDU is laid out in a CPU card object's I/O buffer, for every command
// set: CLA INS P1 P2, then Lc and the data, or Le.

#include <algorithm>
#include <cstdint>
#include <span>

#include "card/cpu/icpu_cos_reader.hpp"

namespace Orvane {

struct ApduHeader {
    std::uint8_t cla;
    std::uint8_t ins;
    std::uint8_t p1;
    std::uint8_t p2;
};

// CLA INS P1 P2 Lc data; false, and nothing written, when the data needs more than one Lc byte.
// The buffer then holds the command for a transceive of kApduLcData (or kApduLcDataLe once the Le
// follows the data).
inline bool writeApdu(ICpuCosReader& card, ApduHeader header, std::span<const std::uint8_t> data) {
    if (data.size() > 0xFF) return false;
    std::uint8_t* io = card.ioBuffer();
    io[0] = header.cla;
    io[1] = header.ins;
    io[2] = header.p1;
    io[3] = header.p2;
    io[4] = static_cast<std::uint8_t>(data.size());
    std::copy(data.begin(), data.end(), io + 5);
    return true;
}

// CLA INS P1 P2 Le, for a transceive of kApduLe.
inline void writeApdu(ICpuCosReader& card, ApduHeader header, std::uint8_t le) {
    std::uint8_t* io = card.ioBuffer();
    io[0] = header.cla;
    io[1] = header.ins;
    io[2] = header.p1;
    io[3] = header.p2;
    io[4] = le;
}

}  // namespace Orvane
