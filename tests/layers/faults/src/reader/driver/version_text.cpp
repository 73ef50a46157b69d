// JSON in the reader, outside the device trace.
#include <sys/stat.h>
#include <nlohmann/json.hpp>
