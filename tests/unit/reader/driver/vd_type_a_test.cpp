// The ISO 14443-A steps of the VD driver, byte for byte, against scripted card answers: the
// program runs the cascade.

#include "crypto/std_buf.hpp"
#include "reader/driver/type_a_steps.hpp"
#include "reader/driver/vd_driver.hpp"

// The program runs each level itself. 42 and 43 are the level-one anticollision and select, and 46
// and 47 are those of later levels, carrying select code 95 or 97. Every line holds the same
// 1000000000 field after its command.
TEST(VdDriverTypeA, AnticollisionThroughEveryCascadeLevel) {
    struct Case {
        const char* name;
        const char* atqa;
        std::vector<std::pair<std::uint8_t, std::vector<Answer>>> script;
        bool ok;
        const char* uid;
        std::uint8_t sak;
        Lines sent;
    };
    // The ATQA fixes how many levels run: 0400 means one, 4400 two and 8400 three, whatever tag
    // bytes the answers carry. A leading 88 is dropped from the UID only where a further level
    // follows.
    const Case cases[] = {
        {"single size",
         "0400",
         {{0x42, {ok("0102030404")}}, {0x43, {ok("08")}}},
         true,
         "01020304",
         0x08,
         {"42 1000000000 00", "43 1000000000 01020304"}},
        {"double size",
         "4400",
         {{0x42, {ok("88041122BF")}}, {0x43, {ok("04")}}, {0x46, {ok("3344556600")}}, {0x47, {ok("08")}}},
         true,
         "04112233445566",
         0x08,
         {"42 1000000000 00", "43 1000000000 88041122", "46 1000000000 9500", "47 1000000000 9533445566"}},
        {"triple size",
         "8400",
         {{0x42, {ok("88010203")}},
          {0x43, {ok("04")}},
          {0x46, {ok("88040506"), ok("0708090A")}},
          {0x47, {ok("04"), ok("20")}}},
         true,
         "0102030405060708090A",
         0x20,
         {"42 1000000000 00", "43 1000000000 88010203", "46 1000000000 9500", "47 1000000000 9588040506",
          "46 1000000000 9700", "47 1000000000 970708090A"}},
        {"double size ends at level 2 even after a cascade tag",
         "4400",
         {{0x42, {ok("88041122")}}, {0x43, {ok("04")}}, {0x46, {ok("88445566")}}, {0x47, {ok("08")}}},
         true,
         "04112288445566",
         0x08,
         {"42 1000000000 00", "43 1000000000 88041122", "46 1000000000 9500", "47 1000000000 9588445566"}},
        {"single size keeps a leading 88",
         "0400",
         {{0x42, {ok("88041122")}}, {0x43, {ok("08")}}},
         true,
         "88041122",
         0x08,
         {"42 1000000000 00", "43 1000000000 88041122"}},
        {"a SAK reply of another length is ignored",
         "0400",
         {{0x42, {ok("01020304")}}, {0x43, {ok("0800")}}},
         true,
         "01020304",
         0x00,
         {"42 1000000000 00", "43 1000000000 01020304"}},
        {"short anticollision reply", "0400", {{0x42, {ok("010203")}}}, false, "", 0, {"42 1000000000 00"}},
        {"refused select",
         "0400",
         {{0x42, {ok("01020304")}}, {0x43, {{0x01, ""}}}},
         false,
         "",
         0,
         {"42 1000000000 00", "43 1000000000 01020304"}},
        {"level 2 fails",
         "4400",
         {{0x42, {ok("88041122")}}, {0x43, {ok("04")}}, {0x46, {ok("334455")}}},
         false,
         "",
         0x04,
         {"42 1000000000 00", "43 1000000000 88041122", "46 1000000000 9500"}},
    };
    // Five-byte anticollision answers such as 0102030404 carry a last byte that neither the select
    // nor the UID keeps. A SAK answer that is not one byte leaves sak at its initial 0. A failure
    // past level one leaves that level's SAK, 04, with an empty UID.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedVd link;
        for (const auto& [command, answers] : c.script)
            link.script(command, answers);
        Orvane::VdDriver vd(link);
        TypeACardInfo info;
        const Bytes atqa = hexBytes(c.atqa);
        // The ATQA is read low byte first: 4400 gives 0x0044.
        info.atqa = static_cast<std::uint16_t>(atqa[0] | atqa[1] << 8);
        EXPECT_EQ(vd.anticollision(info), c.ok);
        EXPECT_EQ(link.sent, c.sent);
        EXPECT_EQ(info.sak, c.sak);
        EXPECT_EQ(uidOf(info), hexBytes(c.uid));
    }
}

// request sends 01 when asked to wake and 00 otherwise. A one-byte answer and a refused answer
// both give nullopt.
TEST(VdDriverTypeA, RequestHaltRatsAndDeselect) {
    ScriptedVd link;
    Orvane::VdDriver vd(link);
    link.script(0x41, {ok("4400"), ok("04"), {0x01, ""}});
    EXPECT_EQ(vd.request(true), 0x0044);
    EXPECT_EQ(vd.request(false), std::nullopt);  // an ATQA is two bytes
    EXPECT_EQ(vd.request(false), std::nullopt);
    EXPECT_EQ(link.sent, (Lines{"41 1000000000 01", "41 1000000000 00", "41 1000000000 00"}));

    link.sent.clear();
    link.script(0x45, {ok()});
    // RATS is 5A. 0578807002 is kept whole as the ATS; 0578 holds two bytes where its first
    // announces five; the third RATS has no script and fails.
    link.script(0x5A, {ok("0578807002"), ok("0578")});
    link.script(0x5C, {ok()});
    EXPECT_TRUE(vd.halt());
    TypeACardInfo info;
    typea::TypeAState state;
    Orvane::StdBuf ats;
    EXPECT_TRUE(vd.activate(info, &ats, state));
    EXPECT_TRUE(state.iso4Active);
    EXPECT_EQ(bytesOf(ats), hexBytes("0578807002"));
    ats.clear();
    EXPECT_TRUE(vd.activate(info, &ats, state));  // too short to be kept
    EXPECT_TRUE(ats.empty());
    EXPECT_FALSE(vd.activate(info, &ats, state));
    EXPECT_FALSE(state.iso4Active);
    EXPECT_TRUE(vd.deselect());
    // Halt carries 1000000000, while RATS and deselect (5C) carry 1400000000.
    EXPECT_EQ(link.sent,
              (Lines{"45 1000000000", "5A 1400000000", "5A 1400000000", "5A 1400000000", "5C 1400000000"}));
}

// No anticollision is sent here. After a wake-up, level one is selected by 43 with its four level
// bytes, and each later level by 47 with 95 or 97 and four more bytes.
TEST(VdDriverTypeA, SelectsAKnownUidLevelByLevel) {
    struct Case {
        const char* uid;
        Lines sent;
    };
    const Case cases[] = {
        {"01020304", {"41 1000000000 01", "43 1000000000 01020304"}},
        {"04112233445566", {"41 1000000000 01", "43 1000000000 88041122", "47 1000000000 9533445566"}},
        {"0102030405060708090A",
         {"41 1000000000 01", "43 1000000000 88010203", "47 1000000000 9588040506",
          "47 1000000000 970708090A"}},
    };
    for (const auto& c : cases) {
        ScriptedVd link;
        link.script(0x41, {ok("4400")});
        link.script(0x43, {ok("04")});
        // The same script serves every case; a UID with fewer levels leaves the later answers
        // unread.
        link.script(0x47, {ok("04"), ok("08")});
        Orvane::VdDriver vd(link);
        const Bytes uid = hexBytes(c.uid);
        typea::TypeAState state;
        EXPECT_TRUE(vd.selectKnown(*typea::cascadeImage(uid), false, nullptr, state)) << c.uid;
        EXPECT_EQ(link.sent, c.sent);
    }

    // Absent card: the select of level 1 is not answered.
    ScriptedVd link;
    link.script(0x41, {ok("0400"), ok("0400")});
    link.script(0x5A, {ok("0578807002")});
    link.script(0x43, {{0x01, ""}, ok("08")});
    Orvane::VdDriver vd(link);
    typea::TypeAState state;
    const Bytes uid = hexBytes("01020304");
    // The first call's level-one select is refused, so it fails with no RATS. The second is
    // answered 08 and, since activation is asked, ends with RATS and sets iso4Active.
    EXPECT_FALSE(vd.selectKnown(*typea::cascadeImage(uid), true, nullptr, state));
    EXPECT_TRUE(vd.selectKnown(*typea::cascadeImage(uid), true, nullptr, state));
    EXPECT_TRUE(state.iso4Active);
    EXPECT_EQ(link.sent.back(), "5A 1400000000");
}

TEST(VdDriverTypeA, RawExchangeFramesAndChecksTheLength) {
    ScriptedVd link;
    Orvane::VdDriver vd(link);
    Orvane::StdBuf response;
    // rawExchange puts a four-byte big-endian length before the APDU, 00000005 for five bytes. It
    // checks the answer's leading four-byte length against the bytes after it: 00000003 followed
    // by three bytes passes, and 0000000A followed by three fails.
    link.script(0x5B, {ok("00000003AABBCC"), ok("0000000AAABBCC"), ok("000000"), ok("0000000190")});
    EXPECT_TRUE(vd.rawExchange(hexBytes("0084000008"), response));
    EXPECT_EQ(bytesOf(response), hexBytes("AABBCC"));
    EXPECT_FALSE(vd.rawExchange(hexBytes("00"), response));  // announces 10 bytes, carries 3
    EXPECT_FALSE(vd.rawExchange(hexBytes("00"), response));  // no length field
    // 00000001 followed by 90 is a one-byte answer and is accepted.
    EXPECT_TRUE(vd.rawExchange(hexBytes("00"), response));
    EXPECT_EQ(bytesOf(response), hexBytes("90"));
    EXPECT_EQ(link.sent[0], "5B 1400000000 000000050084000008");

    link.sent.clear();
    // Empty and 256-byte APDUs are refused before anything is sent; 255 bytes pass with length
    // 000000FF.
    EXPECT_FALSE(vd.rawExchange({}, response));
    EXPECT_FALSE(vd.rawExchange(Bytes(256), response));
    EXPECT_TRUE(link.sent.empty());
    // The answer is 000000FF followed by 510 hex digits, which is 255 bytes.
    link.script(0x5B, {ok("0000"
                          "00FF" +
                          std::string(510, 'E'))});
    EXPECT_TRUE(vd.rawExchange(Bytes(255, 0x11), response));
    EXPECT_EQ(response.size(), 255u);
    EXPECT_EQ(link.sent[0].substr(0, 22), "5B 1400000000 000000FF");
}
