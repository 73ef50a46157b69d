#pragma once
// The one protocol header the reader sees.
#include <string>

#include "protocol/log_limit.hpp"
