#pragma once
#include "reader/bus/device_bus.hpp"
