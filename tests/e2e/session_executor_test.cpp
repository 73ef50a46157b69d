// Sessions run their commands apart from the connections' I/O: a reader that keeps one session
// waiting delays neither another session on the same I/O thread nor its own client's answers; a
// command waiting for a card that key-provider work holds delays none of the session's others, and
// closing the connection ends such waits at once.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "cpu_card_session.hpp"
#include "sim/firmware/virtual_reader.hpp"
#include "sim_service.hpp"

using nlohmann::json;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

json slot(json fields = json::object()) {
    fields["rfIdx"] = 0;
    return fields;
}

}  // namespace

TEST(SessionExecutor, ASilentReaderHoldsUpOnlyItsOwnSession) {
    SimService service;
    ASSERT_TRUE(service.ready());
    service.readers.add(kReaderVcSerial);
    // The server hands connections to its I/O loops in turn: the first and the fifth share one.
    std::vector<std::unique_ptr<SimClient>> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(std::make_unique<SimClient>(service));
        ASSERT_TRUE(clients.back()->loggedIn());
    }
    SimClient& slow = *clients.front();
    SimClient& neighbour = *clients.back();
    ASSERT_EQ(slow.call(100, slot({{"devType", kReaderVcSerial}}))["err"], 0);
    ASSERT_EQ(slow.call(105, slot({{"open", true}}), 30s)["retval"], 1);

    service.readers.reader(kReaderVcSerial).setFault(rfsim::Fault::silence);
    const auto start = Clock::now();
    const std::string ack = slow.send(112, slot());
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(neighbour.call(1, slot())["err"], 0);
    const auto neighbourAnswered = Clock::now() - start;
    const auto reply = slow.next(30s);
    const auto slowAnswered = Clock::now() - start;
    ASSERT_TRUE(reply);
    EXPECT_EQ((*reply)["ack"], ack);
    ASSERT_GE(slowAnswered, 150ms);  // the reader's read timeout at least
    EXPECT_LT(neighbourAnswered, slowAnswered / 2);
}

// ---- a card held by key-provider work ---------------------------------------------------------------

namespace {

const std::string kSmKey = "606162636465666768696A6B6C6D6E6F";  // the card's secure-messaging key
const json kSelectApp = {{"rfIdx", 0}, {"apdu", "00A4040008F05246444F434B01"}};

// 311 reading 16 bytes of file `p1` with a MAC whose key the client holds.
json providerRead(int p1) {
    return {{"rfIdx", 0},
            {"cla", 0},
            {"ins", 0xB0},
            {"p1", p1},
            {"p2", 0},
            {"le", 16},
            {"lcData", ""},
            {"incLe", true},
            {"safe", {{"enc", false}, {"mac", true}, {"key", cpu_session::desKey("", true)}}}};
}

json rawRead(int offset) {
    return {{"rfIdx", 0},
            {"apdu", Orvane::hexEncode(Bytes{0x00, 0xB0, 0x81, static_cast<std::uint8_t>(offset), 0x04})}};
}

class HeldCard : public cpu_session::CpuCardSession {
  protected:
    void SetUp() override {
        cpu_session::CpuCardSession::SetUp();
        ASSERT_EQ(call(310, kSelectApp)["retval"], 1);
    }

    // Sends a 311 whose key the client holds and waits for its first key request, left unanswered.
    json startProviderWork(std::string& ack) {
        ack = client.send(311, providerRead(0x81));
        const auto request = client.next(5s);
        EXPECT_TRUE(request && request->contains("imp"));
        return request.value_or(json());
    }

    // Answers key requests (the first one given) until `count` replies came; the replies in order.
    std::vector<json> answerUntilReplies(json request, std::size_t count) {
        std::vector<json> replies;
        std::optional<json> message = std::move(request);
        while (message) {
            if (message->contains("imp"))
                client.ws().sendText(providerAnswer(*message, kSmKey).dump());
            else
                replies.push_back(*message);
            if (replies.size() == count) break;
            message = client.next(15s);
        }
        return replies;
    }
};

}  // namespace

// While provider work holds the card, a command for that card waits without holding the session:
// the session's other commands are answered at once, the card's commands afterwards in order.
TEST_F(HeldCard, ACommandWaitingForTheCardHoldsUpNothingElse) {
    std::string providerAck;
    json keyRequest = startProviderWork(providerAck);
    std::vector<std::string> cardAcks{providerAck};
    for (int offset : {0, 4, 8})
        cardAcks.push_back(client.send(310, rawRead(offset)));

    const auto start = Clock::now();
    EXPECT_EQ(call(1, json::object())["err"], 0);
    EXPECT_LT(Clock::now() - start, 100ms);
    EXPECT_EQ(call(302, json{{"rfIdx", 0}})["retval"], 1);
    EXPECT_EQ(call(101, json{{"rfIdx", 0}})["retval"], kReaderVdHid);
    EXPECT_LT(Clock::now() - start, 300ms);

    const std::vector<json> replies = answerUntilReplies(std::move(keyRequest), cardAcks.size());
    ASSERT_EQ(replies.size(), cardAcks.size());
    for (std::size_t i = 0; i < replies.size(); ++i) {
        EXPECT_EQ(replies[i]["ack"], cardAcks[i]) << "reply " << i;
        EXPECT_EQ(replies[i]["err"], 0) << replies[i].dump();
    }
    EXPECT_EQ(replies[0]["retval"], cpu_session::kOk);
    EXPECT_EQ(replies[1]["retval"], 1);
}

// Closing the connection ends its provider waits at once, with a command queued behind them: the
// reader is free for the next session at once, not when the wait would have run out.
TEST(SessionExecutor, ClosingEndsProviderWaitsAtOnce) {
    Orvane::loadCryptoProviders();
    SimService service;
    ASSERT_TRUE(service.ready());
    service.readers.add(kReaderVdHid);
    auto field = std::make_shared<rfsim::VirtualField>();
    ASSERT_TRUE(rfsim::attachField(service.readers.reader(kReaderVdHid), field));
    field->place(rfsim::makeCpuCard(hexBytes(cpu_session::kUid)));
    const auto openReader = [](SimClient& client) {
        EXPECT_EQ(client.call(100, json{{"rfIdx", 0}, {"devType", kReaderVdHid}})["err"], 0);
        return client.call(105, json{{"rfIdx", 0}, {"open", true}})["retval"].get<int>();
    };
    {
        SimClient first(service);
        ASSERT_TRUE(first.loggedIn());
        ASSERT_EQ(openReader(first), 1);
        ASSERT_EQ(first.call(300, json{{"rfIdx", 0}, {"uid", cpu_session::kUid}})["retval"], 1);
        ASSERT_EQ(first.call(310, kSelectApp)["retval"], 1);
        first.send(311, providerRead(0x81));
        const auto keyRequest = first.next(5s);
        ASSERT_TRUE(keyRequest && keyRequest->contains("imp"));
        first.send(310, rawRead(0));
        std::this_thread::sleep_for(50ms);
    }  // closes with the key request unanswered and the 310 waiting for the card

    SimClient next(service);
    ASSERT_TRUE(next.loggedIn());
    const auto start = Clock::now();
    int opened = openReader(next);
    while (opened != 1 && Clock::now() - start < 5s)
        opened = next.call(105, json{{"rfIdx", 0}, {"open", true}})["retval"];
    EXPECT_EQ(opened, 1);
    EXPECT_LT(Clock::now() - start, 2s);
}
