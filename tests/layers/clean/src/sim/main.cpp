#include "reader/current_device_bus.hpp"
#include "service/service_main.hpp"
#include "sim/world/sim_world.hpp"
