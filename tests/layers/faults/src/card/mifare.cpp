// A card holding the concrete reader instead of its interface.
#include "card/mifare.hpp"
#include "reader/irf_reader.hpp"
#include "reader/rf_reader.hpp"
