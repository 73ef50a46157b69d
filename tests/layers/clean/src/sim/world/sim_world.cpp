#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "crypto/hex.hpp"
#include "reader/bus/device_bus.hpp"
