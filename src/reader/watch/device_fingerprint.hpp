#pragma once
// What the rescan of the device watch compares: the USB readers' device nodes and the serial ports
// a bus lists now, as one text.

#include <string>

#include "reader/bus/device_bus.hpp"

namespace Orvane {

std::string readerDevicesFingerprint(DeviceBus& bus);

}  // namespace Orvane
