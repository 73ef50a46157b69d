// transceive byte for byte against a scripted card: the response MAC check and decryption, and
// answers that are short, wrong or missing.

#include "secure_messaging_fixture.hpp"

TEST_F(CpuSecureMessaging, TheFirstPlainByteCutsTheResponseWhenItFits) {
    struct Case {
        const char* plain;
        const char* kept;
    };
    const Case cases[] = {
        {"03AABBCC 80000000", "AABBCC"},
        {"00112233 44556677", ""},
        {"07112233 44556677", "11223344556677"},
        {"08112233 44556677", "08112233 44556677"},  // a length that does not fit keeps the block
        {"FF112233 44556677", "FF112233 44556677"},
        {"0F112233 44556677 8899AABB CCDDEEFF", "112233 44556677 8899AABB CCDDEEFF"},
    };
    const _KeyData key = smKey(true, false);
    for (const auto& c : cases) {
        reader->replies.emplace_back(cat(encrypt(hexBytes(c.plain)), hexBytes("9000")));
        EXPECT_EQ(send("00B09500 00", 1, &key), 0x0090) << c.plain;
        EXPECT_EQ(response(), hexBytes(c.kept)) << c.plain;
    }
}

TEST_F(CpuSecureMessaging, ShortOrFailedAnswersAreTakenAsTheyAre) {
    struct Case {
        const char* reply;
        std::uint16_t sw;
        const char* kept;
    };
    const Case cases[] = {
        {"01020304 9000", 0x0090, "01020304"},  // 4 bytes cannot hold data and a MAC
        {"0102030405060708 090A0B0C 6A82", 0x826A, "0102030405060708090A0B0C"},  // not 9000: no checks
        {"9000", 0x0090, ""},
        {"61", 0x0000, ""},
        {"", 0x0000, ""},
    };
    const _KeyData key = smKey(true, true);
    for (const auto& c : cases) {
        reader->reply(kChallengeReply);
        reader->reply(c.reply);
        EXPECT_EQ(send("00B09500 08", 1, &key), c.sw) << c.reply;
        EXPECT_EQ(response(), hexBytes(c.kept)) << c.reply;
    }
}

TEST_F(CpuSecureMessaging, ResponseMacMismatchDropsTheMacAndSkipsDecryption) {
    for (const bool enc : {false, true}) {
        const _KeyData key = smKey(enc, true);
        reader->reply(kChallengeReply);
        reader->reply("1122334455667788 DEADBEEF 9000");
        EXPECT_EQ(send("00B09500 08", 1, &key), 0x8162) << enc;
        EXPECT_EQ(response(), hexBytes("1122334455667788")) << enc;
    }
}
