#include "commands/rf_work.hpp"

#include <nlohmann/json.hpp>

#include "card/mifare/rf_mifare_classic.hpp"
#include "protocol/log.hpp"
#include "reader/rf_reader.hpp"
