// Both steps of each e-purse transaction against a scripted card whose MAC1 and expected MACs and
// TACs this test computes itself from the keys.

#include "cos_pboc2_fixture.hpp"

namespace {

// A card in the middle of step one: its counter and random, and the session key it derives.
struct CardSide {
    // Each field is big-endian, as the card sends it. The tests splice them into the INITIALIZE
    // answer as balance, counter, limit (purchase and limit update only), key version and
    // algorithm, random, then MAC1 where the card gives one.
    Bytes balance = hexBytes("000003E8");  // 1000
    Bytes counter = hexBytes("0005");
    Bytes random = hexBytes("A1B2C3D4");
    Bytes limit = hexBytes("0001F4");  // 500
    // The first byte comes back as record.keyVer (1) and the second as record.keyFlag (2).
    Bytes keyVerAlg = hexBytes("0102");

    // Triple-DES ECB under the master key over random, counter and 8000. That is 4 + 2 + 2 = 8
    // bytes, so one block goes in and one 8-byte key comes out. Load, unload and limit update use
    // this key.
    Bytes onlineSessionKey(const Bytes& master) const {
        return ref::ecb("DES-EDE-ECB", master, concat({random, counter, hexBytes("8000")}));
    }
    // Here the last two bytes are a big-endian sequence number in place of 8000. The purchase test
    // passes 6, which is the counter 0005 plus one.
    Bytes offlineSessionKey(const Bytes& master, std::uint16_t seq) const {
        return ref::ecb("DES-EDE-ECB", master,
                        concat({random, counter, {Bytes{std::uint8_t(seq >> 8), std::uint8_t(seq)}}}));
    }
};

// Writes the low `bytes` bytes of value, most significant first: be(100, 4) is 00000064 and
// be(800, 3) is 000320. Higher bytes are dropped.
Bytes be(std::uint32_t value, int bytes) {
    Bytes out;
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
    return out;
}

TEST_F(CosPboc2Test, LoadStepOneChecksMac1AndPrecomputesTheTac) {
    const CardSide side;
    const Bytes sk = side.onlineSessionKey(kMasterKey);
    // MAC1 is the first four bytes of ref::mac under the session key, with an empty IV, over old
    // balance, amount 100, type 02 and terminal number.
    const Bytes mac1 = first4(ref::mac(sk, {}, concat({side.balance, be(100, 4), {0x02}, kNumber})));
    reader->reply(hex(concat({side.balance, side.counter, side.keyVerAlg, side.random, mac1})) + "9000");

    OrderRecord record = order(100);
    // Status words come back with their bytes swapped: the card's 9000 reads as 0x0090.
    EXPECT_EQ(cos.initialize(2, 0x01, key, &keyTac, record), 0x0090);
    // Lc 0B is key index (1) + amount (4) + terminal number (6). Le 10 asks for the 16-byte answer
    // scripted above.
    EXPECT_EQ(sent(0),
              "80500002"
              "0B"
              "01"
              "00000064"
              "112233445566"
              "10");
    EXPECT_EQ(record.type, 2);
    EXPECT_EQ(record.oldBalance, 1000u);
    // 1000 + 100.
    EXPECT_EQ(record.newBalance, 1100);
    // The counter 0005 plus one.
    EXPECT_EQ(record.seq, 6);
    EXPECT_EQ(record.keyVer, 1);
    EXPECT_EQ(record.keyFlag, 2);
    EXPECT_EQ(record.tmpAlg, 2);
    EXPECT_EQ(hex(Bytes(record.tmpKey.begin(), record.tmpKey.begin() + record.tmpKeyLen)), hex(sk));
    // Load step one precomputes a TAC but no MAC.
    EXPECT_EQ(record.mac, 0u);
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    EXPECT_EQ(record.bcdTime, bcd);
    const Bytes tacInput =
        concat({be(1100, 4), side.counter, be(100, 4), {0x02}, kNumber, Bytes(bcd.begin(), bcd.end())});
    // macValue reads the four bytes least significant first, which is how the record holds the
    // word. The TAC key is single DES, made as the XOR of the two halves of kTacKey.
    EXPECT_EQ(record.tac, macValue(first4(ref::mac(tacKeyOf(kTacKey), {}, tacInput))));

    // The same answer with another MAC1: the key was not the card's.
    Bytes wrong = mac1;
    // One bit flipped in MAC1 is enough for the check to fail with 0x8869.
    wrong[3] ^= 0x01;
    reader->reply(hex(concat({side.balance, side.counter, side.keyVerAlg, side.random, wrong})) + "9000");
    OrderRecord again = order(100);
    EXPECT_EQ(cos.initialize(2, 0x01, key, nullptr, again), 0x8869);
    EXPECT_EQ(again.tac, 0u) << "no TAC key, no TAC";
}

TEST_F(CosPboc2Test, UnloadStepOnePrecomputesTheCardsMacNotATac) {
    const CardSide side;
    const Bytes sk = side.onlineSessionKey(kMasterKey);
    const Bytes mac1 = first4(ref::mac(sk, {}, concat({side.balance, be(250, 4), {0x03}, kNumber})));
    reader->reply(hex(concat({side.balance, side.counter, side.keyVerAlg, side.random, mac1})) + "9000");
    OrderRecord record = order(250);
    // Key index 0x02 shows up as the first data byte of the command.
    EXPECT_EQ(cos.initialize(3, 0x02, key, &keyTac, record), 0x0090);
    EXPECT_EQ(sent(0),
              "80500501"
              "0B"
              "02"
              "000000FA"
              "112233445566"
              "10");
    // 1000 - 250.
    EXPECT_EQ(record.newBalance, 750);
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    const Bytes proof =
        concat({be(750, 4), side.counter, be(250, 4), {0x03}, kNumber, Bytes(bcd.begin(), bcd.end())});
    // The unload MAC is taken under the session key, not the TAC key. It covers new balance,
    // counter, amount, type 03, terminal number and time.
    EXPECT_EQ(record.mac, macValue(first4(ref::mac(sk, {}, proof))));
    EXPECT_EQ(record.tac, 0u);
}

// A load answer carries 16 bytes, a purchase answer 15 and a limit-update answer 19. Each case
// answers a byte short or long, or refuses with 9401, which comes back byte-swapped as 0x0194.
TEST_F(CosPboc2Test, StepOneAnswersOfAnotherLengthOrStatus) {
    struct Case {
        const char* name;
        std::uint32_t type;
        const char* answer;
        std::uint16_t status;
    };
    const Case cases[] = {
        {"LoadOf15Bytes", 2, "000003E8 0005 0102 A1B2C3D4 000000 9000", 0x0062},
        {"LoadOf17Bytes", 1, "000003E8 0005 0102 A1B2C3D4 0000000000 9000", 0x0062},
        {"PurchaseOf16Bytes", 6, "000003E8 0005 0001F4 0102 A1B2C3D4 00 9000", 0x0062},
        {"LimitOf15Bytes", 7, "000003E8 0005 0001F4 0102 A1B2C3D4 9000", 0x0062},
        {"Refused", 5, "9401", 0x0194},
    };
    for (const auto& c : cases) {
        // Cleared per case so the count covers only this case's commands.
        reader->sent.clear();
        reader->reply(c.answer);
        OrderRecord record = order(100);
        EXPECT_EQ(cos.initialize(c.type, 1, key, nullptr, record), c.status) << c.name;
        EXPECT_EQ(reader->sent.size(), 1u) << c.name << ": nothing after the INITIALIZE";
    }
}

TEST_F(CosPboc2Test, PurchaseStepOneDerivesTheKeyFromTheNextCounter) {
    const CardSide side;
    // No MAC1 here. The purchase answer is balance, counter, limit, key version and algorithm,
    // random: 15 bytes, matching Le 0F.
    reader->reply(hex(concat({side.balance, side.counter, side.limit, side.keyVerAlg, side.random})) +
                  "9000");
    OrderRecord record = order(300);
    EXPECT_EQ(cos.initialize(6, 0x03, key, &keyTac, record), 0x0090);
    EXPECT_EQ(sent(0),
              "80500102"
              "0B"
              "03"
              "0000012C"
              "112233445566"
              "0F");
    // 1000 - 300.
    EXPECT_EQ(record.newBalance, 700);
    EXPECT_EQ(record.limit, 500u);
    EXPECT_EQ(record.seq, 6);
    // The purchase key is the offline one with seq 6, not the online one.
    const Bytes sk = side.offlineSessionKey(kMasterKey, 6);
    EXPECT_EQ(hex(Bytes(record.tmpKey.begin(), record.tmpKey.begin() + 8)), hex(sk));
    // The purchase MAC covers the amount alone.
    EXPECT_EQ(record.mac, macValue(first4(ref::mac(sk, {}, be(300, 4)))));
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    // The purchase TAC input differs in order from load: amount, type 06, terminal number, the
    // sequence as four bytes, then time.
    const Bytes tacInput = concat({be(300, 4), {0x06}, kNumber, be(6, 4), Bytes(bcd.begin(), bcd.end())});
    EXPECT_EQ(record.tac, macValue(first4(ref::mac(tacKeyOf(kTacKey), {}, tacInput))));
}

TEST_F(CosPboc2Test, LimitUpdateStepOne) {
    const CardSide side;
    const Bytes sk = side.onlineSessionKey(kMasterKey);
    // MAC1 for a limit update covers the balance and the old limit rather than an amount.
    const Bytes mac1 = first4(ref::mac(sk, {}, concat({side.balance, side.limit, {0x07}, kNumber})));
    reader->reply(hex(concat({side.balance, side.counter, side.limit, side.keyVerAlg, side.random, mac1})) +
                  "9000");
    OrderRecord record = order(800);
    EXPECT_EQ(cos.initialize(7, 0x01, key, &keyTac, record), 0x0090);
    // Lc 07 is key index and terminal number only. Le 13 asks for 19 bytes.
    EXPECT_EQ(sent(0),
              "80500401"
              "07"
              "01"
              "112233445566"
              "13");
    EXPECT_EQ(record.limit, 500u);
    // The balance moves by the limit change: 1000 + (800 - 500) = 1300.
    EXPECT_EQ(record.newBalance, 1300);
    EXPECT_EQ(record.mac, 0u);
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    const Bytes tacInput =
        concat({be(1300, 4), side.counter, be(800, 3), {0x07}, kNumber, Bytes(bcd.begin(), bcd.end())});
    // The new limit goes into the TAC as three bytes.
    EXPECT_EQ(record.tac, macValue(first4(ref::mac(tacKeyOf(kTacKey), {}, tacInput))));
}

// Step two works from the record alone. Each command is the head, then date and time, then a MAC
// under the stored session key over the case's input plus date and time, then Le set to the answer
// length.
TEST_F(CosPboc2Test, StepTwoCommandsAndWhatIsKept) {
    const Bytes sk = hexBytes("0123456789ABCDEF");
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    const Bytes dateTime(bcd.begin(), bcd.end());
    struct Case {
        const char* name;
        std::uint8_t type;
        const char* head;    // CLA INS P1 P2 Lc, then seq or limit where sent
        Bytes macInput;      // before date and time
        const char* answer;  // response data
        // Expected commitTac and commitMac, read from the answer least significant byte first. A
        // purchase answer is the TAC followed by the MAC.
        std::uint32_t tac, mac;
    };
    const Case cases[] = {
        {"LoadEp", 2, "80520000 0B", concat({be(100, 4), {0x02}, kNumber}), "A1A2A3A4", 0xA4A3A2A1, 0},
        {"Unload", 3, "80540300 0B", concat({be(100, 4), {0x03}, kNumber}), "B1B2B3B4", 0, 0xB4B3B2B1},
        {"Purchase", 6, "80540100 0F 00000009", concat({be(100, 4), {0x06}, kNumber}), "A1A2A3A4B1B2B3B4",
         0xA4A3A2A1, 0xB4B3B2B1},
        {"CompoundPurchase", 10, "80540100 0F 00000009", concat({be(100, 4), {0x0A}, kNumber}),
         "A1A2A3A4B1B2B3B4", 0xA4A3A2A1, 0xB4B3B2B1},
        {"Limit", 7, "80580000 0E 000064", concat({be(100, 3), {0x07}, kNumber}), "C1C2C3C4", 0xC4C3C2C1, 0},
    };
    for (const auto& c : cases) {
        reader->sent.clear();
        OrderRecord record = order(100);
        record.type = c.type;
        // Purchase heads carry this seq as 00000009 after Lc. The limit head carries the amount
        // 100 as 000064 instead.
        record.seq = 9;
        record.bcdTime = bcd;
        record.tmpAlg = 2;
        record.tmpKeyLen = 8;
        std::copy(sk.begin(), sk.end(), record.tmpKey.begin());
        reader->reply(std::string(c.answer) + "9000");
        EXPECT_EQ(cos.commit(record), 0x0090) << c.name;
        const Bytes mac = first4(ref::mac(sk, {}, concat({c.macInput, dateTime})));
        // Two hex characters per byte, so the eight-byte purchase answer gives Le 08.
        const std::uint8_t le = std::string(c.answer).size() / 2;
        EXPECT_EQ(sent(0), hex(concat({hexBytes(c.head), dateTime, mac, {le}}))) << c.name;
        EXPECT_EQ(record.commitTac, c.tac) << c.name;
        EXPECT_EQ(record.commitMac, c.mac) << c.name;
    }

    // A refused or short answer keeps nothing.
    OrderRecord record = order(100);
    // Type 5 with a 9000 answer still returns 0x0090 but sets no TAC.
    record.type = 5;
    record.tmpAlg = 2;
    record.tmpKeyLen = 8;
    reader->reply("A1A2A3A4 9000");
    EXPECT_EQ(cos.commit(record), 0x0090);
    EXPECT_EQ(record.commitTac, 0u);
    reader->reply("9302");
    // A refused commit returns the card's status, byte-swapped.
    EXPECT_EQ(cos.commit(record), 0x0293);
}

}  // namespace
