// The reader's interfaces, none of the code behind them.
#include "card/mifare/rf_mifare_classic.hpp"
#include "crypto/cipher.hpp"
#include "reader/driver/family_driver.hpp"
#include "reader/driver/rf_mode.hpp"
#include "reader/irf_reader.hpp"
