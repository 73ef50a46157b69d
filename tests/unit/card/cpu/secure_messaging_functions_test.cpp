// The secure-messaging functions byte for byte, with key operations that show what they were given:
// "encrypt" XORs every byte with 0xFF, "decrypt" undoes it, and "MAC" answers the first four data
// bytes with the IV's first byte added to each; GET CHALLENGE answers 01..08. Each call is logged,
// so the order of key operations and card traffic is checked too.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "card/cpu/icpu_cos_reader.hpp"
#include "card/cpu/secure_messaging.hpp"
#include "crypto/hex.hpp"
#include "support/hex_bytes.hpp"

namespace sm = Orvane::secure_messaging;
namespace sw = Orvane::sw;
using Orvane::cos_7816::_KeyData;

namespace {

// Only the two flags are set. The key operations below never read the key.
_KeyData keyWith(bool enc, bool mac) {
    _KeyData key;
    key.enc = enc;
    key.mac = mac;
    return key;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    return Orvane::hexEncode(bytes);
}

// Logs each key operation as "op:data in hex" as it was given, before the operation changes it,
// and logs each challenge as "challenge".
struct Recorder {
    std::vector<std::string> calls;
    // The default matches none of the operations these tests make.
    std::uint16_t failOp = 0xFF;  // the operation that answers 6A 86
    // Lets a test hand back a MAC shorter than four bytes.
    std::size_t macBytes = 8;

    sm::KeyOperation keyOp() {
        return [this](std::uint8_t op, const std::uint8_t* iv,
                      std::vector<std::uint8_t>& data) -> std::uint16_t {
            calls.push_back(std::to_string(op) + ":" + hex(data));
            if (op == failOp) return sw::kBadParam;
            if (op == Orvane::cos_7816::kEncrypt || op == Orvane::cos_7816::kDecrypt) {
                for (auto& b : data)
                    b ^= 0xFF;
            } else {
                std::vector<std::uint8_t> mac(macBytes, 0);
                for (std::size_t i = 0; i < mac.size() && i < data.size(); ++i)
                    mac[i] = static_cast<std::uint8_t>(data[i] + (iv ? iv[0] : 0));
                data = mac;
            }
            return sw::kOk;
        };
    }
    sm::Challenge challenge() {
        return [this](std::span<std::uint8_t, 8> out) {
            calls.push_back("challenge");
            for (std::size_t i = 0; i < out.size(); ++i)
                out[i] = static_cast<std::uint8_t>(i + 1);
            return sw::kOk;
        };
    }
};

// The I/O buffer as a card object holds it: 5 + 255 + 1 bytes at least.
std::vector<std::uint8_t> io(const std::string& command) {
    std::vector<std::uint8_t> bytes = hexBytes(command);
    // Zero-filled up to the capacity a card object's buffer has, so that any read past the command
    // sees zeros.
    bytes.resize(Orvane::ICpuCosReader::kMinIoCapacity, 0);
    return bytes;
}

}  // namespace

// le starts as 0xEE, so the cases without Le show that it is set to 0. With data and Le, the
// trailing 20 is taken as Le and dropped from the command. With MAC on, CLA 00 becomes 04, and
// case 3 is refused.
TEST(SecureMessagingFunctions, TakeCommandLaysOutEachCase) {
    const _KeyData plain;
    const _KeyData mac = keyWith(false, true);
    struct Case {
        const char* name;
        const char* io;
        std::uint8_t apduCase;
        const _KeyData* key;
        std::uint16_t status;
        const char* command;
        std::uint8_t le;
    };
    const Case cases[] = {
        {"data", "00D6810003AABBCC", Orvane::kApduLcData, nullptr, sw::kOk, "00D6810003AABBCC", 0},
        {"le only: P3 is Le", "00B0810010", Orvane::kApduLe, nullptr, sw::kOk, "00B0810010", 0x10},
        {"data and le", "00A4040002AABB20", Orvane::kApduLcDataLe, nullptr, sw::kOk, "00A4040002AABB", 0x20},
        {"a key without secure messaging", "00D6810001AA", Orvane::kApduLcData, &plain, sw::kOk,
         "00D6810001AA", 0},
        {"mac marks the class", "00D6810001AA", Orvane::kApduLcData, &mac, sw::kOk, "04D6810001AA", 0},
        {"unknown case", "00D6810001AA", 3, nullptr, sw::kBadParam, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> command;
        std::uint8_t le = 0xEE;
        EXPECT_EQ(sm::takeCommand(io(c.io), c.key, c.apduCase, command, le), c.status) << c.name;
        if (c.status != sw::kOk) continue;
        EXPECT_EQ(hex(command), c.command) << c.name;
        EXPECT_EQ(le, c.le) << c.name;
    }
}

TEST(SecureMessagingFunctions, TakeCommandRefusesWhatSecureMessagingWouldTakePastOneLcByte) {
    struct Case {
        std::size_t lc;
        bool enc;
        bool mac;
        bool fits;
    };
    // Enciphered: Lc and data padded to whole blocks; MAC: 4 more bytes.
    const Case cases[] = {{251, false, true, true},  {252, false, true, false}, {246, true, false, true},
                          {247, true, false, false}, {246, true, true, true},   {247, true, true, false}};
    for (const Case& c : cases) {
        // Every byte is 0x11 except Lc; only Lc and the flags decide the outcome.
        std::vector<std::uint8_t> buffer(Orvane::ICpuCosReader::kMinIoCapacity, 0x11);
        buffer[4] = static_cast<std::uint8_t>(c.lc);
        const _KeyData key = keyWith(c.enc, c.mac);
        std::vector<std::uint8_t> command;
        std::uint8_t le = 0;
        EXPECT_EQ(sm::takeCommand(buffer, &key, Orvane::kApduLcData, command, le),
                  c.fits ? sw::kOk : sw::kBadParam)
            << "lc " << c.lc << " enc " << c.enc << " mac " << c.mac;
    }
}

// For "le only", P3 10 is replaced by Lc 04, the MAC covers 04B0810004 and comes out as 05B18201,
// and no Le follows in the result. For the enciphered cases, 02AABB8000000000 XORed with FF gives
// FD55447FFFFFFFFF with Lc 08, or 0C once the MAC is added. Encipherment always comes before the
// challenge.
TEST(SecureMessagingFunctions, WrapCommandEnciphersThenMacsWithAFreshChallenge) {
    struct Case {
        const char* name;
        const char* command;
        bool caseLe;
        bool enc;
        bool mac;
        const char* wrapped;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"mac, data: Lc counts the MAC",
         "04D6810002AABB",
         false,
         false,
         true,
         "04D6810006AABB05D78201",
         {"challenge", "2:04D6810006AABB"}},
        {"mac, le only: P3 becomes the MAC's Lc",
         "04B0810010",
         true,
         false,
         true,
         "04B081000405B18201",
         {"challenge", "2:04B0810004"}},
        {"enc, data: Lc and data padded",
         "04D6810002AABB",
         false,
         true,
         false,
         "04D6810008FD55447FFFFFFFFF",
         {"0:02AABB8000000000"}},
        {"enc, le only: nothing to encipher", "04B0810010", true, true, false, "04B0810010", {}},
        {"enc and mac",
         "04D6810002AABB",
         false,
         true,
         true,
         "04D681000CFD55447FFFFFFFFF05D78201",
         {"0:02AABB8000000000", "challenge", "2:04D681000CFD55447FFFFFFFFF"}},
    };
    for (const Case& c : cases) {
        Recorder recorder;
        std::vector<std::uint8_t> command = hexBytes(c.command);
        std::array<std::uint8_t, 8> challenge{};
        EXPECT_EQ(sm::wrapCommand(command, keyWith(c.enc, c.mac), c.caseLe, recorder.keyOp(),
                                  recorder.challenge(), challenge),
                  sw::kOk)
            << c.name;
        EXPECT_EQ(hex(command), c.wrapped) << c.name;
        EXPECT_EQ(recorder.calls, c.calls) << c.name;
    }
}

TEST(SecureMessagingFunctions, WrapCommandStopsAtTheFirstFailure) {
    // A failed encipherment sends no GET CHALLENGE; a MAC of fewer than 4 bytes is no MAC.
    Recorder failing;
    failing.failOp = Orvane::cos_7816::kEncrypt;
    std::vector<std::uint8_t> command = hexBytes("04D6810002AABB");
    std::array<std::uint8_t, 8> challenge{};
    EXPECT_EQ(
        sm::wrapCommand(command, keyWith(true, true), false, failing.keyOp(), failing.challenge(), challenge),
        sw::kBadParam);
    EXPECT_EQ(failing.calls, std::vector<std::string>{"0:02AABB8000000000"});

    Recorder shortMac;
    shortMac.macBytes = 3;
    command = hexBytes("04D6810002AABB");
    // A 3-byte MAC is refused with kBadParam.
    EXPECT_EQ(sm::wrapCommand(command, keyWith(false, true), false, shortMac.keyOp(), shortMac.challenge(),
                              challenge),
              sw::kBadParam);
}

// The challenge starts with 01, so a correct MAC adds 1 to each of the first four bytes: AABBCCDD
// gives ABBCCDDE.
TEST(SecureMessagingFunctions, UnwrapResponseChecksTheMacAndCutsThePlainLength) {
    const std::array<std::uint8_t, 8> challenge{1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* name;
        const char* data;
        bool enc;
        bool mac;
        std::uint16_t status;
        const char* opened;
    };
    // Enciphered "03 AA BB CC 80 00 00 00" is FC 55 44 33 7F FF FF FF; its MAC here is FD 56 45 34.
    const Case cases[] = {
        {"mac only", "AABBCCDDABBCCDDE", false, true, sw::kOk, "AABBCCDD"},
        {"mac wrong", "AABBCCDD00000000", false, true, sw::kMacMismatch, "AABBCCDD"},
        {"enc only", "FC5544337FFFFFFF", true, false, sw::kOk, "AABBCC"},
        {"enc and mac", "FC5544337FFFFFFFFD564534", true, true, sw::kOk, "AABBCC"},
        {"wrong mac leaves the data enciphered", "FC5544337FFFFFFF00000000", true, true, sw::kMacMismatch,
         "FC5544337FFFFFFF"},
        {"a length that does not fit keeps the block", "F05544337FFFFFFF", true, false, sw::kOk,
         "0FAABBCC80000000"},
        {"not whole blocks: not deciphered", "FC554433", true, false, sw::kOk, "FC554433"},
    };
    // Enciphered, FC5544337FFFFFFF XORed back gives 03AABBCC80000000, and its first byte cuts the
    // data to three. F0 becomes 0F, which is 15 and more than the 7 bytes that follow, so the
    // whole deciphered block is kept. Four bytes make no whole block, so they are left enciphered.
    for (const Case& c : cases) {
        Recorder recorder;
        std::vector<std::uint8_t> data = hexBytes(c.data);
        EXPECT_EQ(sm::unwrapResponse(data, sw::kOk, keyWith(c.enc, c.mac), recorder.keyOp(), challenge),
                  c.status)
            << c.name;
        // After a MAC mismatch, the MAC is removed but the data is not deciphered.
        EXPECT_EQ(hex(data), c.opened) << c.name;
    }
}
