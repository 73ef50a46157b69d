/*
 * Holds the fixed table of USB reader ids by type, and the lookups and text forms built on it. The
 * table's order is the order usbReaderIds hands out.
 */
#include "reader/base/usb_reader_ids.hpp"

#include <array>
#include <cstdio>

#include "reader/base/reader_family.hpp"

namespace Orvane {
namespace {

constexpr UsbReaderId readerId(std::uint8_t readerType, UsbIds ids, UsbLink link) {
    return {readerType, ids.vendorId, ids.productId, link};
}

// Only the four USB types are listed, so usbReaderIdOf returns nullopt for serial types 2 and 5
// and for PC/SC type 7.
constexpr std::array kIds{
    readerId(kReaderVcCh9326, usb_ids::kVcCh9326, UsbLink::hid),
    readerId(kReaderVdHid, usb_ids::kVdHid, UsbLink::hid),
    readerId(kReaderVaHid, usb_ids::kVaHid, UsbLink::hid),
    readerId(kReaderVbCh340, usb_ids::kCh340, UsbLink::raw),
};

}  // namespace

std::span<const UsbReaderId> usbReaderIds() {
    return kIds;
}

std::optional<UsbReaderId> usbReaderIdOf(std::uint8_t readerType) {
    for (const UsbReaderId& id : kIds)
        if (id.readerType == readerType) return id;
    return std::nullopt;
}

std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId) {
    char text[12];
    // Twelve bytes hold the nine characters of "xxxx:xxxx" plus the terminator; 0x0483 and 0x5751
    // give "0483:5751".
    std::snprintf(text, sizeof text, "%04x:%04x", unsigned{vendorId}, unsigned{productId});
    return text;
}

bool isCh340HardwareId(const std::string& hardwareId) {
    const auto has = [&](const char* part) { return hardwareId.find(part) != std::string::npos; };
    return has("1a86:7523") || (has("VID_1A86") && has("PID_7523"));
}

}  // namespace Orvane
