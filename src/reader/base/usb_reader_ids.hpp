#pragma once
// The USB readers' ids (HID and raw USB), and the one list of them by reader type that the open
// log, the device trace and the device survey name devices by. Plain constants at the bottom of the
// reader: the transports open their devices by these, so the list needs no transport.

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace Orvane {

struct UsbIds {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
};

namespace usb_ids {
inline constexpr UsbIds kVdHid{0x10C4, 0x0210};     // type 1: VD family on HID
inline constexpr UsbIds kVcCh9326{0x1A86, 0xE010};  // type 3: the CH9326 HID-to-UART bridge
inline constexpr UsbIds kVaHid{0x0483, 0x5751};     // type 4: VA family on HID
inline constexpr UsbIds kCh340{0x1A86, 0x7523};     // type 6 raw, and the bridge of type 2's ports
}  // namespace usb_ids

enum class UsbLink { hid, raw };

struct UsbReaderId {
    std::uint8_t readerType = 0;
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    UsbLink link = UsbLink::hid;
};

// Types 1, 3, 4 and 6, in the order detection probes them.
std::span<const UsbReaderId> usbReaderIds();
// The ids of a type; nullopt for the serial types and numbers no reader has.
std::optional<UsbReaderId> usbReaderIdOf(std::uint8_t readerType);
// "0483:5751": lower-case hex, as lsusb and sysfs write them.
std::string usbIdText(std::uint16_t vendorId, std::uint16_t productId);

// Whether a serial port's hardware id names the CH340 bridge of the VB readers (1a86:7523), as sysfs
// or a Windows-style id (VID_1A86 ... PID_7523) writes it.
bool isCh340HardwareId(const std::string& hardwareId);

}  // namespace Orvane
