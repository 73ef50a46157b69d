/*
 * Turns each host-side USB or HID operation into a JSON request and hands it to a ReaderScript.
 * Every request is tagged with the reader type and a vendor:product name. The script's answer
 * object is read back by ask into a result, optional input bytes and an optional transferred
 * count. Each operation then maps a missing answer to its own default, which is full success for
 * writes and a timeout, stall or zero for reads, and clamps the scripted result to the caller's
 * buffer. Beyond its fixed type, name and HID flag, the device keeps no state between calls.
 */
#include "sim/script/scripted_device.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

#include "crypto/hex.hpp"
#include "reader/bus/device_bus.hpp"

namespace rfsim {
namespace {

using nlohmann::json;

// A number from the script as an int; `fallback` when it is none or out of range.
int intOf(const json& answer, const char* key, int fallback) {
    // A missing key, a non-integer such as 2.5, or a string all yield the fallback.
    if (!answer.contains(key) || !answer[key].is_number_integer()) return fallback;
    const auto value = answer[key].get<long long>();
    // Reading as long long and range-checking means a value like 3000000000 falls back instead of
    // wrapping to a negative int.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return fallback;
    return static_cast<int>(value);
}

// Bounds a scripted result to [low, min(room, 2^20)], so a script cannot claim more bytes than the
// buffer holds. For example, 100 on a 64-byte report gives 64, and -5 with low -1 gives -1.
// Capping room first keeps the cast to int from overflowing on a huge span.
int clampResult(int result, int low, std::size_t room) {
    return std::clamp(result, low, static_cast<int>(std::min<std::size_t>(room, 1 << 20)));
}

const char* interfaceOp(SimDevice::InterfaceRequest request) {
    switch (request) {
        case SimDevice::InterfaceRequest::detachKernel:
            return "detachKernel";
        case SimDevice::InterfaceRequest::attachKernel:
            return "attachKernel";
        case SimDevice::InterfaceRequest::claim:
            return "claim";
        case SimDevice::InterfaceRequest::release:
            return "release";
    }
    return "?";
}

}  // namespace

// For example, vendor 0x0001 and product 0x00ab give "0001:00ab". Nine characters plus the
// terminator fit in the 16-byte buffer.
std::string usbDeviceName(const UsbIds& ids) {
    char name[16];
    std::snprintf(name, sizeof name, "%04x:%04x", unsigned{ids.vendorId}, unsigned{ids.productId});
    return name;
}

ScriptedDevice::ScriptedDevice(int type, UsbIds ids, std::shared_ptr<VirtualReader> reader,
                               std::shared_ptr<ReaderScript> script)
    : SimDevice(ids.vendorId, ids.productId, ids.hid, std::move(reader)),
      type_(type),
      name_(usbDeviceName(ids)),
      hid_(ids.hid),
      script_(std::move(script)) {}

// TraceReplay keeps only its request keys, so the added type and dev do not take part in its
// comparison. A non-object answer counts as no answer, and a missing result reads as 0.
std::optional<ScriptedDevice::Answer> ScriptedDevice::ask(json request) {
    request["type"] = type_;
    request["dev"] = name_;
    const std::optional<json> answer = script_->answer(request);
    if (!answer || !answer->is_object()) return std::nullopt;
    Answer out;
    out.result = intOf(*answer, "result", 0);
    if (answer->contains("in") && (*answer)["in"].is_string()) {
        // A script's bytes are checked as a device's are: bad hex is no bytes at all.
        out.in = Orvane::hexDecode((*answer)["in"].get<std::string>(), 1 << 20).value_or(Bytes{});
    }
    // Left unset when absent, so usbBulk can fall back to the whole buffer size. A present but
    // non-integer value reads as 0.
    if (answer->contains("transferred")) out.transferred = intOf(*answer, "transferred", 0);
    return out;
}

// Returns the number of bytes copied and zeroes the rest, so a short answer leaves no stale bytes.
// For example, an 8-byte buffer with 3 answer bytes copies 3, zeroes 5 and returns 3.
std::size_t ScriptedDevice::fill(std::span<std::uint8_t> buffer, const Bytes& in) {
    const std::size_t n = std::min(buffer.size(), in.size());
    std::copy_n(in.begin(), n, buffer.begin());
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(n), buffer.end(), 0);
    return n;
}

// Only an answer with a non-negative result opens the device; no answer means the open failed.
bool ScriptedDevice::hostOpen() {
    const auto answer = ask({{"op", "open"}, {"link", hid_ ? "hid" : "usb"}});
    return answer && answer->result >= 0;
}

void ScriptedDevice::hostClose() {
    ask({{"op", "close"}});
}

// With no answer the whole report counts as written.
int ScriptedDevice::hidWrite(std::span<const std::uint8_t> report) {
    const auto answer = ask({{"op", "hidWrite"}, {"out", Orvane::hexEncode(report)}});
    return answer ? clampResult(answer->result, -1, report.size()) : static_cast<int>(report.size());
}

int ScriptedDevice::hidRead(std::span<std::uint8_t> report) {
    const auto answer = ask({{"op", "hidRead"}, {"size", report.size()}});
    if (!answer) return 0;  // nothing within the timeout
    fill(report, answer->in);
    return clampResult(answer->result, -1, report.size());
}

int ScriptedDevice::hidSendFeature(std::span<const std::uint8_t> report) {
    const auto answer = ask({{"op", "featureSet"}, {"out", Orvane::hexEncode(report)}});
    return answer ? clampResult(answer->result, -1, report.size()) : static_cast<int>(report.size());
}

int ScriptedDevice::hidGetFeature(std::span<std::uint8_t> report) {
    // The caller puts the report id in the first byte; an empty buffer sends -1.
    const int reportId = report.empty() ? -1 : report[0];
    const auto answer = ask({{"op", "featureGet"}, {"size", report.size()}, {"reportId", reportId}});
    if (!answer) return -1;  // the control read stalls
    fill(report, answer->in);
    return clampResult(answer->result, -1, report.size());
}

int ScriptedDevice::usbBulk(std::uint8_t endpoint, std::span<std::uint8_t> data, int& transferred) {
    transferred = 0;
    // Bit 7 of the endpoint address is the USB direction: 0x81 is IN, 0x01 is OUT.
    const bool in = (endpoint & 0x80) != 0;
    json request = {{"op", in ? "bulkIn" : "bulkOut"}, {"endpoint", endpoint}};
    if (in) {
        request["size"] = data.size();
    } else {
        request["out"] = Orvane::hexEncode(data);
    }
    const auto answer = ask(std::move(request));
    // Unanswered, an IN transfer times out, while an OUT transfer counts as fully sent.
    if (!answer) {
        if (in) return Orvane::usb_error::kTimeout;
        transferred = static_cast<int>(data.size());
        return 0;
    }
    if (in) {
        transferred = static_cast<int>(fill(data, answer->in));
    } else {
        // Bounded to [0, size], so a script cannot report a negative count or more than was
        // offered.
        transferred =
            clampResult(answer->transferred.value_or(static_cast<int>(data.size())), 0, data.size());
    }
    return std::min(answer->result, 0);  // libusb's results here are 0 or an error
}

int ScriptedDevice::usbControl(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::span<std::uint8_t> data) {
    const bool in = (requestType & 0x80) != 0;
    json line = {{"op", "control"},
                 {"requestType", requestType},
                 {"request", request},
                 {"value", value},
                 {"index", index}};
    if (in) {
        line["size"] = data.size();
    } else {
        line["out"] = Orvane::hexEncode(data);
    }
    const auto answer = ask(std::move(line));
    if (!answer) return in ? Orvane::usb_error::kTimeout : static_cast<int>(data.size());
    if (in) fill(data, answer->in);
    // The low bound of INT_MIN passes any negative error through unchanged; a positive result is
    // still capped at the buffer size.
    return clampResult(answer->result, std::numeric_limits<int>::min(), data.size());
}

int ScriptedDevice::usbReset() {
    const auto answer = ask({{"op", "reset"}});
    // No answer counts as success, and a positive result also becomes 0.
    return answer ? std::min(answer->result, 0) : 0;
}

int ScriptedDevice::usbInterface(InterfaceRequest request, int interfaceNumber) {
    const auto answer = ask({{"op", interfaceOp(request)}, {"interface", interfaceNumber}});
    // With no answer, the base SimDevice handling decides the result.
    return answer ? std::min(answer->result, 0) : SimDevice::usbInterface(request, interfaceNumber);
}

}  // namespace rfsim
