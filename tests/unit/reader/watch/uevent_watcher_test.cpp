// The device watch on this machine's own kernel: a synthetic event (the "change" that root may write
// to a device's uevent file in sysfs) reaches the UeventWatcher through the kernel's netlink socket,
// with no udev daemon, and is filtered: a serial tty's event is passed on, a console's is not.

#include "reader/watch/uevent_watcher.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "support/wait_until.hpp"

using namespace std::chrono_literals;

namespace {

// Asks the kernel to send a "change" event for the device; false where sysfs will not take it.
bool synthesizeChange(const std::filesystem::path& device) {
    std::ofstream uevent(device / "uevent");
    uevent << "change";
    uevent.flush();
    return static_cast<bool>(uevent);
}

// The first serial tty of the machine (the kind the watch passes on), empty when there is none.
std::filesystem::path serialTty() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/sys/class/tty", ec)) {
        const std::string name = entry.path().filename();
        if ((name.starts_with("ttyS") || name.starts_with("ttyUSB") || name.starts_with("ttyACM")) &&
            std::filesystem::exists(entry.path() / "device"))
            return entry.path();
    }
    return {};
}

}  // namespace

TEST(UeventWatcherOnThisMachine, ASyntheticKernelEventReachesItAndIsFiltered) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may ask the kernel for a synthetic device event";
    const std::filesystem::path tty = serialTty();
    const std::filesystem::path console = "/sys/class/tty/tty0";
    if (tty.empty() || !std::filesystem::exists(console))
        GTEST_SKIP() << "no serial tty and console in sysfs";

    Orvane::DeviceChanges changes;
    Orvane::UeventWatcher watcher(changes);
    if (watcher.start() != Orvane::UeventWatcher::Mode::monitor)
        GTEST_SKIP() << "the kernel's uevent socket cannot be opened here";

    // The console's event arrives and is left out.
    if (!synthesizeChange(console)) GTEST_SKIP() << "sysfs does not take synthetic events here";
    EXPECT_TRUE(waitUntil([&] { return watcher.lastIgnored().ends_with("/tty0"); }));

    // The serial tty's is passed on as a change of a tty.
    ASSERT_TRUE(synthesizeChange(tty));
    ASSERT_TRUE(waitUntil([&] { return changes.last().name.ends_with("/" + tty.filename().string()); }))
        << "last change: " << changes.last().name << ", last left out: " << watcher.lastIgnored();
    EXPECT_EQ(changes.last().subsystem, "tty");
    EXPECT_EQ(changes.last().action, Orvane::DeviceChange::Action::changed);
    EXPECT_GE(watcher.received(), 2u);
    EXPECT_GE(watcher.passed(), 1u);

    watcher.stop();
    EXPECT_EQ(watcher.mode(), Orvane::UeventWatcher::Mode::stopped);
}

// Where no socket can be had, the watch looks at the devices every few seconds and tells a change
// only when what it sees differs.
TEST(UeventWatcherRescan, PublishesOnlyWhenTheFingerprintChanges) {
    Orvane::DeviceChanges changes;
    std::atomic<int> looks{0};
    std::atomic<int> devices{1};
    auto fingerprint = [&] {
        ++looks;
        return std::to_string(devices.load());
    };
    // Stands in for a machine without netlink: the rescan is started directly.
    Orvane::UeventWatcher watcher(changes);
    watcher.startRescan(fingerprint, 20ms);
    ASSERT_TRUE(waitUntil([&] { return looks >= 4; }));
    EXPECT_EQ(changes.count(), 0u);
    devices = 2;
    ASSERT_TRUE(waitUntil([&] { return changes.count() == 1; }));
    EXPECT_EQ(changes.last().subsystem, "rescan");
    const int seen = looks;
    ASSERT_TRUE(waitUntil([&] { return looks >= seen + 3; }));
    EXPECT_EQ(changes.count(), 1u);
}
