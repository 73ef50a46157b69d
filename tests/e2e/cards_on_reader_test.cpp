// What a session sees of the cards lying on a reader, whatever an earlier session, a card command
// or the finder left them in: halted cards are found again by a new finder and by every find;
// several cards are each selected by UID; a card command's field reset is no arrival.

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "family_service.hpp"
#include "sim/card/mifare_classic_card.hpp"
#include "support/hex_bytes.hpp"

using family_service::Family;
using family_service::slot;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

const json kRead0 = slot({{"reSelect", true},
                          {"sector", 0},
                          {"pwd", "FFFFFFFFFFFF"},
                          {"pos", 0},
                          {"num", 1},
                          {"keyB", false},
                          {"fill", false}});

const Family kFamilies[] = {{"VD", kReaderVdHid}, {"VA", kReaderVaHid}, {"VC", kReaderVcCh9326}};

std::set<std::string> uidsOf(const json& cards) {
    std::set<std::string> uids;
    for (const auto& card : cards)
        uids.insert(card.at("uid").get<std::string>());
    return uids;
}

class CardsOnReader : public testing::TestWithParam<Family> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(service.ready());
        service.readers.add(type());
        ASSERT_TRUE(rfsim::attachField(reader(), field));
    }

    std::uint8_t type() const { return static_cast<std::uint8_t>(GetParam().type); }
    rfsim::VirtualReader& reader() { return service.readers.reader(type()); }

    void place(std::initializer_list<const char*> uids) {
        for (const char* uid : uids)
            ASSERT_TRUE(field->place(rfsim::makeMifare1K(hexBytes(uid))));
    }

    // A session with the reader open in slot 0 and its type A searcher on.
    std::unique_ptr<SimClient> openSession() {
        auto client = std::make_unique<SimClient>(service);
        EXPECT_TRUE(client->loggedIn());
        EXPECT_EQ(client->call(100, slot({{"devType", GetParam().type}}))["err"], 0);
        EXPECT_EQ(client->call(105, slot({{"open", true}}), 30s)["retval"], 1);
        EXPECT_EQ(client->call(113, slot({{"enable", true}, {"limit", 0}}))["err"], 0);
        return client;
    }

    // The UIDs the finder's events report until `count` distinct ones came, or none came for a while.
    static std::multiset<std::string> reportedUntil(SimClient& client, std::size_t count) {
        std::multiset<std::string> reported;
        std::set<std::string> distinct;
        while (distinct.size() < count) {
            const auto event = client.next(5s);
            if (!event) break;
            EXPECT_EQ((*event)["evt"], 117);
            for (const auto& uid : uidsOf((*event)["retval"])) {
                reported.insert(uid);
                distinct.insert(uid);
            }
        }
        return reported;
    }

    // Waits until the reader has answered `more` frames from now on.
    bool framesAnswered(int more) {
        const int until = reader().state().framesAnswered + more;
        for (int i = 0; i < 500 && reader().state().framesAnswered < until; ++i)
            std::this_thread::sleep_for(10ms);
        return reader().state().framesAnswered >= until;
    }

    SimService service;
    std::shared_ptr<rfsim::VirtualField> field = std::make_shared<rfsim::VirtualField>();
};

}  // namespace

// A page ran the finder (which halts every card it reports) and went; the next visit's finder and
// finds see the cards all the same.
TEST_P(CardsOnReader, ASecondVisitSeesTheCardsTheFirstLeftHalted) {
    place({"01020304", "0A0B0C0D"});
    const std::multiset<std::string> both{"01020304", "0A0B0C0D"};
    {
        auto first = openSession();
        ASSERT_EQ(first->call(117, slot({{"ms", 10}, {"evt", true}, {"fixIdle", true}}))["err"], 0);
        EXPECT_EQ(reportedUntil(*first, 2), both);
    }
    auto second = openSession();
    ASSERT_EQ(second->call(117, slot({{"ms", 10}, {"evt", true}, {"fixIdle", true}}))["err"], 0);
    EXPECT_EQ(reportedUntil(*second, 2), both);
    ASSERT_TRUE(framesAnswered(12));                        // passes with the cards lying still
    EXPECT_EQ(second->call(203, slot())["retval"], false);  // takes in whatever the finder sent meanwhile
    EXPECT_EQ(second->pendingCount(), 0u);

    // Every find reports every card in the field, the finder's halted ones too.
    for (int round = 0; round < 2; ++round)
        EXPECT_EQ(uidsOf(second->call(116, slot())["retval"]),
                  (std::set<std::string>{"01020304", "0A0B0C0D"}));
}

// A card a client selected before the finder started is reported once the client lets it rest,
// in event and in acknowledgement mode.
TEST_P(CardsOnReader, ACardSelectedBeforeTheFinderStartsIsReported) {
    place({"01020304"});
    auto client = openSession();
    ASSERT_EQ(client->call(205, slot())["retval"], true);
    ASSERT_EQ(client->call(117, slot({{"ms", 10}, {"evt", true}}))["err"], 0);
    EXPECT_EQ(reportedUntil(*client, 1), (std::multiset<std::string>{"01020304"}));

    ASSERT_EQ(client->call(201, slot({{"uid", "01020304"}}))["retval"], true);
    client->send(117, slot({{"ms", 10}, {"evt", false}}));
    const auto reply = client->next(10s);
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["err"], 0);
    EXPECT_EQ(uidsOf((*reply)["retval"]), (std::set<std::string>{"01020304"}));
}

// Three cards lying still: each is reported once, each is selected and read by its UID, and the
// selections (a VA reader resets the field for each) report nothing again.
TEST_P(CardsOnReader, SeveralCardsAreEachSelectedByUidAndReportedOnce) {
    const char* uids[] = {"01020304", "02020304", "0A0B0C0D"};
    place({uids[0], uids[1], uids[2]});
    auto client = openSession();
    ASSERT_EQ(client->call(117, slot({{"ms", 10}, {"evt", true}, {"fixIdle", true}}))["err"], 0);
    EXPECT_EQ(reportedUntil(*client, 3), (std::multiset<std::string>{uids[0], uids[1], uids[2]}));

    for (const char* uid : uids) {
        SCOPED_TRACE(uid);
        EXPECT_EQ(client->call(201, slot({{"uid", uid}}))["retval"], true);
        const json read = client->call(207, kRead0);
        EXPECT_EQ(read["retval"], 16);
        EXPECT_EQ(read["data"].get<std::string>().substr(0, 8), uid);
    }
    EXPECT_EQ(client->call(202, slot())["err"], 0);  // lets the last card go: the finder runs again
    ASSERT_TRUE(framesAnswered(30));
    EXPECT_EQ(client->call(203, slot())["retval"], false);  // takes in whatever the finder sent meanwhile
    EXPECT_EQ(client->pendingCount(), 0u) << "a card that lay still was reported again";

    // A card that comes now is reported, and only it.
    place({"0E0E0E0E"});
    EXPECT_EQ(reportedUntil(*client, 1), (std::multiset<std::string>{"0E0E0E0E"}));
}

INSTANTIATE_TEST_SUITE_P(Families, CardsOnReader, testing::ValuesIn(kFamilies),
                         [](const auto& info) { return std::string(info.param.name); });
