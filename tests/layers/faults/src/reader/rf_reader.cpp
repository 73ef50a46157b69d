#include "reader/rf_reader.hpp"
#include "reader/open_log.hpp"
#include "reader/transport/reaches_up.hpp"
