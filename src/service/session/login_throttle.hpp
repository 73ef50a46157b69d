#pragma once
// What slows down password guessing on a connection: the first few refused logins are answered at
// once, each one after them only after a delay that doubles up to a second. The delay depends on
// the count of refusals alone, never on what was sent. Refusals are also reported in the log,
// process-wide at most once a second, with how many there were.

#include <chrono>
#include <mutex>
#include <string>

// Refused logins of the whole process: at most kPerSecond a second, with a burst of as many. Every
// client is the same loopback address, so the per-connection delay alone lets fresh connections
// guess without end. While the refusals are spent every login is refused, the right password too,
// so no guess gets a true answer; once the guessing stops the right password gets in again within
// a second. Logins with the right password take nothing, however many tabs log in at once.
class LoginRate {
  public:
    static constexpr int kPerSecond = 10;
    using Clock = std::chrono::steady_clock;

    // Whether a login whose credentials were `right` is let in at `now`; a wrong one takes a refusal.
    bool admit(bool right, Clock::time_point now);

  private:
    std::mutex mutex_;
    double tokens_ = kPerSecond;
    Clock::time_point last_{};
    bool started_ = false;
};

// The process's one.
LoginRate& loginRate();

class LoginThrottle {
  public:
    static constexpr unsigned kFreeFailures = 3;
    static constexpr std::chrono::milliseconds kFirstDelay{100};
    static constexpr std::chrono::milliseconds kMaxDelay{1000};

    // One more refused login from `peer`: how long its answer waits.
    std::chrono::milliseconds refused(const std::string& peer);
    // A login that succeeded: the next refusal starts the count again.
    void succeeded() { failures_ = 0; }

  private:
    unsigned failures_ = 0;
};
