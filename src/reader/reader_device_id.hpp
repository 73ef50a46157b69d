#pragma once
// Which device an open reader is on, told so that the same device is known again when it is plugged
// back: the reader type with, for a USB reader, its serial number where it has one, else the socket
// it is plugged into; for a serial reader its port; for a PC/SC reader pcscd's name for it. Another
// device of the same type, in another socket, on another port or under another name, is not it.

#include <cstdint>
#include <string>

#include "reader/bus/device_bus.hpp"

class RfReader;

namespace Orvane {

struct ReaderDeviceId {
    std::uint8_t type = 0;  // 0: the device could not be told
    std::string place;      // USB socket ("1-1.2", or a simulated node), serial port, PC/SC reader name
    std::string serial;     // USB serial number, empty when it has none

    bool known() const { return type != 0 && !place.empty(); }
};

// The same device: same type, and the same serial number where both have one, else the same place.
bool sameDevice(const ReaderDeviceId& a, const ReaderDeviceId& b);

// The device `reader` has open, as `bus` lists it (unknown when the reader is not open or the bus
// cannot tell). A USB reader is opened by its ids, on the first device the bus lists with them.
ReaderDeviceId openedDeviceId(const RfReader& reader, DeviceBus& bus);

// Whether `id`'s device is plugged in now.
bool devicePresent(const ReaderDeviceId& id, DeviceBus& bus);

}  // namespace Orvane
