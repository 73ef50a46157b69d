/*
 * Keeps one process-wide count of device changes under a mutex, together with the last change. A
 * condition variable wakes waiters when the count moves or wake() is called.
 */
#include "reader/bus/device_changes.hpp"

namespace Orvane {

DeviceChanges& DeviceChanges::process() {
    static DeviceChanges changes;
    return changes;
}

void DeviceChanges::publish(const DeviceChange& change) {
    {
        std::lock_guard lock(mutex_);
        ++count_;
        last_ = change;
    }
    changed_.notify_all();
}

std::uint64_t DeviceChanges::count() const {
    std::lock_guard lock(mutex_);
    return count_;
}

DeviceChange DeviceChanges::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

std::uint64_t DeviceChanges::waitForChange(std::uint64_t seen, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    // Taking a snapshot of wakes_ lets a wake() during this wait end it even when the change count
    // did not move.
    const std::uint64_t wakes = wakes_;
    changed_.wait_for(lock, timeout, [&] { return count_ != seen || wakes_ != wakes; });
    return count_;
}

void DeviceChanges::wake() {
    {
        std::lock_guard lock(mutex_);
        ++wakes_;
    }
    changed_.notify_all();
}

}  // namespace Orvane
