/*
 * Parses a raw netlink uevent into a Uevent and decides whether it concerns a reader. parseUevent
 * splits the bytes into NUL-ended pieces: the first is the ACTION@DEVPATH header, each later one a
 * KEY=VALUE field handed to setField, and any bad piece rejects the whole message. readerChange
 * then maps the action to a DeviceChange and keeps only USB devices with reader ids, serial ttys
 * and hidraw nodes.
 */
#include "reader/watch/uevent.hpp"

#include <algorithm>
#include <charconv>
#include <string_view>

#include "reader/base/usb_reader_ids.hpp"

namespace Orvane {
namespace {

bool printable(std::string_view text) {
    return std::ranges::all_of(text, [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        // Rejects control bytes below space and DEL; bytes 0x80 and above pass, so UTF-8 names are
        // kept.
        return byte >= 0x20 && byte != 0x7f;
    });
}

// The next NUL-ended piece of `rest`, taken off it; nullopt when no NUL ends it.
std::optional<std::string_view> takePiece(std::string_view& rest) {
    const std::size_t end = rest.find('\0');
    if (end == std::string_view::npos) return std::nullopt;
    const std::string_view piece = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return piece;
}

bool setField(Uevent& event, std::string_view key, std::string_view value) {
    // ACTION and DEVPATH fields must repeat the header exactly; a mismatch makes the whole message
    // malformed.
    if (key == "ACTION") return value == event.action;
    if (key == "DEVPATH") return value == event.devPath;
    if (key == "SUBSYSTEM")
        event.subsystem = value;
    else if (key == "DEVNAME")
        event.devName = value;
    else if (key == "DEVTYPE")
        event.devType = value;
    else if (key == "PRODUCT")
        event.product = value;
    return true;
}

std::optional<std::uint16_t> hexField(std::string_view text) {
    std::uint16_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    // Rejects an empty text, trailing non-hex characters ("7523x") and values above 0xffff
    // ("1ffff" is out of range for uint16).
    if (ec != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return value;
}

// PRODUCT=1a86/7523/264: whether the ids are a USB reader's or the CH340 bridge's.
bool readerProduct(std::string_view product) {
    const std::size_t first = product.find('/');
    if (first == std::string_view::npos) return false;
    const std::size_t second = product.find('/', first + 1);
    const auto vendor = hexField(product.substr(0, first));
    // With no second '/', second is npos and the length wraps to take the rest: "1a86/7523" still
    // yields device 7523.
    const auto device = hexField(product.substr(first + 1, second - first - 1));
    if (!vendor || !device) return false;
    return std::ranges::any_of(usbReaderIds(), [&](const UsbReaderId& id) {
        return id.vendorId == *vendor && id.productId == *device;
    });
}

// ttyS0, ttyUSB0, ttyACM0, ttyAMA0: "tty" and a letter. tty, tty0 … tty63 are the consoles.
bool serialTty(std::string_view name) {
    // "tty" alone, "tty0" and "tty63" fail the letter test at index 3; "ttyUSB0" passes.
    return name.size() > 3 && name.starts_with("tty") &&
           ((name[3] >= 'A' && name[3] <= 'Z') || (name[3] >= 'a' && name[3] <= 'z'));
}

std::optional<DeviceChange::Action> actionOf(std::string_view action) {
    if (action == "add" || action == "bind") return DeviceChange::Action::added;
    if (action == "remove" || action == "unbind") return DeviceChange::Action::removed;
    if (action == "change") return DeviceChange::Action::changed;
    return std::nullopt;
}

}  // namespace

std::optional<Uevent> parseUevent(std::span<const std::uint8_t> message) {
    if (message.empty() || message.size() > kMaxUeventBytes) return std::nullopt;
    std::string_view rest(reinterpret_cast<const char*>(message.data()), message.size());
    const auto header = takePiece(rest);
    if (!header || !printable(*header)) return std::nullopt;
    const std::size_t at = header->find('@');
    // The header needs a non-empty action and path around '@': "add@" and "@/devices" are
    // rejected.
    if (at == std::string_view::npos || at == 0 || at + 1 >= header->size()) return std::nullopt;
    Uevent event;
    event.action = header->substr(0, at);
    event.devPath = header->substr(at + 1);
    // devPath cannot be empty here, since the check before requires a character after '@'.
    if (event.devPath.front() != '/') return std::nullopt;
    while (!rest.empty()) {
        const auto field = takePiece(rest);
        if (!field || !printable(*field)) return std::nullopt;
        const std::size_t equals = field->find('=');
        if (equals == std::string_view::npos || equals == 0) return std::nullopt;
        if (!setField(event, field->substr(0, equals), field->substr(equals + 1))) return std::nullopt;
    }
    // A message with no SUBSYSTEM field is dropped, because readerChange decides by subsystem.
    if (event.subsystem.empty()) return std::nullopt;
    return event;
}

std::optional<DeviceChange> readerChange(const Uevent& event) {
    const auto action = actionOf(event.action);
    if (!action) return std::nullopt;
    const bool reader =
        (event.subsystem == "usb" && event.devType == "usb_device" && readerProduct(event.product)) ||
        (event.subsystem == "tty" && serialTty(event.devName)) || event.subsystem == "hidraw";
    if (!reader) return std::nullopt;
    return DeviceChange{*action, event.subsystem, event.devPath};
}

}  // namespace Orvane
