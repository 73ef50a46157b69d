/*
 * Limits log lines per kind and in total and maps the module's levels to spdlog. passLogLine finds
 * the kind's limiter, keyed by format pointer, under one mutex and asks it, and the limiter draws
 * from the shared token bucket only when its own one-second window has room.
 */
#include "protocol/log_limit.hpp"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <unordered_map>

bool LogBudget::take(Clock::time_point now) {
    // Refill: 0.4 lines left and 2 s later gives 10.4, so ten lines pass. passLogLine reads the
    // time before locking, so calls may arrive out of order; an earlier time neither refills nor
    // moves last_ back.
    if (started_ && now > last_)
        lines_ = std::min(kBurst, lines_ + std::chrono::duration<double>(now - last_).count() * kPerSecond);
    if (!started_ || now > last_) last_ = now;
    started_ = true;
    if (lines_ < 1) return false;
    lines_ -= 1;
    return true;
}

LogRateLimit::Verdict LogRateLimit::pass(Clock::time_point now, LogBudget* total) {
    if (now - windowStart_ >= std::chrono::seconds(1)) {
        windowStart_ = now;
        inWindow_ = 0;
    }
    Verdict verdict;
    verdict.write = inWindow_ < kLinesPerSecond && (total == nullptr || total->take(now));
    if (verdict.write)
        ++inWindow_;
    else if (suppressed_++ == 0)
        summaryDue_ = now + kSummaryEvery;
    if (suppressed_ > 0 && now >= summaryDue_) {
        verdict.suppressed = suppressed_;
        suppressed_ = 0;
    }
    return verdict;
}

namespace {

struct Limits {
    std::mutex mutex;
    std::unordered_map<const char*, LogRateLimit> byKind;
    LogBudget total;
};

Limits& limits() {
    static Limits all;
    return all;
}

}  // namespace

LogRateLimit::Verdict passLogLine(const char* kind) {
    // Kinds are the format texts in the code, so the map stays small; the bound is for a format
    // built at run time, which would otherwise add a kind per line.
    static constexpr std::size_t kMaxKinds = 4096;
    Limits& all = limits();
    const auto now = LogRateLimit::Clock::now();
    std::lock_guard lock(all.mutex);
    // Keyed by pointer, so equal texts at different addresses are separate kinds; clearing drops
    // every kind's window and unreported count.
    if (all.byKind.size() >= kMaxKinds && !all.byKind.contains(kind)) all.byKind.clear();
    return all.byKind[kind].pass(now, &all.total);
}

void forgetLogLimits() {
    Limits& all = limits();
    std::lock_guard lock(all.mutex);
    all.byKind.clear();
    all.total = LogBudget{};
}

namespace {

spdlog::level::level_enum spdlogLevel(LogLevel level) {
    switch (level) {
        case LogLevel::debug:
            return spdlog::level::debug;
        case LogLevel::info:
            return spdlog::level::info;
        case LogLevel::warn:
            return spdlog::level::warn;
        case LogLevel::error:
            return spdlog::level::err;
    }
    return spdlog::level::err;
}

}  // namespace

bool logLevelOn(LogLevel level) {
    return spdlog::should_log(spdlogLevel(level));
}

void writeLogLine(LogLevel level, const std::string& line) {
    spdlog::log(spdlogLevel(level), line);
}
