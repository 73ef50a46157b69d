// The e-purse commands byte for byte as the card receives them, and those refused before any
// traffic.

#include "cos_pboc2_fixture.hpp"

TEST_F(CosPboc2Test, PlainCommandsAsTheCardReceivesThem) {
    struct Case {
        const char* name;
        std::function<std::uint16_t(CosPboc2&)> run;
        const char* sent;
    };
    // Statuses come back with their two bytes swapped, so 9000 reads as 0x0090. PINs are packed
    // two digits per byte with odd counts padded by F, and FF separates the old and new PINs. The
    // P2 of BC is 0x17 shifted left three (0xB8) with 4 in the low bits.
    const Case cases[] = {
        {"ChangePinFourToSix", [](CosPboc2& c) { return c.changePin(0x02, "1234", "123456"); },
         "805E0102 06 1234 FF 123456"},
        {"ChangePinOddDigits", [](CosPboc2& c) { return c.changePin(0x00, "12345", "9"); },
         "805E0100 05 12345F FF 9F"},
        {"UpdateCappDataCache",
         [](CosPboc2& c) { return c.updateCappDataCache(0x17, 0x01, 0x0C, hexBytes("A1A2A3"), nullptr); },
         "80DC01BC 03 A1A2A3"},
    };
    // Each case starts from an empty log and one queued 9000, so sent(0) is that command's only
    // frame.
    for (const auto& c : cases) {
        reader->sent.clear();
        reader->reply("9000");
        EXPECT_EQ(c.run(cos), 0x0090) << c.name;
        EXPECT_EQ(sent(0), hex(hexBytes(c.sent))) << c.name;
    }
}

TEST_F(CosPboc2Test, BalanceAndProofAreReadOnlyFromACompleteAnswer) {
    std::uint32_t money = 7;
    reader->reply("000003E8 9000");
    EXPECT_EQ(cos.getBalance(2, money), 0x0090);
    // Le 04 asks for four bytes, and 000003E8 is read most significant first as 1000.
    EXPECT_EQ(sent(0), "805C000204");
    EXPECT_EQ(money, 1000u);
    reader->reply("0003E8 9000");
    EXPECT_EQ(cos.getBalance(1, money), 0x0090);
    // A three-byte answer sets the balance to 0 rather than leaving the old 7.
    EXPECT_EQ(money, 0u) << "three bytes are no balance";

    std::uint32_t mac = 1, tac = 1;
    reader->sent.clear();
    reader->reply("01020304 A1A2A3A4 9000");
    EXPECT_EQ(cos.getTransactionProve(6, 0x0102, mac, tac), 0x0090);
    // P2 carries the first argument 6, Lc 02 the two-byte counter 0102, and Le 08 the MAC and TAC.
    EXPECT_EQ(sent(0),
              "805A0006020102"
              "08");
    // Both four-byte values are read least significant first: 01 02 03 04 gives 0x04030201.
    EXPECT_EQ(mac, 0x04030201u);
    EXPECT_EQ(tac, 0xA4A3A2A1u);
    reader->reply("9406");
    // The failing status 9406 comes back as 0x0694 and zeroes both outputs.
    EXPECT_EQ(cos.getTransactionProve(6, 0x0103, mac, tac), 0x0694);
    EXPECT_EQ(mac, 0u);
    EXPECT_EQ(tac, 0u);
}

TEST_F(CosPboc2Test, KeyedCommandsCarryTheirMacs) {
    const Bytes challenge = hexBytes("1122334455667788");
    const Bytes pin = hexBytes("123456");
    // RELOAD PIN: the TAC-form MAC of the packed PIN, no challenge.
    reader->reply("9000");
    // Lc 07 is the three packed PIN bytes plus the four-byte MAC.
    EXPECT_EQ(cos.reloadPin(0x01, key, "123456"), 0x0090);
    EXPECT_EQ(sent(0),
              hex(concat({hexBytes("805E0001 07"), pin, first4(ref::mac(tacKeyOf(kMasterKey), {}, pin))})));

    struct Case {
        const char* name;
        std::function<std::uint16_t(CosPboc2&, const _KeyData&)> run;
        const char* header;  // with the MAC counted in Lc
    };
    // Each keyed command first fetches an eight-byte challenge with 0084000008. It then sends its
    // header with CLA 84 and the first four bytes of the master-key MAC over that header, with the
    // challenge.
    const Case cases[] = {
        {"ApplicationUnblock", [](CosPboc2& c, const _KeyData& k) { return c.unblockApplication(k); },
         "84180000 04"},
        {"ApplicationBlockForGood",
         [](CosPboc2& c, const _KeyData& k) { return c.blockApplication(k, true); }, "841E0001 04"},
        {"ApplicationBlock", [](CosPboc2& c, const _KeyData& k) { return c.blockApplication(k, false); },
         "841E0000 04"},
        {"CardBlock", [](CosPboc2& c, const _KeyData& k) { return c.blockCard(k); }, "84160000 04"},
    };
    for (const auto& c : cases) {
        reader->sent.clear();
        // The challenge answer is queued ahead of the command's own 9000.
        reader->reply(hex(challenge) + "9000");
        reader->reply("9000");
        EXPECT_EQ(c.run(cos, key), 0x0090) << c.name;
        EXPECT_EQ(sent(0), "0084000008") << c.name;
        const Bytes header = hexBytes(c.header);
        EXPECT_EQ(sent(1), hex(concat({header, first4(ref::mac(kMasterKey, challenge, header))}))) << c.name;
    }

    // PIN UNBLOCK: Lc and the PIN enciphered, then the MAC.
    reader->sent.clear();
    reader->reply(hex(challenge) + "9000");
    reader->reply("9000");
    EXPECT_EQ(cos.unblockPin(0x01, key, "123456"), 0x0090);
    // The PIN length 03 and the packed PIN are padded and enciphered in triple DES ECB. Lc counts
    // the cryptogram and the four MAC bytes, and the MAC covers the header and cryptogram.
    const Bytes cryptogram = ref::ecb("DES-EDE-ECB", kMasterKey, ref::pad(concat({{0x03}, pin})));
    const Bytes header = concat({hexBytes("84240100"), {static_cast<std::uint8_t>(cryptogram.size() + 4)}});
    const Bytes macInput = concat({header, cryptogram});
    EXPECT_EQ(sent(1), hex(concat({macInput, first4(ref::mac(kMasterKey, challenge, macInput))})));
}

TEST_F(CosPboc2Test, RefusedBeforeAnyTraffic) {
    struct Case {
        const char* name;
        std::function<std::uint16_t(CosPboc2&)> run;
    };
    const _KeyData k = key;
    // These cases are refused by checks alone: a letter or 13 digits in a PIN, a cache of 253 or
    // 300 bytes, SFI 32, which no longer fits the shift into P2, and a counter of 0x10102, past
    // two bytes.
    const Case cases[] = {
        {"PinWithALetter", [](CosPboc2& c) { return c.changePin(0, "12a4", "1234"); }},
        {"PinOf13Digits", [](CosPboc2& c) { return c.changePin(0, "1234", "1234567890123"); }},
        {"ReloadPinNotDigits", [&](CosPboc2& c) { return c.reloadPin(0, k, "12 34"); }},
        {"UnblockPinNotDigits", [&](CosPboc2& c) { return c.unblockPin(0, k, "x"); }},
        {"CacheOf300Bytes",
         [](CosPboc2& c) { return c.updateCappDataCache(1, 1, 0, Bytes(300, 0), nullptr); }},
        {"CacheOf253Bytes",
         [](CosPboc2& c) { return c.updateCappDataCache(1, 1, 0, Bytes(253, 0), nullptr); }},
        {"CacheSfi32", [](CosPboc2& c) { return c.updateCappDataCache(32, 1, 0, {}, nullptr); }},
        {"ProofCounterPastTwoBytes",
         [](CosPboc2& c) {
             std::uint32_t mac = 0, tac = 0;
             return c.getTransactionProve(6, 0x10102, mac, tac);
         }},
    };
    for (const auto& c : cases) {
        reader->sent.clear();
        // 0x866A, the swapped 6A86, is returned in place of any exchange.
        EXPECT_EQ(c.run(cos), 0x866A) << c.name;
        EXPECT_TRUE(reader->sent.empty()) << c.name;
    }
}

TEST_F(CosPboc2Test, TypesOutsideTheTableAndBadRecordsSendNothing) {
    // Types 0, 8, 11 and 0x102 are refused by both initialize and commit; tmpAlg is set to 2 so
    // commit is refused for the type alone.
    for (const std::uint32_t type : {0u, 8u, 11u, 0x102u}) {
        OrderRecord record = order(100);
        EXPECT_EQ(cos.initialize(type, 1, key, nullptr, record), 0x866A) << type;
        record.tmpAlg = 2;
        EXPECT_EQ(cos.commit(record), 0x866A) << type;
    }
    // 0x1000000 is one past the largest three-byte value.
    OrderRecord limit = order(0x1000000);
    EXPECT_EQ(cos.initialize(7, 1, key, nullptr, limit), 0x866A) << "a limit past three bytes";
    OrderRecord load = order(100);
    load.type = 2;
    load.tmpAlg = 1;
    EXPECT_EQ(cos.commit(load), 0x866A) << "tmpAlg 1";
    load.tmpAlg = 2;
    load.tmpKeyLen = 0;
    EXPECT_EQ(cos.commit(load), 0x866A) << "no session key";
    // None of these calls reached the reader.
    EXPECT_TRUE(reader->sent.empty());
}
