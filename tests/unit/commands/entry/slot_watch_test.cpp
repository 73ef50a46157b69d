// A reader entry's watch on its device, with the process's ReaderWatch thread on the simulated bus:
// lost and back with the session told, the same device only, and an entry that goes while its
// device is away.

#include "commands/entry/slot_watch.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "commands/entry/reader_events.hpp"
#include "commands/entry/reader_watch.hpp"
#include "commands/entry/rf_reader_one.hpp"
#include "reader/current_device_bus.hpp"
#include "support/fake_channel.hpp"
#include "support/sim_readers.hpp"
#include "support/wait_until.hpp"

using nlohmann::json;
using namespace std::chrono_literals;

namespace {

class SlotWatchTest : public testing::Test {
  protected:
    void SetUp() override {
        sim.add(kReaderVaHid);
        Orvane::installDeviceBus(sim.sharedBus());
        reader_events::enable(channel, true);
    }

    rfsim::SimWorld::Reader& device() { return sim.entry(kReaderVaHid); }

    static void open(RfReaderOne& entry) {
        auto exchange = entry.lockExchange();
        ASSERT_EQ(entry.openReader(true), 1);
    }

    // The reader events sent so far, as "lost 3 4" (reason, slot, type); "devices" alone.
    std::vector<std::string> readerEvents() const {
        std::vector<std::string> events;
        for (const std::string& text : channel->sent()) {
            const json event = json::parse(text);
            if (event.value("evt", 0) != reader_events::kCode) continue;
            std::string line = event["reason"];
            if (event.contains("rfIdx")) line += " " + event["rfIdx"].dump() + " " + event["devType"].dump();
            events.push_back(line);
        }
        return events;
    }
    std::vector<std::string> slotEvents() const {
        auto events = readerEvents();
        std::erase(events, "devices");
        return events;
    }

    SimReaders sim;
    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
};

}  // namespace

TEST_F(SlotWatchTest, LostAndBackTellTheSessionAndTheSlotWorksAgain) {
    RfReaderOne entry(channel, kReaderVaHid, 3);
    open(entry);

    device().unplug();
    ASSERT_TRUE(waitUntil([&] { return entry.readerLost(); }));
    ASSERT_TRUE(waitUntil([&] { return slotEvents().size() == 1; }));
    EXPECT_EQ(slotEvents().front(), "lost 3 4");
    {
        auto exchange = entry.lockExchange();
        EXPECT_FALSE(entry.reader()->beep(10));
    }

    device().plug();
    ASSERT_TRUE(waitUntil([&] { return !entry.readerLost(); }));
    ASSERT_TRUE(waitUntil([&] { return slotEvents().size() == 2; }));
    EXPECT_EQ(slotEvents().back(), "back 3 4");
    EXPECT_EQ(entry.readerType(), kReaderVaHid);
    auto exchange = entry.lockExchange();
    EXPECT_TRUE(entry.reader()->beep(10));
}

TEST_F(SlotWatchTest, AnotherReaderOfTheTypeIsNotTakenForTheLostOne) {
    RfReaderOne entry(channel, kReaderVaHid);
    open(entry);
    device().unplug();
    ASSERT_TRUE(waitUntil([&] { return entry.readerLost(); }));

    rfsim::SimWorld::Reader& other = sim.add(kReaderVaHid);
    std::this_thread::sleep_for(2 * SlotWatch::kLastRetry / 3);
    EXPECT_TRUE(entry.readerLost());
    EXPECT_EQ(other.reader->state().framesAnswered, 0) << "the other reader was opened";

    device().plug();
    EXPECT_TRUE(waitUntil([&] { return !entry.readerLost(); }));
}

// Closed by its client (106) or gone with its session while the device is away: nothing is
// reopened and nothing is sent when the device comes back.
TEST_F(SlotWatchTest, ASlotClosedOrGoneWhileLostStaysSo) {
    auto kept = std::make_unique<RfReaderOne>(channel, kReaderVaHid, 1);
    open(*kept);
    device().unplug();
    ASSERT_TRUE(waitUntil([&] { return kept->readerLost(); }));
    {
        auto exchange = kept->lockExchange();
        kept->closeReader();
    }
    kept.reset();
    const std::size_t sent = slotEvents().size();
    const auto answered = device().reader->state().framesAnswered;
    device().plug();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(slotEvents().size(), sent);
    EXPECT_EQ(device().reader->state().framesAnswered, answered) << "a reader nobody has open was opened";
}

// The machine's readers changed: every session that asked hears it once per burst, not once per
// device change.
TEST_F(SlotWatchTest, ABurstOfDeviceChangesIsOneDevicesEventPerGap) {
    ReaderWatch::process().start();
    const std::size_t before = readerEvents().size();
    for (int i = 0; i < 50; ++i) {
        device().unplug();
        device().plug();
    }
    std::this_thread::sleep_for(ReaderWatch::kDevicesEventGap * 3);
    const std::size_t devices = readerEvents().size() - before;
    EXPECT_GE(devices, 1u);
    EXPECT_LE(devices, 4u);
}

// A client that makes the lost slot another type (102) is done with its device: the watch never
// opens a reader of the new type behind the reader-in-use claims.
TEST_F(SlotWatchTest, ASlotMadeAnotherTypeIsNoLongerWatched) {
    rfsim::SimWorld::Reader& other = sim.add(kReaderVdHid);
    RfReaderOne entry(channel, kReaderVaHid);
    open(entry);
    device().unplug();
    ASSERT_TRUE(waitUntil([&] { return entry.readerLost(); }));
    {
        auto exchange = entry.lockExchange();
        entry.reader()->setType(kReaderVdHid);
    }
    EXPECT_TRUE(waitUntil([&] { return !entry.readerLost(); }));
    device().plug();  // the old device back changes nothing either
    std::this_thread::sleep_for(2 * SlotWatch::kLastRetry / 3);
    EXPECT_EQ(other.reader->state().framesAnswered, 0) << "a reader of the new type was opened";
}
