/*
 * Keeps the process's single device trace in a mutex-guarded shared pointer. It also builds the
 * common start of each trace line: the UTC time with milliseconds, reader type, device and
 * operation.
 */
#include "reader/trace/device_trace.hpp"

#include <chrono>
#include <ctime>
#include <mutex>
#include <nlohmann/json.hpp>

#include "crypto/hex.hpp"

namespace Orvane {
namespace {

std::mutex traceMutex;
// Null until startDeviceTrace succeeds.
std::shared_ptr<TraceFile> running;

// "2024-05-01T09:30:12.345Z": UTC with milliseconds, so lines from several threads sort by time.
std::string timeText() {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // Milliseconds within the current second, 0 to 999, taken from the same instant as the
    // seconds.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char text[40];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // strftime writes 19 characters, so the 5-character ".mmmZ" and its terminator fit in the
    // 40-byte buffer.
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
    return text;
}

}  // namespace

bool startDeviceTrace(const std::string& path, std::uintmax_t maxBytes) {
    // The file is opened outside the lock, and a failed open leaves any running trace in place.
    auto file = std::make_shared<TraceFile>(path, maxBytes);
    if (!file->open()) return false;
    std::lock_guard lock(traceMutex);
    running = std::move(file);
    return true;
}

std::shared_ptr<TraceFile> deviceTrace() {
    std::lock_guard lock(traceMutex);
    // Returns a copy of the pointer, so a caller keeps the file alive while writing even if a new
    // trace replaces it.
    return running;
}

nlohmann::json traceRecord(int readerType, const std::string& device, const char* op) {
    return {{"time", timeText()}, {"type", readerType}, {"dev", device}, {"op", op}};
}

std::string traceHex(std::span<const std::uint8_t> bytes) {
    return hexEncode(bytes);
}

}  // namespace Orvane
