// The simulator borrowing the service's card code.
#include "card/mifare.hpp"
#include "reader/bus/device_bus.hpp"
