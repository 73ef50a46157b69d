// The device libraries where the seam to them is; lower levels below.
#include "reader/bus/system_device_bus.hpp"

#include <hidapi/hidapi.h>
#include <libusb.h>
#include <sys/stat.h>

#include "reader/base/node_access.hpp"
#include "reader/pcsc/pcsc_api.hpp"
#include "reader/serial/port_list.hpp"
