// The ISO 14443-A steps of the VA driver, byte for byte, against scripted card answers: four UID
// bytes, no ISO 14443-4.

#include "crypto/std_buf.hpp"
#include "reader/driver/type_a_steps.hpp"
#include "reader/driver/va_driver.hpp"

TEST(VaDriverTypeA, RequestAnticollisionAndHalt) {
    ScriptedVa link;
    Orvane::VaDriver va(link, Orvane::VaFirmware::hid);
    link.script(0x12, {ok("0400"), ok("0400")});
    // The first anticollision answer has five bytes, and its first four become the UID. The second
    // has three, so the second anticollision fails and no select follows it.
    link.script(0x13, {ok("0102030404"), ok("010203")});
    link.script(0x14, {ok("0800")});
    link.script(0x11, {ok()});
    // Answer bytes 04 00 become the ATQA low byte first: 0x0004.
    EXPECT_EQ(va.request(true), 0x0004);
    TypeACardInfo info;
    EXPECT_TRUE(va.anticollision(info));
    EXPECT_EQ(uidOf(info), hexBytes("01020304"));
    EXPECT_EQ(info.sak, 0x08);
    EXPECT_TRUE(va.halt());
    EXPECT_EQ(va.request(false), 0x0004);
    TypeACardInfo second;
    EXPECT_FALSE(va.anticollision(second));
    EXPECT_EQ(link.sent, (Lines{"2D", "12", "13", "14", "11", "12", "13"}));
}

TEST(VaDriverTypeA, SelectsTheKnownCardOnlyIfItAnswers) {
    const Bytes uid = hexBytes("04112233445566");
    const auto image = *typea::cascadeImage(uid);
    {
        ScriptedVa link;
        link.script(0x12, {ok("4400")});
        link.script(0x13, {ok("88041122BF")});
        link.script(0x14, {ok("0400")});
        Orvane::VaDriver va(link, Orvane::VaFirmware::hid);
        typea::TypeAState state;
        // Level one answers 88041122 as expected, so one select is enough and nothing is halted;
        // cl1Uid keeps those bytes.
        EXPECT_TRUE(va.selectKnown(image, false, nullptr, state));
        EXPECT_EQ(link.sent, (Lines{"2D", "12", "13", "14"}));
        EXPECT_EQ(Bytes(state.cl1Uid.begin(), state.cl1Uid.end()), hexBytes("88041122"));
    }
    {
        ScriptedVa link;
        link.script(0x12, {ok("0400")});
        link.script(0x13, {ok("0A0B0C0D")});
        link.script(0x14, {ok("0800")});
        link.script(0x11, {ok()});
        Orvane::VaDriver va(link, Orvane::VaFirmware::hid);
        typea::TypeAState state;
        // Another card answers: it is selected and halted, and the next request finds nobody.
        EXPECT_FALSE(va.selectKnown(image, false, nullptr, state));
        EXPECT_EQ(link.sent, (Lines{"2D", "12", "13", "14", "11", "12"}));
        // This call meets a used-up script and fails without sending a single further line.
        EXPECT_FALSE(va.selectKnown(image, true, nullptr, state));
        EXPECT_EQ(link.sent.size(), 6u);
    }
    {
        // Two other cards answer before the one asked for; one that ignores its halt ends the walk.
        ScriptedVa link;
        link.script(0x12, std::vector<Answer>(10, ok("0400")));
        link.script(0x13, {ok("0A0B0C0D"), ok("0E0F1011"), ok("88041122BF"), ok("0A0B0C0D"), ok("0A0B0C0D")});
        link.script(0x14, std::vector<Answer>(10, ok("0800")));
        link.script(0x11, std::vector<Answer>(10, ok()));
        Orvane::VaDriver va(link, Orvane::VaFirmware::hid);
        typea::TypeAState state;
        // Two other cards are selected and halted in turn. The third anticollision brings the
        // known level one, which ends the walk after twelve lines.
        EXPECT_TRUE(va.selectKnown(image, false, nullptr, state));
        EXPECT_EQ(link.sent, (Lines{"2D", "12", "13", "14", "11", "12", "13", "14", "11", "12", "13", "14"}));
        EXPECT_EQ(Bytes(state.cl1Uid.begin(), state.cl1Uid.end()), hexBytes("88041122"));
        link.sent.clear();
        // On the next walk 0A0B0C0D is halted and then reported again. The driver stops at that
        // repeat without selecting it.
        EXPECT_FALSE(va.selectKnown(image, false, nullptr, state));
        EXPECT_EQ(link.sent, (Lines{"2D", "12", "13", "14", "11", "12", "13"}));
    }
}

TEST(VaDriverTypeA, ReactivatesOnlyTheSameCard) {
    ScriptedVa link;
    link.script(0x12, {ok("0400"), ok("0400"), {0x01, ""}});
    link.script(0x13, {ok("01020304"), ok("0A0B0C0D")});
    link.script(0x14, {ok("0800"), ok("0800")});
    link.script(0x11, {ok()});
    Orvane::VaDriver va(link, Orvane::VaFirmware::hid);
    const std::array<std::uint8_t, 4> cl1{1, 2, 3, 4};
    // reactivate succeeds only when the answering card's level-one bytes equal cl1, and it sends
    // no 2D line.
    EXPECT_TRUE(va.reactivate(cl1));
    EXPECT_FALSE(va.reactivate(cl1));  // another card, then nobody
    // The other card is halted before the third request, and that request's status 01 ends the
    // attempt.
    EXPECT_EQ(link.sent, (Lines{"12", "13", "14", "12", "13", "14", "11", "12"}));
}
