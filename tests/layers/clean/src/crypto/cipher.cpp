// What each folder may include, one file each; the layer check must pass this tree.
#include "crypto/cipher.hpp"

#include <openssl/evp.h>

#include <vector>
