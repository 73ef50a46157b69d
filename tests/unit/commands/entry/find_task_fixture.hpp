#pragma once
// The find task against scripted searchers: a finder state on a fake channel, two cards, and a
// reader that can report card arrivals itself (edge-triggered, as a PC/SC reader does).

#include "commands/entry/find_task.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <nlohmann/json.hpp>
#include <thread>
#include <utility>

#include "support/fake_channel.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_searchers.hpp"

using nlohmann::json;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TypeACards = std::vector<Orvane::TypeACardInfo>;

// Named apart from the other tests of the binary.
namespace find_task_fixture {

inline const Orvane::TypeACardInfo cardA = scripted::typeACard({0xA1, 0xA2, 0xA3, 0xA4});
inline const Orvane::TypeACardInfo cardB = scripted::typeACard({0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7});

// A reader that tells when a card comes or goes: waits end at an edge the test makes, at a cancel,
// or at their timeout; -1 once the watch is made to fail.
class EdgeScript {
  public:
    int wait(std::uint32_t ms) {
        std::unique_lock lock(mutex_);
        ++waits_;
        changed_.wait_for(lock, std::chrono::milliseconds(ms),
                          [&] { return edges_ > 0 || cancelled_ || failing_; });
        if (failing_) return -1;
        if (std::exchange(cancelled_, false)) return 0;
        if (edges_ == 0) return 0;
        --edges_;
        return 1;
    }
    void edge() {
        change([&] { ++edges_; });
    }
    void cancel() {
        change([&] { cancelled_ = true; });
    }
    void fail() {
        change([&] { failing_ = true; });
    }
    int waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }

  private:
    void change(auto step) {
        {
            std::lock_guard lock(mutex_);
            step();
        }
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    int edges_ = 0, waits_ = 0;
    bool cancelled_ = false, failing_ = false;
};

class FindTaskTest : public testing::Test {
  protected:
    // The task's reader reports card arrivals through `edges`.
    void useEdges(const std::shared_ptr<EdgeScript>& edges) {
        state = std::make_shared<FinderState>(
            exchange, [] { return false; },
            FinderState::EdgeWait{[] { return true; }, [edges](std::uint32_t ms) { return edges->wait(ms); },
                                  [edges] { edges->cancel(); }});
        state->finder.typeA.searcher = searcher;
    }

    void SetUp() override { state->finder.typeA.searcher = searcher; }
    void TearDown() override { state->stop(); }

    void start(FindIdTask task) { ASSERT_TRUE(state->start(std::move(task), channel)); }

    std::vector<json> messages() const {
        std::vector<json> all;
        for (const auto& text : channel->sent())
            all.push_back(json::parse(text));
        return all;
    }
    bool waitForMessages(std::size_t count, std::chrono::milliseconds wait = 5s) const {
        const auto until = Clock::now() + wait;
        while (channel->sent().size() < count) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // The UIDs an event reports, in order.
    static std::vector<std::string> uids(const json& message) {
        std::vector<std::string> list;
        for (const auto& card : message.at("retval"))
            list.push_back(card.at("uid"));
        return list;
    }

    std::shared_ptr<FakeChannel> channel = std::make_shared<FakeChannel>();
    std::shared_ptr<std::mutex> exchange = std::make_shared<std::mutex>();
    std::shared_ptr<FinderState> state = std::make_shared<FinderState>(exchange);
    std::shared_ptr<scripted::TypeASearcher> searcher = std::make_shared<scripted::TypeASearcher>();
};

inline const std::string A = "A1A2A3A4";
inline const std::string B = "B1B2B3B4B5B6B7";

struct EventCase {
    const char* name;
    bool fixIdle;
    std::vector<TypeACards> passes;  // then nothing
    std::vector<std::vector<std::string>> events;
};

}  // namespace find_task_fixture

using namespace find_task_fixture;
