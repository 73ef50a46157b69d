// The FM COS handler without a card: common checks, required fields (the five of "attr"), and the
// answers that come before any card traffic.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/handler_fixture.hpp"

using nlohmann::json;

namespace {

using FmCosHandler = HandlerFixture<&RfWork::workCosFm2>;

// Fields every 904 case shares. The cases append "attr", "key" and "safe" to it, so a row that
// leaves one of them out shows which of these the handler requires.
const std::string kKeyFields = R"(,"oldType":1,"id":1,"type":58,"use":240,"ren":239,"pow":1,"err":51)";

}  // namespace

// Every check here ends before any card traffic, so the fixture needs no card.
TEST_F(FmCosHandler, CommonChecksAndRequiredFields) {
    json reply = json::object();
    // Called directly with only an rfIdx, the handler returns -1 and writes nothing the test
    // checks. The table below expects the same -1 for a request that lacks a required field.
    EXPECT_EQ(work.workCosFm2(900, json{{"rfIdx", 0}}, reply), -1);
    // run gives the handler's result and its reply as a pair. A cpuId of 3 is answered with err
    // 113.
    EXPECT_EQ(run(900, R"(,"cpuId":3)").second["err"], 113);
    // Code 905 is answered with err 103 rather than -1.
    EXPECT_EQ(run(905, "").second["err"], 103);
    // Each row pairs a code, as text, with its fields. The 902 rows show that a malformed "attr"
    // counts as missing: one lacks "write", one lacks "idw", one has "macw" as the number 1, and
    // one has "attr" as a bool. The 904 rows each drop "attr", "key", "mac" or "alg".
    const std::string missing[][2] = {
        {"901", R"(,"fid":1,"size":1,"create":0,"erase":0,"sfi":0)"},
        {"902", R"(,"type":40,"fid":1,"size":16,"read":240)"},
        {"902",
         R"(,"type":40,"fid":1,"size":16,"read":240,"write":240,"attr":{"macr":false,"macw":true,"enc":false,"idr":0})"},
        {"902",
         R"(,"type":40,"fid":1,"size":16,"read":240,"write":240,"attr":{"macr":false,"macw":1,"enc":false,"idr":0,"idw":1})"},
        {"902", R"(,"type":40,"fid":1,"size":16,"read":240,"write":240,"attr":true)"},
        {"903", R"(,"type":2,"use":240)"},
        {"904", kKeyFields + R"(,"key":{"alg":1,"param":"123456"})"},
        {"904", kKeyFields + R"(,"attr":{"enc":false},"key":{"alg":1,"param":"123456"})"},
        {"904", kKeyFields + R"(,"attr":{"enc":false,"mac":false})"},
        {"904", kKeyFields + R"(,"attr":{"enc":false,"mac":false},"key":{"param":"123456"})"},
    };
    // std::stoi turns the code text back into the number run takes.
    for (const auto& m : missing)
        EXPECT_EQ(run(std::stoi(m[0]), m[1]).first, -1) << m[0] << m[1];
}

TEST_F(FmCosHandler, AnswersBeforeAnyCardTraffic) {
    struct Case {
        GCODE code;
        std::string fields;
        int err;
        int retval;  // -1: none expected
    };
    // The smallest valid "attr" for 904: both flags false.
    const std::string attr = R"(,"attr":{"enc":false,"mac":false})";
    // Malformed key or AID text is answered with err 105. Key text over 16 bytes for an algorithm
    // outside the PIN and DES rules gets 112. Values that pass the text checks but not the range
    // checks, such as a 17-byte AID or sfi 32, come back as status 0x866A with err 0.
    const Case cases[] = {
        {901, R"(,"aid":"F0F","fid":1,"size":1,"create":0,"erase":0,"sfi":0)", 105, -1},
        {901, R"(,"aid":"F0F1F2F3F4F5F6F7F8F9FAFBFCFDFEFF00","fid":1,"size":1,"create":0,"erase":0,"sfi":0)",
         0, 0x866A},
        {903, R"(,"type":2,"use":240,"sfi":32)", 0, 0x866A},
        {904, kKeyFields + attr + R"(,"key":{"alg":1,"param":"12345678901234"})", 0, 0x866A},
        {904, kKeyFields + attr + R"(,"key":{"alg":1,"param":"12a4"})", 105, -1},
        {904, kKeyFields + attr + R"(,"key":{"alg":2,"param":"0x123"})", 105, -1},
        {904, kKeyFields + attr + R"(,"key":{"alg":5,"param":"0123456789abcdefg"})", 112, -1},
        {904, kKeyFields + attr + R"(,"key":{"alg":5,"param":"0123"})", 0, 0x866A},
        {904,
         kKeyFields + attr +
             R"(,"key":{"alg":1,"param":"123456"},"safe":{"enc":false,"mac":true,"key":{"alg":2,"param":"1"}})",
         105, -1},
        // A card object with no active card: 0xFFFF.
        {900, "", 0, 0xFFFF},
        {904, kKeyFields + attr + R"(,"key":{"alg":1,"param":"123456"})", 0, 0xFFFF},
    };
    // Every case expects result 1, meaning the handler produced an answer itself. Only err and
    // retval tell the cases apart.
    for (const auto& c : cases) {
        const auto [result, reply] = run(c.code, c.fields);
        EXPECT_EQ(result, 1) << c.code << c.fields;
        EXPECT_EQ(reply.value("err", -1), c.err) << c.code << c.fields;
        // A retval of -1 in the table means the reply must carry no "retval" at all.
        if (c.retval >= 0)
            EXPECT_EQ(reply.value("retval", -1), c.retval) << c.code << c.fields;
        else
            EXPECT_FALSE(reply.contains("retval")) << c.code << c.fields;
    }
}
