/*
 * Builds and checks VA frames as pure functions over caller-owned bytes. sealRequest fills the
 * header, LEN and CRC around a command and data already in place, replyLength tells a receiver how
 * many bytes to wait for, and checkReply validates the whole reply. A precomputed table drives the
 * CRC-16. baudCode and rebrandProductText convert reader settings and text for display.
 */
#include "reader/frame/va_frame.hpp"

#include <array>

namespace Orvane::va_frame {
namespace {

constexpr std::uint8_t kHeader0 = 0xFE;
constexpr std::uint8_t kHeader1 = 0x02;

// Built once, at compile time: entry i is the CRC register after shifting byte i through it.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    // Entry i is the CRC register after i, placed in the high byte, is shifted eight times through
    // polynomial 0x1021. crc16 then needs one table lookup per byte.
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
        table[i] = crc;
    }
    return table;
}

constexpr std::array<std::uint16_t, 256> kCrcTable = makeCrcTable();

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes) {
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes)
        crc = static_cast<std::uint16_t>((crc << 8) ^ kCrcTable[((crc >> 8) ^ byte) & 0xFF]);
    return crc;
}

std::size_t sealRequest(std::span<std::uint8_t> frame, std::size_t dataLength) {
    // Example: 3 data bytes give length 9 and LEN 4; the CRC covers bytes 2 to 6 (LEN, CMD and the
    // data) and is stored at bytes 7 and 8, high byte first.
    const std::size_t length = dataLength + kRequestOverhead;
    if (dataLength > kMaxDataLength || frame.size() < length) return 0;
    frame[0] = kHeader0;
    frame[1] = kHeader1;
    frame[2] = static_cast<std::uint8_t>(dataLength + 1);
    const std::uint16_t crc = crc16(frame.subspan(2, dataLength + 2));
    frame[length - 2] = static_cast<std::uint8_t>(crc >> 8);
    frame[length - 1] = static_cast<std::uint8_t>(crc);
    return length;
}

std::optional<std::size_t> replyLength(std::span<const std::uint8_t> head) {
    if (head.size() < kReplyHead) return std::nullopt;
    // Two header bytes, the LEN byte and two CRC bytes make 5, so a LEN of 3 (status plus two data
    // bytes) gives an 8-byte reply.
    return std::size_t{head[2]} + 5;
}

int checkReply(std::span<const std::uint8_t> reply) {
    const std::size_t r = reply.size();
    if (r < kMinReply) return -1;
    if (reply[0] != kHeader0 || reply[1] != kHeader1 || replyLength(reply) != r) return -2;
    // The CRC covers LEN through the last data byte, which is everything except the header and the
    // CRC itself.
    const std::uint16_t crc = crc16(reply.subspan(2, r - 4));
    if (reply[r - 2] != (crc >> 8) || reply[r - 1] != (crc & 0xFF)) return -3;
    const std::uint8_t status = reply[3];
    // Status 0x10 and 0x18 map to 0; any other status, including 0, is returned as it is.
    return (status == 0x10 || status == 0x18) ? 0 : status;
}

std::optional<std::uint8_t> baudCode(std::uint32_t baud) {
    switch (baud) {
        case 9600:
            return 0;
        case 19200:
            return 1;
        case 38400:
            return 2;
        case 57600:
            return 3;
        case 115200:
            return 4;
        default:
            return std::nullopt;
    }
}

// Only the first occurrence of each text is replaced, and the replacements are done in a fixed
// order, one after the other.
std::string rebrandProductText(std::string_view text) {
    std::string result(text);
    if (result.size() >= 2) {
        if (const auto at = result.find("QX"); at != std::string::npos) result.replace(at, 2, "VA_");
    }
    if (result.size() >= 5) {
        if (const auto at = result.find("Zorla"); at != std::string::npos) result.replace(at, 5, "Tesmar");
    }
    return result;
}

}  // namespace Orvane::va_frame
