#include "reader/transport/va_reader_hid.hpp"

#include "reader/base/probe_log.hpp"
#include "reader/device/hid.hpp"
#include "reader/frame/va_frame.hpp"
#include "reader/trace/port_trace.hpp"
