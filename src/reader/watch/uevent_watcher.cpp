/*
 * Runs one thread that either polls the kernel uevent socket together with an eventfd, or, without
 * a socket, polls the eventfd alone with a timeout and compares fingerprints. Each kernel message
 * is parsed and filtered by uevent.hpp, and accepted changes go to changes_; counters and the last
 * ignored path are kept for inspection. stop writes to the eventfd, which ends either loop, then
 * joins and closes it; start while a thread runs returns the current mode.
 */
#include "reader/watch/uevent_watcher.hpp"

#include <linux/netlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <span>
#include <string>

#include "reader/base/reader_log.hpp"
#include "reader/watch/uevent.hpp"

namespace Orvane {
namespace {

// The kernel's multicast group of uevents (udev's own re-broadcasts are group 2).
constexpr unsigned kKernelGroup = 1;
// Room for a burst of events while the thread is busy; an overflow is a rescan, not a loss.
constexpr int kReceiveBuffer = 1 << 20;

int openUeventSocket() {
    // SOCK_CLOEXEC keeps the socket from passing into programs started by exec.
    const int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_KOBJECT_UEVENT);
    if (fd < 0) return -1;
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = kKernelGroup;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveBuffer, sizeof kReceiveBuffer);
    return fd;
}

}  // namespace

UeventWatcher::Mode UeventWatcher::start(Fingerprint fingerprint) {
    if (thread_.joinable()) return mode_;
    const int socket = openUeventSocket();
    if (socket < 0) {
        // Without a socket and without a fingerprint there is nothing to run.
        if (!fingerprint) return Mode::stopped;
        writeLogLine(LogLevel::warn, "no kernel device events here: readers are looked for every " +
                                         std::to_string(kRescanInterval.count()) + " ms");
        return startRescan(std::move(fingerprint), kRescanInterval);
    }
    const Mode mode = launch(Mode::monitor, [this, socket] {
        monitor(socket);
        ::close(socket);
    });
    // When launch fails no thread took the socket, so it is closed here; otherwise the thread
    // closes it once monitor returns.
    if (mode == Mode::stopped) ::close(socket);
    return mode;
}

UeventWatcher::Mode UeventWatcher::startRescan(Fingerprint fingerprint, std::chrono::milliseconds interval) {
    if (thread_.joinable()) return mode_;
    return launch(Mode::rescan,
                  [this, fingerprint = std::move(fingerprint), interval] { rescan(fingerprint, interval); });
}

UeventWatcher::Mode UeventWatcher::launch(Mode mode, std::function<void()> body) {
    // Opened anew on every launch and closed by stop, so each thread has its own wake-up
    // descriptor.
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) return Mode::stopped;
    mode_ = mode;
    thread_ = std::thread(std::move(body));
    return mode;
}

void UeventWatcher::stop() {
    if (!thread_.joinable()) return;
    const std::uint64_t one = 1;
    // Writing 1 makes the eventfd readable, which ends the poll in monitor or rescan.
    [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
    thread_.join();
    ::close(wakeFd_);
    wakeFd_ = -1;
    mode_ = Mode::stopped;
}

std::string UeventWatcher::lastIgnored() const {
    std::lock_guard lock(ignoredMutex_);
    return lastIgnored_;
}

void UeventWatcher::monitor(int socket) {
    std::array<pollfd, 2> fds{pollfd{socket, POLLIN, 0}, pollfd{wakeFd_, POLLIN, 0}};
    while (true) {
        if (::poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // A wake-up takes priority over pending events and returns without the failure log below.
        if (fds[1].revents != 0) return;
        if (fds[0].revents != 0 && !readOne(socket)) break;
    }
    writeLogLine(LogLevel::error, "the device event socket failed: plugged readers are no longer followed");
}

bool UeventWatcher::readOne(int socket) {
    // One byte more than the largest event: a longer message shows as truncated and is left out.
    std::array<std::uint8_t, kMaxUeventBytes + 1> buffer{};
    sockaddr_nl sender{};
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    // MSG_DONTWAIT: poll said readable, but if nothing is there the EAGAIN just returns to poll.
    const ssize_t length = ::recvmsg(socket, &header, MSG_DONTWAIT);
    if (length < 0) {
        if (errno == EAGAIN || errno == EINTR) return true;
        // Events were dropped while the buffer was full: whatever they said, look again.
        if (errno == ENOBUFS) {
            changes_.publish({DeviceChange::Action::changed, "rescan", "events dropped"});
            return true;
        }
        return false;
    }
    ++received_;
    // Only the kernel (port 0) speaks for the devices; a message from a process is ignored.
    const bool fromKernel = sender.nl_pid == 0 && (header.msg_flags & MSG_TRUNC) == 0;
    const auto event =
        fromKernel ? parseUevent(std::span(buffer.data(), static_cast<std::size_t>(length))) : std::nullopt;
    const auto change = event ? readerChange(*event) : std::nullopt;
    if (!change) {
        std::lock_guard lock(ignoredMutex_);
        lastIgnored_ = event ? event->devPath : std::string("(malformed)");
        return true;
    }
    ++passed_;
    changes_.publish(*change);
    return true;
}

void UeventWatcher::rescan(Fingerprint fingerprint, std::chrono::milliseconds interval) {
    std::string seen = fingerprint();
    pollfd wake{wakeFd_, POLLIN, 0};
    while (true) {
        const int ready = ::poll(&wake, 1, static_cast<int>(interval.count()));
        // A readable eventfd, or a poll error other than EINTR, ends the rescan; a timeout (0)
        // goes on to compare.
        if (ready > 0 || (ready < 0 && errno != EINTR)) return;
        std::string now = fingerprint();
        if (now == seen) continue;
        seen = std::move(now);
        changes_.publish({DeviceChange::Action::changed, "rescan", "reader devices"});
    }
}

}  // namespace Orvane
