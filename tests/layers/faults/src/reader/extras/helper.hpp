#pragma once
// A reader sub-folder the reader's order does not know.
#include "reader/base/reader_family.hpp"
