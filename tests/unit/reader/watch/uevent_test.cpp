// The kernel's uevent messages: what is taken for a reader device, and what is left out as
// malformed, oversized or about another device.

#include "reader/watch/uevent.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A message as the kernel sends it: the pieces, each ended by a NUL.
std::vector<std::uint8_t> message(std::initializer_list<std::string> pieces) {
    // Each piece is copied without its std::string terminator and then one 0 byte is appended, so
    // {"a", "bc"} becomes 'a', 0, 'b', 'c', 0: five bytes, always ending on a NUL unless the
    // caller removes it.
    std::vector<std::uint8_t> bytes;
    for (const std::string& piece : pieces) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
        bytes.push_back(0);
    }
    return bytes;
}

// Runs both stages in order: parseUevent first, and readerChange only on a message that parsed. A
// malformed message and a device that is not a reader both come out as nullopt, so tests that must
// tell them apart also call parseUevent themselves.
std::optional<Orvane::DeviceChange> changeOf(const std::vector<std::uint8_t>& bytes) {
    const auto event = Orvane::parseUevent(bytes);
    return event ? Orvane::readerChange(*event) : std::nullopt;
}

// One USB device path shared by the cases; the "action@path" header and DEVPATH carry the same
// path, because a message whose DEVPATH disagrees with its header is refused as malformed.
const char* kCh340Path = "/devices/pci0000:00/0000:00:14.0/usb1/1-2";

}  // namespace

TEST(Uevent, AReaderDeviceBecomesAChange) {
    using Action = Orvane::DeviceChange::Action;
    // One message with the action and subsystem its change must have; what is only the label shown
    // by SCOPED_TRACE.
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Action action;
        const char* subsystem;
    };
    // A std::string copy, so that "add@" + ch340 concatenates instead of adding pointers.
    const std::string ch340 = kCh340Path;
    const Case cases[] = {
        {"CH340 plugged",
         message({"add@" + ch340, "ACTION=add", "DEVPATH=" + ch340, "SUBSYSTEM=usb",
                  "DEVNAME=bus/usb/001/009", "DEVTYPE=usb_device", "PRODUCT=1a86/7523/264", "SEQNUM=1"}),
         Action::added, "usb"},
        {"VA HID reader pulled",
         message({"remove@" + ch340, "ACTION=remove", "DEVPATH=" + ch340, "SUBSYSTEM=usb",
                  "DEVTYPE=usb_device", "PRODUCT=483/5751/200"}),
         Action::removed, "usb"},
        {"USB-serial tty",
         message({"add@/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "ACTION=add",
                  "DEVPATH=/devices/usb1/1-2/1-2:1.0/ttyUSB0/tty/ttyUSB0", "SUBSYSTEM=tty",
                  "DEVNAME=ttyUSB0"}),
         Action::added, "tty"},
        {"synthetic change of a UART",
         message({"change@/devices/pnp0/00:00/tty/ttyS0", "ACTION=change",
                  "DEVPATH=/devices/pnp0/00:00/tty/ttyS0", "SUBSYSTEM=tty", "SYNTH_UUID=0", "DEVNAME=ttyS0"}),
         Action::changed, "tty"},
        {"hidraw node unbound",
         message({"unbind@/devices/x/hidraw/hidraw3", "ACTION=unbind", "DEVPATH=/devices/x/hidraw/hidraw3",
                  "SUBSYSTEM=hidraw", "DEVNAME=hidraw3"}),
         Action::removed, "hidraw"},
    };
    // ASSERT_TRUE returns from the whole test, so a case that yields no change also hides the
    // cases after it; SCOPED_TRACE names the case that failed.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto change = changeOf(c.bytes);
        ASSERT_TRUE(change);
        EXPECT_EQ(change->action, c.action);
        EXPECT_EQ(change->subsystem, c.subsystem);
        // For every subsystem here the change's name starts with '/', like the DEVPATH it comes
        // from; unbind maps to removed and change to changed, as the cases above show.
        EXPECT_EQ(change->name.front(), '/');
    }
}

TEST(Uevent, OtherDevicesAndOtherActionsAreLeftOut) {
    const std::string path = kCh340Path;
    const std::vector<std::uint8_t> cases[] = {
        // A USB device with ids no reader has, a reader's interface (not the whole device), a console.
        message({"add@" + path, "ACTION=add", "DEVPATH=" + path, "SUBSYSTEM=usb", "DEVTYPE=usb_device",
                 "PRODUCT=46d/c52b/1211"}),
        message({"add@" + path + ":1.0", "ACTION=add", "DEVPATH=" + path + ":1.0", "SUBSYSTEM=usb",
                 "DEVTYPE=usb_interface", "PRODUCT=1a86/7523/264"}),
        message({"change@/devices/virtual/tty/tty0", "ACTION=change", "DEVPATH=/devices/virtual/tty/tty0",
                 "SUBSYSTEM=tty", "DEVNAME=tty0"}),
        message({"add@/devices/virtual/block/loop0", "ACTION=add", "DEVPATH=/devices/virtual/block/loop0",
                 "SUBSYSTEM=block", "DEVNAME=loop0"}),
        // A reader's device, but an action that neither adds nor removes it.
        message({"move@" + path, "ACTION=move", "DEVPATH=" + path, "SUBSYSTEM=usb", "DEVTYPE=usb_device",
                 "PRODUCT=1a86/7523/264"}),
        // Ids that only look like a reader's.
        message({"add@" + path, "ACTION=add", "DEVPATH=" + path, "SUBSYSTEM=usb", "DEVTYPE=usb_device",
                 "PRODUCT=1a86/75230/264"}),
        message({"add@" + path, "ACTION=add", "DEVPATH=" + path, "SUBSYSTEM=usb", "DEVTYPE=usb_device",
                 "PRODUCT=1a86"}),
    };
    // Each message must still parse, so its absence from changeOf comes from readerChange leaving
    // it out, not from a malformed message.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(Orvane::parseUevent(cases[i]));
        EXPECT_FALSE(changeOf(cases[i]));
    }
}

TEST(Uevent, MalformedMessagesAreNoEvents) {
    const std::string tty = "/devices/pnp0/00:00/tty/ttyS0";
    std::vector<std::uint8_t> unterminated =
        message({"add@" + tty, "ACTION=add", "DEVPATH=" + tty, "SUBSYSTEM=tty"});
    // Dropping the last byte removes the final NUL, so the message ends inside its last piece.
    unterminated.pop_back();
    // The 2100-byte value is meant to exceed kMaxUeventBytes; the parser must refuse it by size,
    // while a message of exactly that size is accepted below.
    std::vector<std::uint8_t> oversized = message(
        {"add@" + tty, "ACTION=add", "DEVPATH=" + tty, "SUBSYSTEM=tty", "X=" + std::string(2100, 'a')});
    const std::vector<std::uint8_t> cases[] = {
        {},
        unterminated,
        oversized,
        message({"add" + tty, "ACTION=add", "SUBSYSTEM=tty"}),               // no '@'
        message({"@" + tty, "ACTION=", "SUBSYSTEM=tty"}),                    // no action
        message({"add@", "ACTION=add", "SUBSYSTEM=tty"}),                    // no path
        message({"add@devices/x", "ACTION=add", "SUBSYSTEM=tty"}),           // not under /sys
        message({"add@" + tty, "ACTION=add", "DEVPATH=" + tty}),             // no subsystem
        message({"add@" + tty, "ACTION=remove", "SUBSYSTEM=tty"}),           // disagrees with the header
        message({"add@" + tty, "DEVPATH=/devices/other", "SUBSYSTEM=tty"}),  // disagrees with the header
        message({"add@" + tty, "SUBSYSTEM", "DEVNAME=ttyS0"}),               // a field without '='
        message({"add@" + tty, "=tty"}),                                     // nor a name
        message({"add@" + tty, "SUBSYSTEM=tty", "DEVNAME=tty\x1bS0"}),       // a control byte
        message({"libudev", "ACTION=add", "SUBSYSTEM=tty"}),                 // udev's re-broadcast
    };
    // Each case must fail at parseUevent itself; readerChange is never reached.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(Orvane::parseUevent(cases[i]));
    }
    // The largest message the kernel sends is still one.
    std::vector<std::uint8_t> largest = message({"add@" + tty, "ACTION=add", "SUBSYSTEM=tty", "X="});
    // Inserting before end() - 1 grows the X= value while keeping the final NUL last; the base
    // message is 34 + 11 + 14 + 3 = 62 bytes, so kMaxUeventBytes - 62 bytes of 'a' bring it to
    // exactly the limit, which shows the limit is inclusive.
    largest.insert(largest.end() - 1, Orvane::kMaxUeventBytes - largest.size(), 'a');
    ASSERT_EQ(largest.size(), Orvane::kMaxUeventBytes);
    EXPECT_TRUE(Orvane::parseUevent(largest));
}
