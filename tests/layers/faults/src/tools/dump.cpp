// A folder the layers do not know.
#include "crypto/hex.hpp"
