#pragma once
// The process's one count of device changes: the machine's device events (a USB reader, a serial
// port or a hidraw node came, went or changed), the simulator's cables and pcscd's reader list all
// end up here. Nothing is queued: a publisher bumps the count, a listener wakes when it moved and
// looks at what is plugged in now. So a device that flaps a thousand times a second costs a counter
// increment per event, and a listener that is slow to look misses nothing but the repeats.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace Orvane {

struct DeviceChange {
    enum class Action { added, removed, changed };
    Action action = Action::changed;
    std::string subsystem;  // "usb", "tty", "hidraw", "pcsc", "sim", "rescan"
    std::string name;       // what the source calls the device (a sysfs path, a port, a reader name)
};

class DeviceChanges {
  public:
    static DeviceChanges& process();

    // Any thread; never blocks for long.
    void publish(const DeviceChange& change);
    std::uint64_t count() const;
    // The last change published.
    DeviceChange last() const;
    // Returns when the count differs from `seen`, `timeout` has passed or wake() was called; the
    // count then.
    std::uint64_t waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout);
    // Ends every wait now (a listener that is stopping).
    void wake();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t count_ = 0;
    std::uint64_t wakes_ = 0;
    DeviceChange last_;
};

}  // namespace Orvane
