#pragma once
// What the driver tests of every family read off a card record or a buffer.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "crypto/buffer.hpp"
#include "reader/driver/type_a_card.hpp"
#include "support/hex_bytes.hpp"
#include "support/scripted_link.hpp"

using Orvane::TypeACardInfo;
using Lines = std::vector<std::string>;

inline Bytes uidOf(const TypeACardInfo& info) {
    return Bytes(info.uid.begin(), info.uid.begin() + info.uidLen);
}
inline Bytes bytesOf(const Orvane::IBuffer& buffer) {
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}
