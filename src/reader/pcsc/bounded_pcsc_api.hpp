#pragma once
// PC/SC calls that cannot hang their caller. A pcscd that accepts connections and never answers
// would otherwise hold a session's thread, a /devices survey or the service's shutdown for ever:
// pcsc-lite waits on its socket without a bound. Each call here runs on a thread of its own and is
// given up after its deadline; that thread, left waiting in pcsc-lite, works on copies and holds
// nothing of its caller's. Once a call was given up, pcscd counts as not answering for a while and
// calls fail at once, so a hung pcscd costs a few parked threads, not one per call.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "reader/pcsc/pcsc_api.hpp"

namespace Orvane::pcsc {

class BoundedPcscApi : public PcscApi {
  public:
    using Clock = std::chrono::steady_clock;
    struct Limits {
        std::chrono::milliseconds call{2000};  // what pcscd answers from its own state
        // Connect powers the card and a transmit waits for it: a slow card may take seconds.
        std::chrono::milliseconds cardCall{15000};
        std::chrono::milliseconds quiet{5000};  // calls fail at once for this long after one hung
        int maxParked = 4;                      // threads left waiting before every call fails at once
    };

    explicit BoundedPcscApi(PcscApi& inner) : BoundedPcscApi(inner, Limits{}) {}
    BoundedPcscApi(PcscApi& inner, Limits limits);

    Result establishContext(Context& context) override;
    Result releaseContext(Context context) override;
    Result listReaders(Context context, std::vector<std::string>& readers) override;
    Result connect(Context context, const std::string& reader, Card& card, Protocol& protocol) override;
    Result disconnect(Card card, bool reset) override;
    Result status(Card card, std::vector<std::uint8_t>& atr) override;
    Result transmit(Card card, Protocol protocol, std::span<const std::uint8_t> command,
                    std::vector<std::uint8_t>& response) override;
    Result getStatusChange(Context context, std::uint32_t timeoutMs, std::span<ReaderState> readers) override;
    Result cancel(Context context) override;

    // From now on no call waits: the process is shutting down.
    void stopWaiting();
    // Threads still waiting in pcsc-lite for calls that were given up.
    int parkedThreads() const { return parked_->load(); }

  private:
    struct Call;
    // Runs `work` (which owns everything it touches) within `deadline`; kNotAnswering when given up.
    Result run(std::chrono::milliseconds deadline, std::function<Result(PcscApi&)> work);
    // run() on a copy of `out`, which gets the copy back when the call ended in time (whatever its
    // result) and is reset when it did not: a given-up call may still write its copy.
    template <class Out, class Fn>
    Result runOnCopy(std::chrono::milliseconds deadline, Out& out, Fn fn);
    bool failsAtOnce();

    PcscApi& inner_;
    const Limits limits_;
    std::mutex mutex_;
    Clock::time_point quietUntil_{};
    std::atomic<bool> stopping_{false};
    std::shared_ptr<std::atomic<int>> parked_ = std::make_shared<std::atomic<int>>(0);
};

// Gives up every PC/SC call of the process's own API now and later (shutdown).
void stopWaitingForPcscd();
// Calls of the process's own API given up and still inside pcsc-lite on their threads.
int pcscCallsLeftWaiting();

}  // namespace Orvane::pcsc
