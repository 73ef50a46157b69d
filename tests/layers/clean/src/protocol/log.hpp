#pragma once
#include <fmt/printf.h>
#include <spdlog/spdlog.h>
#include <nlohmann/json_fwd.hpp>

#include "crypto/hex.hpp"
#include "protocol/log_limit.hpp"
