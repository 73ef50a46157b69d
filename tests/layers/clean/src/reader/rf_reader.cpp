#include "reader/rf_reader.hpp"
#include "reader/current_device_bus.hpp"
#include "reader/driver/va_driver.hpp"
