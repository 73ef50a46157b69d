#pragma once
// A CPU card object on a scripted card with the e-purse command set over it, the purse keys, and
// the helpers the e-purse tests compute expected MACs and TACs with (ref_des.hpp, straight on
// OpenSSL).

#include <gtest/gtest.h>

#include <functional>

#include "../cpu/fake_type_a_reader.hpp"
#include "../cpu/ref_des.hpp"
#include "card/cpu/cpu_cos_type_a.hpp"
#include "card/purse/bcd_time.hpp"
#include "card/purse/cos_pboc2.hpp"

using Orvane::CosPboc2;
using Orvane::OrderRecord;
using Orvane::cos_7816::_KeyData;

// Named apart: these short helper names are common in the other tests of the binary.
namespace pboc_fixture {

inline _KeyData desKey(const Bytes& value) {
    _KeyData key;
    key.alg = 2;
    key.keyLen = static_cast<std::uint8_t>(value.size());
    std::copy(value.begin(), value.end(), key.key.begin());
    return key;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes first4(const Bytes& block) {
    return Bytes(block.begin(), block.begin() + 4);
}

// The single-DES TAC key: the two halves of a 16-byte key XORed.
inline Bytes tacKeyOf(const Bytes& key) {
    Bytes single(8);
    for (int i = 0; i < 8; ++i)
        single[i] = key[i] ^ key[i + 8];
    return single;
}

inline std::uint32_t macValue(const Bytes& four) {
    return four[0] | four[1] << 8 | four[2] << 16 | static_cast<std::uint32_t>(four[3]) << 24;
}

inline std::string hex(const Bytes& bytes) {
    return Orvane::hexEncode(bytes);
}

inline const Bytes kMasterKey = hexBytes("00112233445566778899AABBCCDDEEFF");
inline const Bytes kTacKey = hexBytes("0F1E2D3C4B5A69788796A5B4C3D2E1F0");
inline const Bytes kNumber = hexBytes("112233445566");
constexpr std::uint32_t kTimes = 1765432100;

class CosPboc2Test : public WithCryptoProviders {
  protected:
    void SetUp() override {
        const Bytes uid = hexBytes("A1B2C3D4");
        ASSERT_TRUE(card->activate(uid.data(), 4));
    }

    OrderRecord order(std::uint32_t money) const {
        OrderRecord record;
        std::copy(kNumber.begin(), kNumber.end(), record.number.begin());
        record.money = money;
        record.times = kTimes;
        return record;
    }

    std::string sent(std::size_t i) const { return i < reader->sent.size() ? hex(reader->sent[i]) : ""; }

    std::shared_ptr<FakeTypeAReader> reader = std::make_shared<FakeTypeAReader>();
    std::shared_ptr<Orvane::CpuCosTypeA> card = std::make_shared<Orvane::CpuCosTypeA>(reader);
    CosPboc2 cos{card};
    _KeyData key = desKey(kMasterKey);
    _KeyData keyTac = desKey(kTacKey);
};

}  // namespace pboc_fixture

using namespace pboc_fixture;
