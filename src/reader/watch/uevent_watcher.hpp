#pragma once
// The process's watch on the machine's device events: one thread reading the kernel's uevent
// netlink socket (no udev daemon needed: the kernel sends to it directly), passing on the events
// about devices a reader may be (uevent.hpp) as device changes. Where no such socket can be had
// (a sandbox without netlink), the thread looks at the reader devices every few seconds instead
// and publishes a change when what it sees differs.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "reader/bus/device_changes.hpp"

namespace Orvane {

class UeventWatcher {
  public:
    enum class Mode { stopped, monitor, rescan };
    // What the rescan compares between two looks: any text that changes when the devices do.
    using Fingerprint = std::function<std::string()>;

    explicit UeventWatcher(DeviceChanges& changes = DeviceChanges::process()) : changes_(changes) {}
    ~UeventWatcher() { stop(); }
    UeventWatcher(const UeventWatcher&) = delete;
    UeventWatcher& operator=(const UeventWatcher&) = delete;

    // Starts the thread: monitor when the kernel's socket opens, else rescan with `fingerprint`
    // every rescanInterval (stopped when there is neither).
    Mode start(Fingerprint fingerprint = {});
    // The rescan alone, looking every `interval` (a machine without the socket, and tests).
    Mode startRescan(Fingerprint fingerprint, std::chrono::milliseconds interval);
    void stop();
    Mode mode() const { return mode_; }

    // Messages read from the socket, and of them those passed on (the rest were malformed or about
    // other devices); with the sysfs path of the last one left out, for tests and the log.
    std::uint64_t received() const { return received_; }
    std::uint64_t passed() const { return passed_; }
    std::string lastIgnored() const;

    static constexpr std::chrono::milliseconds kRescanInterval{2000};

  private:
    void monitor(int socket);
    void rescan(Fingerprint fingerprint, std::chrono::milliseconds interval);
    // Opens the wake-up descriptor and runs `body` on the thread; stopped when no descriptor opens.
    Mode launch(Mode mode, std::function<void()> body);
    // One message from the socket; false when the socket failed for good.
    bool readOne(int socket);

    DeviceChanges& changes_;
    std::atomic<Mode> mode_{Mode::stopped};
    int wakeFd_ = -1;  // an eventfd that ends the thread's poll
    std::thread thread_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<std::uint64_t> passed_{0};
    mutable std::mutex ignoredMutex_;
    std::string lastIgnored_;
};

}  // namespace Orvane
