#pragma once
// The process's one thread that follows the device changes for every open reader slot: after each
// change it has every slot look at its device (slot_watch.hpp), and tells the sessions that asked
// that the machine's readers changed, at most once per kDevicesEventGap. Between changes it looks
// again where a slot asked to (a reopen to retry) and, every kSafetyLook, everywhere: a device change
// that never came (no device events on this machine) is not missed for longer than that.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "commands/entry/slot_watch.hpp"
#include "reader/bus/device_changes.hpp"

class ReaderWatch {
  public:
    static ReaderWatch& process();

    explicit ReaderWatch(Orvane::DeviceChanges& changes = Orvane::DeviceChanges::process())
        : changes_(changes) {}
    ~ReaderWatch() { stop(); }
    ReaderWatch(const ReaderWatch&) = delete;
    ReaderWatch& operator=(const ReaderWatch&) = delete;

    // Starts the thread (the devices events need it before any slot opens); add() starts it too.
    void start();
    // Follows `slot` while it lives; starts the thread on first use (again after stop()).
    void add(const std::shared_ptr<SlotWatch>& slot);
    // Has every slot look now (a finder found its reader's device failing).
    void nudge();
    // Ends the thread (the process is stopping).
    void stop();

    static constexpr std::chrono::milliseconds kDevicesEventGap{250};
    static constexpr std::chrono::milliseconds kSafetyLook{2000};

  private:
    using Clock = SlotWatch::Clock;
    void run(std::uint64_t seen);
    // Every slot looks; returns the earliest time one asked to be looked at again.
    Clock::time_point lookAll(Clock::time_point now);
    void startLocked();

    Orvane::DeviceChanges& changes_;
    std::mutex mutex_;
    std::vector<std::weak_ptr<SlotWatch>> slots_;
    bool stopping_ = false;
    bool nudged_ = false;
    std::thread thread_;
};
