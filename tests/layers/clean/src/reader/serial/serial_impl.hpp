#pragma once
#include "reader/serial/serial.hpp"
