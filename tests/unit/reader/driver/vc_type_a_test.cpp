// The ISO 14443-A steps of the VC driver, byte for byte, against scripted card answers: the reader
// resolves the cascade.

#include "crypto/std_buf.hpp"
#include "reader/driver/type_a_steps.hpp"
#include "reader/driver/vc_driver.hpp"

// The VC reader reports the whole UID in one 47 answer, and the driver selects with 48 and that
// UID. UIDs of 3, 11 or 0 bytes fail before any select is sent.
TEST(VcDriverTypeA, AnticollisionReportsWholeUids) {
    struct Case {
        const char* name;
        std::vector<Answer> anticollision;
        std::vector<Answer> select;
        bool ok;
        const char* uid;
        std::uint8_t sak;
        Lines sent;
    };
    const Case cases[] = {
        {"7 bytes",
         {ok("04112233445566")},
         {ok("08")},
         true,
         "04112233445566",
         0x08,
         {"47 04", "48 04112233445566"}},
        {"10 bytes",
         {ok("0102030405060708090A")},
         {ok("20")},
         true,
         "0102030405060708090A",
         0x20,
         {"47 04", "48 0102030405060708090A"}},
        {"select refused: the UID still counts",
         {ok("01020304")},
         {{0x01, ""}},
         true,
         "01020304",
         0x77,
         {"47 04", "48 01020304"}},
        {"3 bytes: no card has so short a UID", {ok("010203")}, {}, false, "", 0x77, {"47 04"}},
        {"11 bytes", {ok("0102030405060708090A0B")}, {}, false, "", 0x77, {"47 04"}},
        {"no UID", {ok("")}, {}, false, "", 0x77, {"47 04"}},
        {"no card", {{0x01, ""}}, {}, false, "", 0x77, {"47 04"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedVc link;
        link.script(0x47, c.anticollision);
        link.script(0x48, c.select);
        Orvane::VcDriver vc(link);
        TypeACardInfo info;
        // sak starts at 0x77 to show when the driver writes it. A refused select leaves it
        // unchanged, yet the anticollision still succeeds.
        info.sak = 0x77;
        EXPECT_EQ(vc.anticollision(info), c.ok);
        EXPECT_EQ(info.sak, c.sak);
        EXPECT_EQ(link.sent, c.sent);
        if (c.ok) {
            EXPECT_EQ(uidOf(info), hexBytes(c.uid));
        }
    }
}

TEST(VcDriverTypeA, RequestActivateExchangeAndDeselect) {
    ScriptedVc link;
    Orvane::VcDriver vc(link);
    // request(false) sends 46 26 and request(true) sends 46 52. Answers are read low byte first,
    // so 4400 gives 0x0044.
    link.script(0x46, {ok("0400"), ok("4400")});
    EXPECT_EQ(vc.request(false), 0x0004);
    EXPECT_EQ(vc.request(true), 0x0044);

    // Four UID bytes, then the ATS counted by its first byte (trailing bytes are not ATS).
    link.script(0x53, {ok("887766550578807002EE"), ok("8877665503"), {0x01, ""}});
    TypeACardInfo info;
    // Seven UID bytes are set first so the test can see activate shorten the UID to four and zero
    // the fifth byte.
    info.uidLen = 7;
    info.uid = {1, 2, 3, 4, 5, 6, 7};
    typea::TypeAState state;
    Orvane::StdBuf ats;
    // The answer 887766550578807002EE yields UID 88776655 and, from length byte 05, the five ATS
    // bytes 0578807002; EE is left out.
    EXPECT_TRUE(vc.activate(info, &ats, state));
    EXPECT_TRUE(state.iso4Active);
    EXPECT_EQ(uidOf(info), hexBytes("88776655"));
    EXPECT_EQ(info.uid[4], 0);
    EXPECT_EQ(bytesOf(ats), hexBytes("0578807002"));
    // 8877665503 announces three ATS bytes but holds none, so activate succeeds and ats keeps what
    // it had.
    EXPECT_TRUE(vc.activate(info, &ats, state));  // too short for an ATS: nothing taken from it
    EXPECT_EQ(bytesOf(ats), hexBytes("0578807002"));
    // A status 01 answer fails activation and clears iso4Active.
    EXPECT_FALSE(vc.activate(info, &ats, state));
    EXPECT_FALSE(state.iso4Active);

    link.script(0x54, {ok("6A82")});
    link.script(0x6B, {ok()});
    Orvane::StdBuf response;
    // rawExchange sends the APDU after 54 and returns the answer bytes as they came.
    EXPECT_TRUE(vc.rawExchange(hexBytes("00A4040000"), response));
    EXPECT_EQ(bytesOf(response), hexBytes("6A82"));
    // deselect sends 6B and halt sends 29.
    EXPECT_TRUE(vc.deselect());
    EXPECT_TRUE(vc.halt() == false);  // nothing scripted: the reader refuses
    EXPECT_EQ(link.sent, (Lines{"46 26", "46 52", "53 52", "53 52", "53 52", "54 00A4040000", "6B", "29"}));
}

TEST(VcDriverTypeA, SelectsAKnownUid) {
    const Bytes uid = hexBytes("04112233445566");
    const auto image = *typea::cascadeImage(uid);
    struct Case {
        const char* name;
        const char* reported;
        bool ok;
        Lines sent;
    };
    // Reports equal to the whole UID, or to its first four bytes, are selected as reported. Any
    // other report, whether longer, shorter or different, leads to two more wake-ups and then a
    // select by the whole UID. Every case succeeds.
    const Case cases[] = {
        {"the whole UID", "04112233445566", true, {"46 52", "47 04", "48 04112233445566"}},
        {"its first four bytes", "04112233", true, {"46 52", "47 04", "48 04112233"}},
        // Another card wins the anticollision: the cards are woken again (the first wake-up makes
        // the ready ones fall silent) and the one asked for is selected by its whole UID.
        {"another card", "04112234445566", true, {"46 52", "47 04", "46 52", "46 52", "48 04112233445566"}},
        {"longer than asked for",
         "0411223344556677",
         true,
         {"46 52", "47 04", "46 52", "46 52", "48 04112233445566"}},
        {"too short", "041122", true, {"46 52", "47 04", "46 52", "46 52", "48 04112233445566"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedVc link;
        // The three 46 answers are a wake-up granted, one refused, and one granted again.
        link.script(0x46, {ok("4400"), {0x01, ""}, ok("4400")});
        link.script(0x47, {ok(c.reported)});
        link.script(0x48, {ok("08")});
        Orvane::VcDriver vc(link);
        typea::TypeAState state;
        EXPECT_EQ(vc.selectKnown(image, false, nullptr, state), c.ok);
        EXPECT_EQ(link.sent, c.sent);
    }

    // Activation: the level-1 bytes must match, else the card is released.
    ScriptedVc link;
    // With activation asked, only 53 52 is sent. 880411220578807002 matches level one, so its ATS
    // is kept. 0A0B0C0D does not match, so the card is deselected with 6B and cl1Uid keeps the
    // bytes that came back.
    link.script(0x53, {ok("880411220578807002"), ok("0A0B0C0D0578807002")});
    link.script(0x6B, {ok()});
    Orvane::VcDriver vc(link);
    typea::TypeAState state;
    Orvane::StdBuf ats;
    EXPECT_TRUE(vc.selectKnown(image, true, &ats, state));
    EXPECT_TRUE(state.iso4Active);
    EXPECT_EQ(bytesOf(ats), hexBytes("0578807002"));
    EXPECT_FALSE(vc.selectKnown(image, true, &ats, state));
    EXPECT_FALSE(state.iso4Active);
    EXPECT_EQ(Bytes(state.cl1Uid.begin(), state.cl1Uid.end()), hexBytes("0A0B0C0D"));
    EXPECT_EQ(link.sent, (Lines{"53 52", "53 52", "6B"}));
}
