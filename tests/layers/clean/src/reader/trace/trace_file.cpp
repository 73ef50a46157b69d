// The device trace writes JSON lines: the one part of the reader that uses the JSON library.
#include <nlohmann/json.hpp>

#include "reader/bus/system_device_bus.hpp"
