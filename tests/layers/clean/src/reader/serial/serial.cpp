// A pimpl: its _impl files belong to the module, so the two may include each other.
#include "reader/serial/serial.hpp"
#include "reader/serial/serial_impl.hpp"
