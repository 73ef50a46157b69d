#pragma once
// Which device bus the process's readers use: the system bus, or one installed in its place (the
// simulator's), seen through the device trace while one runs. It sits above the bus and the trace
// because it puts the two together; the transports take the bus they are given.

#include <memory>

#include "reader/bus/device_bus.hpp"

namespace Orvane {

// The bus readers use unless told otherwise: the one installed, else the system bus; seen through
// the device trace while one runs (device_trace.hpp).
DeviceBus& currentDeviceBus();
// The installed bus itself, for what needs to know which bus it is.
DeviceBus& installedDeviceBus();
// Makes `bus` the current bus (the simulator installs its own at start, before any reader exists).
void installDeviceBus(std::shared_ptr<DeviceBus> bus);

}  // namespace Orvane
