#pragma once
// A library no group names.
#include <boost/optional.hpp>
#include <optional>
