// A reader slot whose reader is unplugged and plugged back, on every reader type: the session that
// asked for reader events hears "lost" and "back", the slot opens the same device again by itself
// and its finder goes on; another device of the type plugged meanwhile is not taken for it, and a
// device that flaps costs a bounded number of reopens.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

#include "family_service.hpp"
#include "sim/card/mifare_classic_card.hpp"
#include "support/hex_bytes.hpp"

using family_service::Family;
using family_service::slot;
using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const Family kTypes[] = {{"VdHid", kReaderVdHid},       {"VbSerial", kReaderVbSerial},
                         {"VcCh9326", kReaderVcCh9326}, {"VaHid", kReaderVaHid},
                         {"VcSerial", kReaderVcSerial}, {"VbCh340", kReaderVbCh340}};

bool isReaderEvent(const json& message, const char* reason) {
    return message.value("evt", 0) == 121 && message.value("reason", "") == reason;
}

// The next reader event with `reason`, skipping finder and other reader events; nullopt when none
// came within `wait`.
std::optional<json> nextReaderEvent(SimClient& client, const char* reason, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        const auto message = client.next(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
        if (message && isReaderEvent(*message, reason)) return message;
    }
    return std::nullopt;
}

// The messages that arrived within `wait`, without waiting on the connection past a message (the
// test client's connection ends with a read that times out): a version command after the wait
// takes in whatever came before its reply.
std::vector<json> arrivedWithin(SimClient& client, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    EXPECT_EQ(client.call(1)["err"], 0);
    std::vector<json> arrived;
    while (client.pendingCount() > 0)
        arrived.push_back(*client.next());
    return arrived;
}

std::size_t countReaderEvents(const std::vector<json>& messages, const char* reason) {
    return static_cast<std::size_t>(
        std::ranges::count_if(messages, [&](const json& message) { return isReaderEvent(message, reason); }));
}

// Calls 108 (read the version) until it works; false when it did not within `wait`.
bool worksWithin(SimClient& client, std::chrono::milliseconds wait) {
    for (const auto until = Clock::now() + wait; Clock::now() < until;) {
        if (client.call(108, slot())["retval"] == true) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// Whether a finder event reported `uid` within `wait`.
bool finderReports(SimClient& client, const std::string& uid, std::chrono::milliseconds wait) {
    const auto until = Clock::now() + wait;
    while (Clock::now() < until) {
        const auto message = client.next(std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()));
        if (!message || message->value("evt", 0) != 117) continue;
        for (const auto& card : (*message)["retval"])
            if (card.value("uid", "") == uid) return true;
    }
    return false;
}

class ReaderHotplug : public testing::TestWithParam<Family> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.ready());
        service.readers.add(type());
        ASSERT_TRUE(rfsim::attachField(service.readers.reader(type()), field));
        ASSERT_TRUE(field->place(rfsim::makeMifare1K(hexBytes("0A0B0C0D"))));
    }

    std::uint8_t type() const { return static_cast<std::uint8_t>(GetParam().type); }
    rfsim::SimWorld::Reader& first() { return service.readers.entry(type()); }

    // Slot 0 open on the reader with its finder running; reader events asked for when `events`.
    void openWithFinder(SimClient& client, bool events) {
        ASSERT_TRUE(client.loggedIn());
        if (events) {
            ASSERT_EQ(client.call(121, {{"enable", true}})["retval"], true);
        }
        ASSERT_EQ(client.call(100, slot({{"devType", type()}}))["err"], 0);
        ASSERT_EQ(client.call(105, slot({{"open", true}}), 30s)["retval"], 1);
        ASSERT_EQ(client.call(113, slot({{"enable", true}, {"limit", 0}}))["err"], 0);
        ASSERT_EQ(client.call(117, slot({{"ms", 20}, {"evt", true}}))["err"], 0);
        ASSERT_TRUE(finderReports(client, "0A0B0C0D", 10s));
    }

    SimService service;
    std::shared_ptr<rfsim::VirtualField> field = std::make_shared<rfsim::VirtualField>();
};

}  // namespace

TEST_P(ReaderHotplug, LostAndBackWithoutOpeningAgainAndNeverOnAnotherDevice) {
    SimClient client(service);
    openWithFinder(client, true);

    const auto unplugged = Clock::now();
    first().unplug();
    const auto lost = nextReaderEvent(client, "lost", 2s);
    ASSERT_TRUE(lost);
    EXPECT_LT(Clock::now() - unplugged, 300ms);
    EXPECT_EQ(*lost, (json{{"evt", 121}, {"reason", "lost"}, {"rfIdx", 0}, {"devType", type()}}));
    EXPECT_EQ(client.call(108, slot())["retval"], false);  // nothing to talk to

    // Another reader of the type comes meanwhile: it is not this slot's.
    service.readers.add(type());
    EXPECT_EQ(countReaderEvents(arrivedWithin(client, 1s), "back"), 0u);
    EXPECT_EQ(client.call(108, slot())["retval"], false);

    first().plug();
    const auto back = nextReaderEvent(client, "back", 5s);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["devType"], type());
    EXPECT_EQ(client.call(108, slot())["retval"], true);  // no 105 needed

    // The finder goes on: it reports the card on the reader again, and one placed now.
    ASSERT_TRUE(field->place(rfsim::makeMifare1K(hexBytes("0E0E0E0E"))));
    EXPECT_TRUE(finderReports(client, "0E0E0E0E", 10s));
}

// A session that did not ask hears nothing of it, yet its slot comes back all the same; one that
// asked hears that the machine's readers changed even with no slot open.
TEST_P(ReaderHotplug, OnlySessionsThatAskedHearAndEverySlotComesBack) {
    SimClient quiet(service);
    openWithFinder(quiet, false);
    SimClient watching(service);
    ASSERT_EQ(watching.call(121)["retval"], true);  // "enable" defaults to on

    first().unplug();
    EXPECT_TRUE(nextReaderEvent(watching, "devices", 2s));
    first().plug();
    EXPECT_TRUE(nextReaderEvent(watching, "devices", 2s));

    EXPECT_TRUE(worksWithin(quiet, 5s));
    for (const json& message : arrivedWithin(quiet, 200ms))
        EXPECT_NE(message.value("evt", 0), 121) << message.dump();

    // Turned off again, the events stop.
    ASSERT_EQ(watching.call(121, {{"enable", false}})["retval"], false);
    first().unplug();
    EXPECT_EQ(countReaderEvents(arrivedWithin(watching, 700ms), "devices"), 0u);
    EXPECT_EQ(watching.call(121, {{"enable", "yes"}})["err"], 112);
}

// A hundred unplugs and plugs back to back: the slot reopens at most a few times a second, the
// session gets a pair of events per reopen at most, and the slot ends back and working.
TEST_P(ReaderHotplug, AFlappingDeviceCostsBoundedReopens) {
    SimClient client(service);
    openWithFinder(client, true);
    const auto start = Clock::now();
    for (int i = 0; i < 100; ++i) {
        first().unplug();
        first().plug();
    }
    EXPECT_TRUE(worksWithin(client, 10s));
    const std::vector<json> arrived = arrivedWithin(client, 500ms);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const std::size_t back = countReaderEvents(arrived, "back");
    EXPECT_EQ(countReaderEvents(arrived, "lost"), back);
    EXPECT_GE(back, 1u);
    // Reopens are a quarter of a second apart at least: one more for the one right away.
    EXPECT_LE(back, static_cast<std::size_t>(seconds / 0.25) + 1) << "in " << seconds << " s";
}

INSTANTIATE_TEST_SUITE_P(Types, ReaderHotplug, testing::ValuesIn(kTypes),
                         [](const auto& info) { return std::string(info.param.name); });
