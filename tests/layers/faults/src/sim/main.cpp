// The simulator's main starts the service on its own bus: right, for this one file.
#include "reader/current_device_bus.hpp"
#include "service/service_main.hpp"
