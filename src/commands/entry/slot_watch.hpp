#pragma once
// A reader slot's watch on its device: when the device the slot has open is unplugged the slot is
// lost (its reader closed, its card selections and hold gone, the session told), and when that same
// device is plugged back the slot opens it again by itself (the session told, a running finder
// woken). Another device of the same type is never taken for it. The slot keeps its reader type
// claimed while lost: it still is that reader's slot until the client closes or replaces it.
//
// The entry calls opened() and closed() with the reader's exchange mutex held; the process's reader
// watch calls look() from its thread, which takes the exchange mutex itself (and only tries: a slot
// busy with a command is looked at again shortly). The watch's own state has a mutex of its own,
// taken after the exchange mutex.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "commands/entry/find_task.hpp"
#include "protocol/channel.hpp"
#include "reader/reader_device_id.hpp"
#include "reader/rf_reader.hpp"

class SlotWatch {
  public:
    using Clock = std::chrono::steady_clock;

    // `lost` is set while the slot's device is gone and not yet back; the entry and its finder read it.
    SlotWatch(std::shared_ptr<RfReader> reader, std::shared_ptr<FinderState> finder, ChannelRef session,
              int slot, std::shared_ptr<std::atomic<bool>> lost)
        : reader_(std::move(reader)),
          finder_(std::move(finder)),
          session_(std::move(session)),
          slot_(slot),
          lost_(std::move(lost)) {}

    // The reader was opened on `device` / was closed (with the exchange mutex held).
    void opened(const Orvane::ReaderDeviceId& device);
    void closed();

    // Looks whether the slot's device went or came back, and acts on it. Returns when the slot
    // wants to be looked at again without a device change (a reopen to try again, a busy slot);
    // nullopt: only after a change. The device is looked for on the reader's own bus.
    std::optional<Clock::time_point> look(Clock::time_point now);

    // Reopens are at least kFirstRetry apart, whatever the device does in between; a failed one is
    // tried again after a wait that doubles up to kLastRetry. A device that flaps costs at most a
    // few opens a second.
    static constexpr std::chrono::milliseconds kFirstRetry{250};
    static constexpr std::chrono::milliseconds kLastRetry{2000};
    static constexpr std::chrono::milliseconds kBusyRetry{20};

  private:
    enum class State { closed, open, lost };

    void becomeLost();
    std::optional<Clock::time_point> tryBack(Orvane::DeviceBus& bus, Clock::time_point now);
    void send(const char* reason) const;

    std::shared_ptr<RfReader> reader_;
    std::shared_ptr<FinderState> finder_;
    ChannelRef session_;
    const int slot_;
    std::mutex mutex_;  // guards what follows
    State state_ = State::closed;
    Orvane::ReaderDeviceId device_;
    Clock::time_point lastTry_{};
    std::chrono::milliseconds retry_ = kFirstRetry;
    std::shared_ptr<std::atomic<bool>> lost_;
};
