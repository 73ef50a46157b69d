/*
 * Tests rfsim::ScriptedDevice on a SimDeviceBus, with a FixedScript in place of the reader script
 * so each test sets the reply and inspects the JSON requests the device produced. Rig attaches one
 * device of a given type under the USB ids usbIdsOfType gives for it. The cases check the fields
 * each request carries, how replies are fitted to the caller's buffer, and what HID and USB calls
 * return when the script gives no answer.
 */
#include "sim/script/scripted_device.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "reader/bus/device_bus.hpp"
#include "sim/bus/sim_device_bus.hpp"
#include "sim/firmware/silent_firmware.hpp"
#include "support/hex_bytes.hpp"

using nlohmann::json;

namespace {

// Answers every request with the same answer and keeps the requests.
class FixedScript : public rfsim::ReaderScript {
  public:
    // Returned for every request, the open made by openHid or openUsb included; nullopt stands for
    // no answer.
    std::optional<json> reply;
    std::vector<json> requests;

    std::optional<json> answer(const json& request) override {
        requests.push_back(request);
        return reply;
    }
    // heard and status are not exercised here and give empty values.
    Bytes heard(std::span<const std::uint8_t>, std::uint32_t) override { return {}; }
    json status() const override { return json::object(); }
};

struct Rig {
    std::shared_ptr<FixedScript> script = std::make_shared<FixedScript>();
    rfsim::SimDeviceBus bus;

    explicit Rig(int type) {
        auto reader = std::make_shared<rfsim::VirtualReader>(std::make_unique<rfsim::SilentFirmware>());
        bus.attach(std::make_shared<rfsim::ScriptedDevice>(type, *rfsim::usbIdsOfType(type), reader, script));
        // Set after attach but before any open, so the open each test makes first is answered with
        // result 0.
        script->reply = json{{"result", 0}};
    }
};

}  // namespace

TEST(ScriptedDevice, RequestsCarryTheOperationTypeAndDevice) {
    Rig rig(1);
    auto hid = rig.bus.openHid(0x10C4, 0x0210);
    ASSERT_TRUE(hid);
    rig.script->reply = json{{"result", 3}, {"in", "06AA55"}};
    Bytes report(255, 0);
    report[0] = 6;
    // The three bytes of "in" go to the front of the report and the result is the byte count.
    EXPECT_EQ(hid->getFeatureReport(report), 3);
    EXPECT_EQ(Bytes(report.begin(), report.begin() + 4), hexBytes("06 AA 55 00"));
    // Requests are logged in order: the open made by openHid, then the operation, each with type
    // and dev as lower-case vid:pid.
    EXPECT_EQ(rig.script->requests.at(0),
              (json{{"op", "open"}, {"link", "hid"}, {"type", 1}, {"dev", "10c4:0210"}}));
    EXPECT_EQ(
        rig.script->requests.at(1),
        (json{{"op", "featureGet"}, {"size", 255}, {"reportId", 6}, {"type", 1}, {"dev", "10c4:0210"}}));
    // Releasing the handle sends a close request.
    hid.reset();
    EXPECT_EQ(rig.script->requests.back()["op"], "close");
}

TEST(ScriptedDevice, AnswersAreHeldToTheCallersBuffer) {
    struct Case {
        const char* what;
        json reply;
        int result;
        Bytes firstBytes;
    };
    // Reads into four 0xAA bytes: a reply object leaves zeros wherever "in" gives no usable byte
    // (bad hex, a non-string, no "in"), result is held to the buffer size, 1e30 yields 0 and
    // anything below -1 becomes -1, while a reply that is not an object leaves the buffer
    // untouched with result 0.
    const std::vector<Case> cases = {
        {"more bytes than the buffer",
         {{"result", 4}, {"in", "0102030405060708"}},
         4,
         hexBytes("01 02 03 04")},
        {"a count beyond the buffer", {{"result", 1000000}, {"in", "01"}}, 4, hexBytes("01 00 00 00")},
        {"a count beyond int", {{"result", 1e30}, {"in", "01"}}, 0, hexBytes("01 00 00 00")},
        {"bad hex", {{"result", 2}, {"in", "0G"}}, 2, hexBytes("00 00 00 00")},
        {"in of the wrong kind", {{"result", -1}, {"in", 5}}, -1, hexBytes("00 00 00 00")},
        {"far below -1", {{"result", -70000}}, -1, hexBytes("00 00 00 00")},
        {"no object", json::array({1, 2}), 0, hexBytes("AA AA AA AA")},
    };
    for (const Case& c : cases) {
        Rig rig(4);
        auto hid = rig.bus.openHid(0x0483, 0x5751);
        ASSERT_TRUE(hid);
        rig.script->reply = c.reply;
        Bytes report(4, 0xAA);
        EXPECT_EQ(hid->readTimeout(report, 200), c.result) << c.what;
        EXPECT_EQ(report, c.firstBytes) << c.what;
    }
}

TEST(ScriptedDevice, WithoutAnAnswerWritesAreTakenReadsTimeOutAndOpensFail) {
    Rig rig(6);
    auto usb = rig.bus.openUsb(0x1A86, 0x7523);
    ASSERT_TRUE(usb);
    rig.script->reply = std::nullopt;
    Bytes data(8);
    int transferred = -1;
    // With no answer, an OUT transfer to endpoint 0x02 still reports all 8 bytes as sent.
    EXPECT_EQ(usb->bulkTransfer(0x02, data, transferred, 100), 0);
    EXPECT_EQ(transferred, 8);
    // Endpoint 0x82 has the IN direction bit set, so it waits for data and times out with nothing
    // transferred.
    EXPECT_EQ(usb->bulkTransfer(0x82, data, transferred, 100), Orvane::usb_error::kTimeout);
    EXPECT_EQ(transferred, 0);
    EXPECT_EQ(usb->claimInterface(0), 0);
    // A fresh open also goes to the script, and no answer makes it fail.
    EXPECT_FALSE(rig.bus.openUsb(0x1A86, 0x7523));
}

TEST(ScriptedDevice, BulkInTransfersNoMoreThanTheBuffer) {
    Rig rig(6);
    auto usb = rig.bus.openUsb(0x1A86, 0x7523);
    rig.script->reply = json{{"result", 0}, {"in", "0102030405"}, {"transferred", 99}};
    Bytes data(3);
    int transferred = 0;
    // Both the reported transferred of 99 and the five bytes of "in" are cut to the three-byte
    // buffer.
    EXPECT_EQ(usb->bulkTransfer(0x82, data, transferred, 100), 0);
    EXPECT_EQ(transferred, 3);
    EXPECT_EQ(data, hexBytes("01 02 03"));
}
