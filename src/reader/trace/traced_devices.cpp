/*
 * Implements the tracing HID and USB wrappers. Each call is passed to the wrapped handle
 * unchanged, and one JSON line is written per call with the request, what came back and the
 * result, which is then returned as is. Bytes read are hex-dumped only as far as the result or the
 * transferred count says they were filled. Each wrapper writes a "close" line when it is
 * destroyed.
 */
#include "reader/trace/traced_devices.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "reader/trace/device_trace.hpp"

namespace Orvane {
namespace {

// The first `count` bytes of `bytes`, as far as there are any: a result is only a number the
// device or its library gave.
std::string hexOfFirst(std::span<const std::uint8_t> bytes, long count) {
    // Clamped to the buffer: a negative result such as -1 dumps nothing, and a count of 70 on a
    // 65-byte buffer dumps all 65.
    const auto n = static_cast<std::size_t>(std::clamp<long>(count, 0, static_cast<long>(bytes.size())));
    return traceHex(bytes.first(n));
}

}  // namespace

nlohmann::json TraceTarget::record(const char* op) const {
    return traceRecord(readerType, device, op);
}

// ---- HID ----------------------------------------------------------------------------------------

TracedHid::~TracedHid() {
    // The wrapped handle is destroyed first, so the close line comes after the handle has been let
    // go.
    inner_.reset();
    target_.write(target_.record("close"));
}

int TracedHid::sent(const char* op, std::span<const std::uint8_t> report, int result) {
    nlohmann::json line = target_.record(op);
    line["out"] = traceHex(report);
    line["result"] = result;
    target_.write(line);
    return result;
}

int TracedHid::received(nlohmann::json line, std::span<const std::uint8_t> report, int result) {
    line["size"] = report.size();
    line["result"] = result;
    // The size is how much was asked for; the result decides how much of it is dumped as read.
    line["in"] = hexOfFirst(report, result);
    target_.write(line);
    return result;
}

int TracedHid::write(std::span<const std::uint8_t> report) {
    return sent("hidWrite", report, inner_->write(report));
}

int TracedHid::readTimeout(std::span<std::uint8_t> report, int timeoutMs) {
    nlohmann::json line = target_.record("hidRead");
    line["timeoutMs"] = timeoutMs;
    return received(std::move(line), report, inner_->readTimeout(report, timeoutMs));
}

int TracedHid::sendFeatureReport(std::span<const std::uint8_t> report) {
    return sent("featureSet", report, inner_->sendFeatureReport(report));
}

int TracedHid::getFeatureReport(std::span<std::uint8_t> report) {
    // The caller names the report in its first byte; that is part of the request.
    nlohmann::json line = target_.record("featureGet");
    // Taken before the call, which fills `report` and may overwrite this first byte; an empty
    // buffer is logged as -1.
    line["reportId"] = report.empty() ? -1 : report[0];
    return received(std::move(line), report, inner_->getFeatureReport(report));
}

// ---- USB ----------------------------------------------------------------------------------------

TracedUsb::~TracedUsb() {
    inner_.reset();
    target_.write(target_.record("close"));
}

int TracedUsb::interfaceCall(const char* op, int interfaceNumber, int result) {
    nlohmann::json line = target_.record(op);
    line["interface"] = interfaceNumber;
    line["result"] = result;
    target_.write(line);
    return result;
}

int TracedUsb::detachKernelDriver(int n) {
    return interfaceCall("detachKernel", n, inner_->detachKernelDriver(n));
}
int TracedUsb::attachKernelDriver(int n) {
    return interfaceCall("attachKernel", n, inner_->attachKernelDriver(n));
}
int TracedUsb::claimInterface(int n) {
    return interfaceCall("claim", n, inner_->claimInterface(n));
}
int TracedUsb::releaseInterface(int n) {
    return interfaceCall("release", n, inner_->releaseInterface(n));
}

int TracedUsb::bulkTransfer(std::uint8_t endpoint, std::span<std::uint8_t> data, int& transferred,
                            unsigned timeoutMs) {
    // Bit 7 of the endpoint address gives the direction: 0x81 is traced as bulkIn, 0x01 as
    // bulkOut.
    const bool in = (endpoint & 0x80) != 0;
    nlohmann::json line = target_.record(in ? "bulkIn" : "bulkOut");
    line["endpoint"] = endpoint;
    line["timeoutMs"] = timeoutMs;
    if (in) {
        line["size"] = data.size();
    } else {
        // Outgoing data is dumped before the call; for an IN transfer only the buffer size is
        // known at this point.
        line["out"] = traceHex(data);
    }
    const int result = inner_->bulkTransfer(endpoint, data, transferred, timeoutMs);
    line["result"] = result;
    line["transferred"] = transferred;
    // transferred, not result, counts the bytes that were filled.
    if (in) line["in"] = hexOfFirst(data, transferred);
    target_.write(line);
    return result;
}

int TracedUsb::controlTransfer(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, std::span<std::uint8_t> data, unsigned timeoutMs) {
    // Bit 7 of bmRequestType: device to host (USB 2.0, 9.3.1).
    const bool in = (requestType & 0x80) != 0;
    nlohmann::json line = target_.record("control");
    line["requestType"] = requestType;
    line["request"] = request;
    line["value"] = value;
    line["index"] = index;
    line["timeoutMs"] = timeoutMs;
    if (in) {
        line["size"] = data.size();
    } else {
        line["out"] = traceHex(data);
    }
    const int result = inner_->controlTransfer(requestType, request, value, index, data, timeoutMs);
    line["result"] = result;
    // For a control transfer, the result itself is the number of bytes received.
    if (in) line["in"] = hexOfFirst(data, result);
    target_.write(line);
    return result;
}

int TracedUsb::resetDevice() {
    // Unlike the other calls, the reset runs before its line is built; the line carries only the
    // result.
    const int result = inner_->resetDevice();
    nlohmann::json line = target_.record("reset");
    line["result"] = result;
    target_.write(line);
    return result;
}

}  // namespace Orvane
