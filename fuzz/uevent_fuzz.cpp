// Feeds arbitrary bytes to the uevent parser and its reader filter, as the kernel's socket (or
// anything that manages to send to it) might deliver them. What must not happen is a crash, a hang
// or an exception; what is taken for an event must be one.

#include <cstdint>
#include <span>

#include "reader/watch/uevent.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto event = Orvane::parseUevent(std::span(data, size));
    if (!event) return 0;
    if (event->action.empty() || event->devPath.empty() || event->devPath.front() != '/' ||
        event->subsystem.empty() || size > Orvane::kMaxUeventBytes)
        __builtin_trap();
    if (const auto change = Orvane::readerChange(*event)) {
        if (change->subsystem != "usb" && change->subsystem != "tty" && change->subsystem != "hidraw")
            __builtin_trap();
    }
    return 0;
}
