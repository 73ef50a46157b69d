#include <PCSC/winscard.h>

#include "reader/pcsc/pcsc_api.hpp"
