// A transport calling libusb itself instead of going through the device bus.
#include <libusb.h>
#include "reader/device/usb.hpp"
