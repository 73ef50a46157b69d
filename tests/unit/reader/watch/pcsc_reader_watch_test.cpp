// pcscd's reader list followed through its plug-and-play notification: a reader coming or going is
// a device change, pcscd going away is one too, and stop() ends a wait in progress at once.

#include "reader/watch/pcsc_reader_watch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "support/wait_until.hpp"

using namespace std::chrono_literals;
namespace pcsc = Orvane::pcsc;

namespace {

// pcscd as the notification sees it: a reader count that the test changes, waits that end on a
// change, a cancel or their time-out, and a daemon the test can stop.
class NotifyingPcsc : public pcsc::PcscApi {
  public:
    void setReaders(std::uint32_t count) {
        std::lock_guard lock(mutex_);
        readers_ = count;
        changed_.notify_all();
    }
    void stopDaemon() {
        std::lock_guard lock(mutex_);
        running_ = false;
        changed_.notify_all();
    }
    int waits() const {
        std::lock_guard lock(mutex_);
        return waits_;
    }

    pcsc::Result establishContext(pcsc::Context& context) override {
        std::lock_guard lock(mutex_);
        if (!running_) return pcsc::kNoService;
        context = 1;
        return pcsc::kSuccess;
    }
    pcsc::Result releaseContext(pcsc::Context) override { return pcsc::kSuccess; }
    pcsc::Result getStatusChange(pcsc::Context, std::uint32_t timeoutMs,
                                 std::span<pcsc::ReaderState> readers) override {
        std::unique_lock lock(mutex_);
        ++waits_;
        pcsc::ReaderState& notification = readers[0];
        // pcsc-lite keeps the reader count in the upper half of the notification's state.
        auto now = [&] { return readers_ << 16; };
        const bool changed = changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            return cancelled_ || !running_ || notification.current == pcsc::state::kUnaware ||
                   now() != (notification.current & 0xFFFF0000u);
        });
        if (cancelled_) {
            cancelled_ = false;
            return pcsc::kCancelled;
        }
        if (!running_) return pcsc::kServiceStopped;
        if (!changed) return pcsc::kTimeout;
        notification.event = now() | pcsc::state::kChanged;
        return pcsc::kSuccess;
    }
    pcsc::Result cancel(pcsc::Context) override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
        return pcsc::kSuccess;
    }
    pcsc::Result listReaders(pcsc::Context, std::vector<std::string>&) override { return pcsc::kSuccess; }
    pcsc::Result connect(pcsc::Context, const std::string&, pcsc::Card&, pcsc::Protocol&) override {
        return pcsc::kNoSmartcard;
    }
    pcsc::Result disconnect(pcsc::Card, bool) override { return pcsc::kSuccess; }
    pcsc::Result status(pcsc::Card, std::vector<std::uint8_t>&) override { return pcsc::kInvalidHandle; }
    pcsc::Result transmit(pcsc::Card, pcsc::Protocol, std::span<const std::uint8_t>,
                          std::vector<std::uint8_t>&) override {
        return pcsc::kInvalidHandle;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint32_t readers_ = 1;
    bool running_ = true;
    bool cancelled_ = false;
    int waits_ = 0;
};

}  // namespace

TEST(PcscReaderWatch, ReadersComingAndGoingAndPcscdLeavingAreChanges) {
    NotifyingPcsc api;
    Orvane::DeviceChanges changes;
    Orvane::PcscReaderWatch watch(api, changes);
    watch.start();
    ASSERT_TRUE(waitUntil([&] { return api.waits() >= 2; }));  // the first answer is what is there now
    EXPECT_EQ(changes.count(), 0u);

    api.setReaders(2);
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(changes.last().subsystem, "pcsc");
    api.setReaders(1);
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 2; }));

    api.stopDaemon();
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 3; }));
    EXPECT_EQ(changes.last().action, Orvane::DeviceChange::Action::removed);

    const auto stopping = std::chrono::steady_clock::now();
    watch.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, 1s);  // not the retry pause
}

TEST(PcscReaderWatch, StopEndsAWaitInProgress) {
    NotifyingPcsc api;
    Orvane::DeviceChanges changes;
    Orvane::PcscReaderWatch watch(api, changes);
    watch.start();
    ASSERT_TRUE(waitUntil([&] { return api.waits() >= 2; }));
    const auto stopping = std::chrono::steady_clock::now();
    watch.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping,
              std::chrono::milliseconds(Orvane::PcscReaderWatch::kWaitSliceMs / 2));
}
