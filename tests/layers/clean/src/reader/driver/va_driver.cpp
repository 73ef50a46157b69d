#include "reader/driver/va_driver.hpp"
#include "reader/pcsc/pcsc_reader.hpp"
#include "reader/transport/va_reader_hid.hpp"
