#pragma once
// A type A CPU card object on a scripted card, with a 16-byte triple-DES key and the reference
// cipher and MAC, for the secure-messaging tests of transceive.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>

#include "card/cpu/cpu_cos_type_a.hpp"
#include "fake_type_a_reader.hpp"
#include "ref_des.hpp"

using Orvane::cos_7816::_KeyData;

// Named apart: these short helper names are common in the other tests of the binary.
namespace sm_fixture {

inline const Bytes kKey = hexBytes("0123456789ABCDEF FEDCBA9876543210");
inline const Bytes kChallenge = hexBytes("1122334455667788");
inline const std::string kChallengeReply = "1122334455667788 9000";
inline const Bytes kSecret = hexBytes("5345435245542050 4C41494E54455854");  // "SECRET PLAINTEXT"

inline _KeyData smKey(bool enc, bool mac) {
    _KeyData key;
    key.alg = Orvane::cos_7816::kDesFamily;
    key.keyLen = 16;
    std::copy(kKey.begin(), kKey.end(), key.key.begin());
    key.enc = enc;
    key.mac = mac;
    return key;
}

inline Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
inline Bytes first(const Bytes& bytes, std::size_t n) {
    return Bytes(bytes.begin(), bytes.begin() + n);
}
inline Bytes encrypt(const Bytes& plain) {
    return ref::ecb("DES-EDE-ECB", kKey, plain);
}
inline Bytes decrypt(const Bytes& cipher) {
    return ref::ecb("DES-EDE-ECB", kKey, cipher, false);
}
inline Bytes macOf(const Bytes& data) {
    return first(ref::mac(kKey, kChallenge, data), 4);
}

class CpuSecureMessaging : public WithCryptoProviders {
  protected:
    void SetUp() override {
        const Bytes uid = hexBytes("A1B2C3D4");
        ASSERT_TRUE(card.activate(uid.data(), 4));
    }
    // Writes the command into the I/O buffer.
    void put(const Bytes& apdu) { std::memcpy(card.ioBuffer(), apdu.data(), apdu.size()); }
    std::uint16_t send(const std::string& apdu, std::uint8_t apduCase, const _KeyData* key) {
        put(hexBytes(apdu));
        return card.transceive(key, apduCase);
    }
    Bytes response() const { return Bytes(card.responseData(), card.responseData() + card.responseLength()); }
    // An enciphered read whose plain answer is left in the I/O buffer, as a later command could
    // wrongly hand it on.
    void readSecret() {
        const _KeyData key = smKey(true, false);
        reader->replies.emplace_back(cat(encrypt(ref::pad(cat({16}, kSecret))), hexBytes("9000")));
        ASSERT_EQ(send("00B09500 00", 1, &key), 0x0090);
        ASSERT_EQ(response(), kSecret);
    }

    std::shared_ptr<FakeTypeAReader> reader = std::make_shared<FakeTypeAReader>();
    Orvane::CpuCosTypeA card{reader};
};

}  // namespace sm_fixture

using namespace sm_fixture;
