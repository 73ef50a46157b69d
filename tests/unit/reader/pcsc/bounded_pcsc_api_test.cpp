// PC/SC calls against a pcscd that stops answering: each is given up at its deadline, later ones
// fail at once for a while instead of parking a thread each, and shutdown waits for none.

#include "reader/pcsc/bounded_pcsc_api.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/fake_pcsc.hpp"

namespace pcsc = Orvane::pcsc;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A pcscd whose establish and transmit calls hang while `hung` is set. Calls are taken one at a
// time, as calls given up may all come through at once when it answers again.
class HangingPcsc : public FakePcsc {
  public:
    Result establishContext(pcsc::Context& context) override {
        const auto turn = waitWhileHung();
        return FakePcsc::establishContext(context);
    }
    Result transmit(pcsc::Card card, pcsc::Protocol protocol, std::span<const std::uint8_t> command,
                    std::vector<std::uint8_t>& response) override {
        const auto turn = waitWhileHung();
        return FakePcsc::transmit(card, protocol, command, response);
    }

    void hang() {
        std::lock_guard lock(mutex_);
        hung_ = true;
    }
    void answerAgain() {
        {
            std::lock_guard lock(mutex_);
            hung_ = false;
        }
        changed_.notify_all();
    }
    int calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    std::unique_lock<std::mutex> waitWhileHung() {
        std::unique_lock lock(mutex_);
        ++calls_;
        changed_.wait(lock, [&] { return !hung_; });
        return lock;
    }

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool hung_ = false;
    int calls_ = 0;
};

class BoundedPcscApiTest : public testing::Test {
  protected:
    // Threads still waiting on the fake finish before it goes.
    void TearDown() override {
        fake.answerAgain();
        for (int i = 0; i < 100 && api.parkedThreads() > 0; ++i)
            std::this_thread::sleep_for(10ms);
    }

    // How long an establish takes, and what it says.
    std::pair<pcsc::Result, Clock::duration> timedEstablish() {
        const auto start = Clock::now();
        pcsc::Context context = -1;
        const pcsc::Result result = api.establishContext(context);
        if (result == pcsc::kNotAnswering) {
            EXPECT_EQ(context, 0) << "nothing from a call given up";
        }
        return {result, Clock::now() - start};
    }

    HangingPcsc fake;
    pcsc::BoundedPcscApi api{fake, {.call = 200ms, .cardCall = 300ms, .quiet = 500ms, .maxParked = 2}};
};

TEST_F(BoundedPcscApiTest, CallsInTimeBringTheirResultsBack) {
    pcsc::Context context = 0;
    ASSERT_EQ(api.establishContext(context), pcsc::kSuccess);
    EXPECT_EQ(context, 1);
    std::vector<std::string> readers;
    EXPECT_EQ(api.listReaders(context, readers), pcsc::kSuccess);
    EXPECT_EQ(readers, fake.readerNames);
    fake.card = [](const Bytes& apdu) { return Bytes{apdu[0], 0x90, 0x00}; };
    std::vector<std::uint8_t> response;
    const std::vector<std::uint8_t> apdu{0x42, 0x00};
    EXPECT_EQ(api.transmit(77, pcsc::Protocol::t1, apdu, response), pcsc::kSuccess);
    EXPECT_EQ(response, (std::vector<std::uint8_t>{0x42, 0x90, 0x00}));
    fake.failures["list"] = {pcsc::kNoService};
    EXPECT_EQ(api.listReaders(context, readers), pcsc::kNoService) << "pcscd's own failures as they are";
}

TEST_F(BoundedPcscApiTest, AHungCallIsGivenUpAndTheNextOnesFailAtOnceUntilTheQuietTimeIsOver) {
    fake.hang();
    const auto [hung, took] = timedEstablish();
    EXPECT_EQ(hung, pcsc::kNotAnswering);
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1s);
    EXPECT_EQ(pcsc::resultText(hung), "pcscd not answering");

    const auto [quick, quickTook] = timedEstablish();
    EXPECT_EQ(quick, pcsc::kNotAnswering);
    EXPECT_LT(quickTook, 50ms);
    EXPECT_EQ(fake.calls(), 1) << "no call reached pcscd while it counted as not answering";

    fake.answerAgain();
    std::this_thread::sleep_for(600ms);
    EXPECT_EQ(timedEstablish().first, pcsc::kSuccess);
    EXPECT_EQ(api.parkedThreads(), 0);
}

TEST_F(BoundedPcscApiTest, ThreadsLeftWaitingAreFewHoweverLongPcscdHangs) {
    fake.hang();
    for (int round = 0; round < 4; ++round) {
        std::vector<std::uint8_t> response;
        EXPECT_EQ(api.transmit(77, pcsc::Protocol::t1, std::vector<std::uint8_t>{0x00}, response),
                  pcsc::kNotAnswering);
        EXPECT_TRUE(response.empty());
        std::this_thread::sleep_for(550ms);  // past the quiet time: the next call tries again
    }
    EXPECT_EQ(fake.calls(), 2);
    EXPECT_EQ(api.parkedThreads(), 2);
}

TEST_F(BoundedPcscApiTest, StoppingGivesUpAWaitingCallAtOnceAndEveryLaterOne) {
    pcsc::BoundedPcscApi patient{fake, {.call = 30s}};
    fake.hang();
    const auto start = Clock::now();
    std::thread stopper([&] {
        std::this_thread::sleep_for(100ms);
        patient.stopWaiting();
    });
    pcsc::Context context = 0;
    EXPECT_EQ(patient.establishContext(context), pcsc::kNotAnswering);
    stopper.join();
    EXPECT_LT(Clock::now() - start, 1s);
    fake.answerAgain();
    EXPECT_EQ(patient.establishContext(context), pcsc::kNotAnswering);
    for (int i = 0; i < 100 && patient.parkedThreads() > 0; ++i)
        std::this_thread::sleep_for(10ms);
}

}  // namespace
