// transceive byte for byte against a scripted card: the command layouts of the three cases and what
// encryption and the command MAC do to them.

#include "secure_messaging_fixture.hpp"

// Each case runs twice, once with no key and once with a key that has neither encryption nor MAC,
// and both runs must put out the same single frame: only the header, Lc, data and (in case 2) Le,
// never the EE bytes after them. The reply's status 90 00 comes back as 0x0090, and its data 6162
// becomes the response.
TEST_F(CpuSecureMessaging, PlainCommandsGoOutAsLaidOut) {
    struct Case {
        const char* name;
        const char* io;  // bytes past the command are left-overs that must not go out
        std::uint8_t apduCase;
        const char* sent;
    };
    const Case cases[] = {
        {"CaseZeroWithoutData", "80CA0000 00 EEEEEE", 0, "80CA000000"},
        {"CaseZeroWithData", "00D60000 03 010203 EEEE", 0, "00D6000003010203"},
        {"CaseOne", "00840000 08 EEEE", 1, "0084000008"},
        {"CaseTwo", "00A40400 02 3F00 10 EE", 2, "00A40400023F0010"},
    };
    const _KeyData noSecureMessaging = smKey(false, false);
    for (const auto& c : cases) {
        for (const _KeyData* key : {static_cast<const _KeyData*>(nullptr), &noSecureMessaging}) {
            // Cleared for every run so that sent[0] is this run's only frame.
            reader->sent.clear();
            reader->reply("6162 9000");
            EXPECT_EQ(send(c.io, c.apduCase, key), 0x0090) << c.name;
            ASSERT_EQ(reader->sent.size(), 1u) << c.name;
            EXPECT_EQ(reader->sent[0], hexBytes(c.sent)) << c.name;
            EXPECT_EQ(response(), hexBytes("6162")) << c.name;
        }
    }
}

// With MAC on, the card object first sends GET CHALLENGE (0084000008), and the 8 bytes of
// kChallengeReply become the IV that macOf also uses. The second reply answers the command itself,
// so exactly two frames go out.
TEST_F(CpuSecureMessaging, MacOnlyCaseOneCarriesTheMacBeforeLe) {
    const _KeyData key = smKey(false, true);
    reader->reply(kChallengeReply);
    reader->reply("9000");
    EXPECT_EQ(send("00B09500 10", 1, &key), 0x0090);
    ASSERT_EQ(reader->sent.size(), 2u);
    EXPECT_EQ(reader->sent[0], hexBytes("0084000008"));
    // CLA gains 04, byte 4 becomes 4 (the MAC) and the MAC covers it; Le follows the MAC.
    EXPECT_EQ(reader->sent[1],
              cat(cat(hexBytes("04B0950004"), macOf(hexBytes("04B0950004"))), hexBytes("10")));
}

// Cases 0 and 2 get the same header and MAC: Lc 03 becomes 07, which is 3 data bytes plus the
// 4-byte MAC. Only case 2 reads the trailing 20 as Le and appends it after the MAC.
TEST_F(CpuSecureMessaging, MacOnlyWithDataCountsTheMacInLc) {
    const _KeyData key = smKey(false, true);
    for (const std::uint8_t apduCase : {0, 2}) {
        reader->sent.clear();
        reader->reply(kChallengeReply);
        reader->reply("9000");
        EXPECT_EQ(send("00DC010C 03 AABBCC 20", apduCase, &key), 0x0090);
        ASSERT_EQ(reader->sent.size(), 2u);
        const Bytes header = hexBytes("04DC010C 07 AABBCC");
        Bytes expected = cat(header, macOf(header));
        if (apduCase == 2) expected.push_back(0x20);
        EXPECT_EQ(reader->sent[1], expected) << int(apduCase);
    }
}

TEST_F(CpuSecureMessaging, EncryptionPadsLcAndDataToWholeBlocks) {
    struct Case {
        std::size_t dataBytes, cipherBytes;
    };
    // Lc + data + 80 rounded up to 8; Lc + data already a multiple of 8 gets a whole block.
    const Case cases[] = {{0, 8}, {6, 8}, {7, 16}, {15, 24}};
    const _KeyData key = smKey(true, false);
    for (const auto& c : cases) {
        reader->sent.clear();
        reader->reply("9000");
        Bytes data(c.dataBytes);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(0xA0 + i);
        // Lc is the data length. Because only encryption is on, no challenge is fetched, and one
        // reply is enough.
        put(cat(hexBytes("00D68100"), cat({static_cast<std::uint8_t>(c.dataBytes)}, data)));
        EXPECT_EQ(card.transceive(&key, 0), 0x0090);
        ASSERT_EQ(reader->sent.size(), 1u);
        const Bytes& sent = reader->sent[0];
        // For example, 6 data bytes give Lc plus data = 7 bytes, and 80 brings this to 8, one
        // block. 7 data bytes give 8, already whole, so the 80 starts a second block and the
        // result is 16.
        ASSERT_EQ(sent.size(), 5 + c.cipherBytes) << c.dataBytes;
        EXPECT_EQ(first(sent, 5), cat(hexBytes("04D68100"), {static_cast<std::uint8_t>(c.cipherBytes)}));
        // The reference decryption must give back the Lc byte and the data, padded the same way
        // the reference pads them.
        const Bytes plain = decrypt(Bytes(sent.begin() + 5, sent.end()));
        EXPECT_EQ(plain, ref::pad(cat({static_cast<std::uint8_t>(c.dataBytes)}, data))) << c.dataBytes;
    }
}

// The plain Lc and data (05 0102030405) pad to one 8-byte block, so Lc goes out as 0C: 8 bytes of
// ciphertext plus 4 bytes of MAC. The answer is laid out as ciphertext, then its MAC under the
// same challenge, then 9000. Deciphering it and cutting it at its length byte 03 must leave
// AABBCC.
TEST_F(CpuSecureMessaging, FullSecureMessagingRoundTrip) {
    const _KeyData key = smKey(true, true);
    const Bytes cipher = encrypt(ref::pad(hexBytes("05 0102030405")));
    ASSERT_EQ(cipher.size(), 8u);
    const Bytes answer = encrypt(ref::pad(hexBytes("03 AABBCC")));
    reader->reply(kChallengeReply);
    reader->replies.emplace_back(cat(cat(answer, macOf(answer)), hexBytes("9000")));

    EXPECT_EQ(send("00D68100 05 0102030405 20", 2, &key), 0x0090);
    ASSERT_EQ(reader->sent.size(), 2u);
    const Bytes macced = cat(hexBytes("04D68100 0C"), cipher);
    EXPECT_EQ(reader->sent[1], cat(cat(macced, macOf(macced)), hexBytes("20")));
    EXPECT_EQ(response(), hexBytes("AABBCC"));
}
