// The bus reaching up to the trace that is wrapped round it.
#include "reader/bus/device_bus.hpp"
#include "reader/serial/port_list.hpp"
#include "reader/trace/traced_bus.hpp"
