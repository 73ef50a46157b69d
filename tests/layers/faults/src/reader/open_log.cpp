// Two modules of one level that include each other.
#include "reader/open_log.hpp"
#include "reader/rf_reader.hpp"
