/*
 * Keeps two login brakes. LoginThrottle turns one connection's refusals into a reply delay, and
 * LoginRate is a process-wide token bucket reached through loginRate(). Every refusal also goes to
 * a shared, mutex-guarded RefusalReport that logs at most once per interval.
 */
#include "service/session/login_throttle.hpp"

#include <algorithm>
#include <mutex>

#include "protocol/log.hpp"

namespace {

// Refused logins of the whole process, reported at most once per interval.
class RefusalReport {
  public:
    void note(const std::string& peer) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(mutex_);
        ++unreported_;
        if (now - lastReport_ < kInterval) return;
        logWarn("login refused from %s (%u refused logins since the last report)", peer.c_str(), unreported_);
        unreported_ = 0;
        lastReport_ = now;
    }

  private:
    static constexpr std::chrono::seconds kInterval{1};
    std::mutex mutex_;
    unsigned unreported_ = 0;
    std::chrono::steady_clock::time_point lastReport_{};
};

RefusalReport& refusalReport() {
    static RefusalReport report;
    return report;
}

}  // namespace

std::chrono::milliseconds LoginThrottle::refused(const std::string& peer) {
    refusalReport().note(peer.empty() ? std::string("?") : peer);
    ++failures_;
    if (failures_ <= kFreeFailures) return std::chrono::milliseconds{0};
    // Failures 4, 5, 6 and 7 give 100, 200, 400 and 800 ms; from the 8th the shift stops at 4, and
    // kMaxDelay caps the resulting 1600 ms at 1000.
    const unsigned doublings = std::min(failures_ - kFreeFailures - 1, 4u);
    return std::min(kFirstDelay * (1u << doublings), kMaxDelay);
}

bool LoginRate::admit(bool right, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    // Tokens refill at kPerSecond per elapsed second, up to kPerSecond; a clock reading not later
    // than the last one refills nothing and does not move last_ back.
    if (started_ && now > last_) {
        const double seconds = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min<double>(kPerSecond, tokens_ + seconds * kPerSecond);
    }
    if (!started_ || now > last_) last_ = now;
    started_ = true;
    if (tokens_ < 1.0) return false;
    if (right) return true;
    tokens_ -= 1.0;
    return false;
}

LoginRate& loginRate() {
    static LoginRate rate;
    return rate;
}
