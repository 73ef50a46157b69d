#pragma once
// The kernel's device events as its uevent netlink socket sends them: "ACTION@DEVPATH", then
// "KEY=VALUE" fields, each ended by a NUL byte. Pure functions over the bytes received, so that any
// message (truncated, oversized, from another sender) is judged here and never reaches a device.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "reader/bus/device_changes.hpp"

namespace Orvane {

struct Uevent {
    std::string action;     // "add", "remove", "change", "bind", "unbind", ...
    std::string devPath;    // under /sys, from the header
    std::string subsystem;  // "usb", "tty", "hidraw", ...
    std::string devName;    // the node under /dev, when the device has one ("ttyUSB0")
    std::string devType;    // "usb_device" for a whole USB device
    std::string product;    // USB devices: "vid/pid/bcdDevice" in hex without leading zeros
};

// The largest message the kernel sends (UEVENT_BUFFER_SIZE); a longer one is not a kernel event.
inline constexpr std::size_t kMaxUeventBytes = 2048;

// The event, or nullopt when the bytes are no well-formed kernel event: empty or longer than
// kMaxUeventBytes, a header without '@', a field without '=' or NUL, control bytes, ACTION or DEVPATH
// disagreeing with the header, no SUBSYSTEM. udev's own re-broadcasts ("libudev" first) are not
// kernel events either.
std::optional<Uevent> parseUevent(std::span<const std::uint8_t> message);

// The change a reader may care about, or nullopt for any other device: a whole USB device with the
// ids of a USB reader or the CH340 bridge, a serial tty (ttyS*, ttyUSB*, ttyACM*, not the consoles),
// a hidraw node. Only appearing, going and changing count (add/bind, remove/unbind, change).
std::optional<DeviceChange> readerChange(const Uevent& event);

}  // namespace Orvane
