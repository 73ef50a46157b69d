#pragma once
// A transport reaching up into the command layer.
#include <vector>

#include "commands/rf_work.hpp"
#include "reader/bus/device_bus.hpp"
