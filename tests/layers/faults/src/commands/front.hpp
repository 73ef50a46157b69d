#pragma once
// Beast in a header outside src/service, beside the JSON the commands may see.
#include <nlohmann/json_fwd.hpp>

#include <boost/beast/core.hpp>
