// The e-purse handler without a card: required fields, the order record's checks (a value that does
// not fit its field is refused, never cut), and the answers that come before any card traffic.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/order_record_json.hpp"
#include "support/handler_fixture.hpp"

using nlohmann::json;

namespace {

using PbocHandler = HandlerFixture<&RfWork::workCosPboc2>;

// The request fields are written as fragments without braces; the ones passed to run() start with
// a comma so they can follow the fixture's own fields in one object.
const std::string kKey = R"("key":{"alg":2,"param":"00112233445566778899AABBCCDDEEFF"})";
const std::string kOrder = R"("number":"112233445566","money":100,"times":1765432100)";
const std::string kRequest =
    R"("REQ":{"type":2,"oldBalance":1000,"newBalance":1100,"seq":6,"keyVer":1,"keyFlag":2,"bcdTime":"20251211053500","tmpAlg":2,"tmpKey":"0123456789ABCDEF","limit":0,"tac":0,"mac":0})";

// Builds the orderData for the second step, the order fields followed by the given REQ.
std::string stepTwo(const std::string& request) {
    return R"(,"orderData":{)" + kOrder + "," + request + "}";
}

}  // namespace

TEST_F(PbocHandler, CommonChecksAndRequiredFields) {
    json reply = json::object();
    // Without run(), only rfIdx is sent, and 1006 lacks its type, so it returns -1.
    EXPECT_EQ(work.workCosPboc2(1006, json{{"rfIdx", 0}}, reply), -1);
    EXPECT_EQ(run(1006, R"(,"cpuId":2,"type":1)").second["err"], 113);
    EXPECT_EQ(run(1011, "").second["err"], 103);
    EXPECT_EQ(run(1098, "").second["err"], 103);
    // Each request lacks a field, or has one of the wrong type or sign, such as a numeric newPin,
    // a seq of -1, a negative money, or a REQ that is incomplete or an array. Each must return -1.
    const std::pair<GCODE, std::string> missing[] = {
        {1000, R"(,"id":0,"oldPin":"1234")"},
        {1000, R"(,"id":0,"oldPin":"1234","newPin":123456)"},
        {1001, R"(,"id":0,"pin":"1234")"},
        {1002, R"(,"id":0,)" + kKey},
        {1003, ""},
        {1003, R"(,"key":"00112233")"},
        {1004, "," + kKey},
        {1005, R"(,"key":{"alg":2})"},
        {1006, ""},
        {1007, R"(,"type":6)"},
        {1007, R"(,"type":6,"seq":-1)"},
        {1008, R"(,"id":1,)" + kKey + R"(,"orderData":{)" + kOrder + "}"},
        {1008, R"(,"type":2,"id":1,"orderData":{)" + kOrder + "}"},
        {1008, R"(,"type":2,"id":1,)" + kKey},
        {1008, R"(,"type":2,"id":1,)" + kKey + R"(,"orderData":{"number":"112233445566","money":100})"},
        {1008,
         R"(,"type":2,"id":1,)" + kKey + R"(,"orderData":{"number":"112233445566","money":-1,"times":0})"},
        {1009, R"(,"orderData":{)" + kOrder + "}"},
        {1009, stepTwo(R"("REQ":{"type":2})")},
        {1009, stepTwo(R"("REQ":[])")},
        {1010, R"(,"sfid":1,"id":1,"data":"00")"},
        {1010, R"(,"sfid":1,"id":1,"mode":0,"data":"00","safe":{"enc":false,"key":{"alg":2,"param":"00"}})"},
    };
    for (const auto& [code, fields] : missing)
        EXPECT_EQ(run(code, fields).first, -1) << code << fields;
}

TEST_F(PbocHandler, AnswersBeforeAnyCardTraffic) {
    struct Case {
        GCODE code;
        std::string fields;
        int err;
        int retval;  // -1: none expected
    };
    // Prefix of a step-one request; the order object follows it.
    const std::string step1 = R"(,"type":2,"id":1,)" + kKey + R"(,"orderData":)";
    std::string longKey = kRequest;
    // The 16-digit tmpKey becomes 34 digits (17 bytes), which does not fit the key field.
    longKey.replace(longKey.find("0123456789ABCDEF"), 16, std::string(34, 'A'));
    std::string shortTime = kRequest;
    // bcdTime loses its last two digits, becoming 12 digits instead of 14.
    shortTime.replace(shortTime.find("20251211053500"), 14, "202512110535");
    std::string typeOverByte = kRequest;
    // A type of 258 does not fit one byte. It is refused with 105 rather than cut to 2.
    typeOverByte.replace(typeOverByte.find(R"("type":2)"), 8, R"("type":258)");
    std::string tmpAlg1 = kRequest;
    // tmpAlg 1 passes every check, so the request goes on to the card object and answers 0x866A.
    tmpAlg1.replace(tmpAlg1.find(R"("tmpAlg":2)"), 10, R"("tmpAlg":1)");
    // An order number must be 12 hex digits, and money must stay below 2^32. The cases that pass
    // the checks answer 0x866A from the card object, so input such as a PIN with a letter, a
    // 300-byte data string or an sfid of 32 is not refused by the handler itself.
    const Case cases[] = {
        {1000, R"(,"id":0,"oldPin":"12a4","newPin":"1234")", 0, 0x866A},
        {1001, R"(,"id":0,"pin":"1234567890123",)" + kKey, 0, 0x866A},
        {1003, R"(,"key":{"alg":2,"param":"0G"})", 105, -1},
        {1008, step1 + R"({"number":"1122334455","money":100,"times":0})", 105, -1},
        {1008, step1 + R"({"number":"11223344556677","money":100,"times":0})", 105, -1},
        {1008, step1 + R"({"number":"112233445566","money":4294967296,"times":0})", 105, -1},
        {1008, R"(,"type":8,"id":1,)" + kKey + R"(,"orderData":{)" + kOrder + "}", 0, 0x866A},
        {1008,
         R"(,"type":7,"id":1,)" + kKey +
             R"(,"orderData":{"number":"112233445566","money":16777216,"times":0})",
         0, 0x866A},
        {1009, "", 112, -1},
        {1009, R"(,"orderData":"x")", 112, -1},
        {1009, stepTwo(longKey), 105, -1},
        {1009, stepTwo(shortTime), 105, -1},
        {1009, stepTwo(typeOverByte), 105, -1},
        {1009, stepTwo(tmpAlg1), 0, 0x866A},
        {1010, R"(,"sfid":1,"id":1,"mode":0,"data":"0G")", 105, -1},
        {1010, R"(,"sfid":1,"id":1,"mode":0,"data":")" + std::string(600, '0') + "\"", 0, 0x866A},
        {1010, R"(,"sfid":32,"id":1,"mode":0,"data":"00")", 0, 0x866A},
        // A card object with no active card: 0xFFFF.
        {1006, R"(,"type":2)", 0, 0xFFFF},
        {1009, stepTwo(kRequest), 0, 0xFFFF},
    };
    for (const auto& c : cases) {
        const auto [result, reply] = run(c.code, c.fields);
        EXPECT_EQ(result, 1) << c.code << c.fields;
        EXPECT_EQ(reply.value("err", -1), c.err) << c.code << c.fields;
        // A negative retval in a case means the reply must have no retval.
        if (c.retval >= 0)
            EXPECT_EQ(reply.value("retval", -1), c.retval) << c.code << c.fields;
        else
            EXPECT_FALSE(reply.contains("retval")) << c.code << c.fields;
    }
}

TEST_F(PbocHandler, StepOneReturnsTheWholeRecordWhateverTheStatus) {
    const auto [result, reply] =
        run(1008, R"(,"type":8,"id":1,)" + kKey + R"(,"orderData":{)" + kOrder + "}");
    ASSERT_EQ(result, 1);
    // Step one answers 0x866A yet still returns the whole order record.
    EXPECT_EQ(reply["retval"], 0x866A);
    const json& order = reply["orderData"];
    EXPECT_EQ(order["number"], "112233445566");
    EXPECT_EQ(order["money"], 100);
    EXPECT_EQ(order["times"], 1765432100);
    EXPECT_EQ(order["REQ"]["type"], 8);
    // Step one adds no Commit section to the record.
    EXPECT_FALSE(order.contains("Commit"));
}

TEST(OrderRecordJson, ARecordComesBackAsItWasWritten) {
    const json order = json::parse(std::string("{") + kOrder + "," + kRequest + "}");
    Orvane::OrderRecord record;
    json reply = json::object();
    // The second argument true makes read take the REQ section as well; 0 means every field was
    // accepted.
    ASSERT_EQ(order_record_json::read(order, true, record, reply), 0);
    // tmpKeyLen counts bytes: 16 hex digits give 8.
    EXPECT_EQ(record.tmpKeyLen, 8);
    record.commitTac = 0xA4A3A2A1;
    json written = order_record_json::write(record, true);
    EXPECT_EQ(written["Commit"]["tac"], 0xA4A3A2A1u);
    // write adds a Commit section from the record, where mac was never set and comes out 0.
    EXPECT_EQ(written["Commit"]["mac"], 0);
    written.erase("Commit");
    // With Commit removed, every field written must equal the parsed input, so read and write are
    // exact inverses.
    EXPECT_EQ(written, order);
}
