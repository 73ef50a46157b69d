// The logging library called from the reader instead of its log helper.
#include <spdlog/spdlog.h>
#include "protocol/log_limit.hpp"
#include "reader/base/reader_log.hpp"
