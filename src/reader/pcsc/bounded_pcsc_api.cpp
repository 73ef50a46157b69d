/*
 * Runs each call of the wrapped PcscApi on a detached thread and waits for it for at most a
 * deadline, so a pcscd that never answers costs the caller no more than that deadline. run() is
 * the core: it refuses at once while stopping, during the quiet period, or when too many threads
 * are parked; otherwise it starts the worker and waits on a Call shared with it. The public
 * methods give run() lambdas that own copies of their inputs, and runOnCopy() hands outputs back
 * only when the call ended in time. Workers reach the parked counter through their own shared_ptr
 * and never through this object.
 */
#include "reader/pcsc/bounded_pcsc_api.hpp"

#include <algorithm>
#include <condition_variable>
#include <system_error>
#include <thread>

namespace Orvane::pcsc {
namespace {

// How often a waiting caller looks whether the process is shutting down.
constexpr std::chrono::milliseconds kStopCheck{100};

}  // namespace

// Held by both the caller and the worker through shared_ptr, so whichever of them finishes last
// frees it. The result stays kNotAnswering until the worker stores its own.
struct BoundedPcscApi::Call {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    bool givenUp = false;
    Result result = kNotAnswering;
};

BoundedPcscApi::BoundedPcscApi(PcscApi& inner, Limits limits) : inner_(inner), limits_(limits) {}

// There are three reasons to refuse without starting a thread. With the default maxParked of 4,
// once four given-up threads are still inside pcsc-lite, every call fails at once until one of
// them returns.
bool BoundedPcscApi::failsAtOnce() {
    if (stopping_ || parked_->load() >= limits_.maxParked) return true;
    std::lock_guard lock(mutex_);
    return Clock::now() < quietUntil_;
}

Result BoundedPcscApi::run(std::chrono::milliseconds deadline, std::function<Result(PcscApi&)> work) {
    if (failsAtOnce()) return kNotAnswering;
    auto call = std::make_shared<Call>();
    try {
        // The worker captures the Call, the work, the inner API and a copy of the parked pointer,
        // but not `this`. The counter it decrements therefore stays alive for as long as the
        // worker does.
        std::thread([call, work = std::move(work), &inner = inner_, parked = parked_] {
            const Result result = work(inner);
            std::lock_guard lock(call->mutex);
            call->result = result;
            call->finished = true;
            // The caller counted this thread as parked, so it is uncounted when it finally
            // returns.
            if (call->givenUp) --*parked;
            call->done.notify_all();
        }).detach();
    } catch (const std::system_error&) {  // no thread to be had now
        // The caller gets the same answer as for a hung pcscd.
        return kNotAnswering;
    }
    std::unique_lock lock(call->mutex);
    const auto until = Clock::now() + deadline;
    // The wait is done in slices of at most kStopCheck, so stopWaiting() is seen within about 100
    // ms. With the 2000 ms default, this is about twenty wake-ups at most.
    while (!call->finished && !stopping_ && Clock::now() < until)
        call->done.wait_until(lock, std::min(until, Clock::now() + kStopCheck));
    if (call->finished) return call->result;
    // givenUp is set and parked_ is raised while call->mutex is still held. The worker's
    // decrement, taken under the same mutex, can therefore never come before this increment.
    call->givenUp = true;
    ++*parked_;
    lock.unlock();
    std::lock_guard quiet(mutex_);
    // Each give-up pushes the quiet period forward from now, so all calls fail at once for `quiet`
    // after the latest hang.
    quietUntil_ = Clock::now() + limits_.quiet;
    return kNotAnswering;
}

void BoundedPcscApi::stopWaiting() {
    stopping_ = true;
}

template <class Out, class Fn>
Result BoundedPcscApi::runOnCopy(std::chrono::milliseconds deadline, Out& out, Fn fn) {
    auto copy = std::make_shared<Out>(out);
    const Result result = run(deadline, [copy, fn = std::move(fn)](PcscApi& api) { return fn(api, *copy); });
    // out is reset whenever the result is kNotAnswering, whether the call was refused, had no
    // thread, or was given up. Only a call that ended in time moves its copy back.
    out = result == kNotAnswering ? Out{} : std::move(*copy);
    return result;
}

Result BoundedPcscApi::establishContext(Context& context) {
    return runOnCopy(limits_.call, context, [](PcscApi& api, Context& c) { return api.establishContext(c); });
}

Result BoundedPcscApi::releaseContext(Context context) {
    return run(limits_.call, [context](PcscApi& api) { return api.releaseContext(context); });
}

Result BoundedPcscApi::listReaders(Context context, std::vector<std::string>& readers) {
    return runOnCopy(limits_.call, readers,
                     [context](PcscApi& api, auto& names) { return api.listReaders(context, names); });
}

Result BoundedPcscApi::connect(Context context, const std::string& reader, Card& card, Protocol& protocol) {
    // Card and protocol travel as one copied value, so a late worker writes into its own copy. If
    // that copy is reset, the caller gets card 0 and t1.
    struct Connected {
        Card card = 0;
        Protocol protocol = Protocol::t1;
    } connected;
    const Result result =
        runOnCopy(limits_.cardCall, connected, [context, reader](PcscApi& api, Connected& c) {
            return api.connect(context, reader, c.card, c.protocol);
        });
    card = connected.card;
    protocol = connected.protocol;
    return result;
}

Result BoundedPcscApi::disconnect(Card card, bool reset) {
    return run(limits_.cardCall, [card, reset](PcscApi& api) { return api.disconnect(card, reset); });
}

Result BoundedPcscApi::status(Card card, std::vector<std::uint8_t>& atr) {
    return runOnCopy(limits_.call, atr,
                     [card](PcscApi& api, auto& bytes) { return api.status(card, bytes); });
}

Result BoundedPcscApi::transmit(Card card, Protocol protocol, std::span<const std::uint8_t> command,
                                std::vector<std::uint8_t>& response) {
    // The span points at the caller's memory, which a given-up worker could outlive, so the
    // command bytes are copied into the lambda.
    std::vector<std::uint8_t> request(command.begin(), command.end());
    return runOnCopy(limits_.cardCall, response,
                     [card, protocol, request = std::move(request)](PcscApi& api, auto& bytes) {
                         return api.transmit(card, protocol, request, bytes);
                     });
}

Result BoundedPcscApi::getStatusChange(Context context, std::uint32_t timeoutMs,
                                       std::span<ReaderState> readers) {
    std::vector<ReaderState> states(readers.begin(), readers.end());
    // pcscd itself may wait timeoutMs, so the bound adds the normal call limit on top. With
    // defaults, 0 ms gives 2000 ms, and 10000 ms gives 12000 ms.
    const auto deadline = limits_.call + std::chrono::milliseconds(timeoutMs);
    const Result result = runOnCopy(deadline, states, [context, timeoutMs](PcscApi& api, auto& copy) {
        return api.getStatusChange(context, timeoutMs, copy);
    });
    // Only `event` is written back; the caller's `reader` and `current` stay as they were.
    if (result != kNotAnswering)
        for (std::size_t i = 0; i < readers.size() && i < states.size(); ++i)
            readers[i].event = states[i].event;
    return result;
}

Result BoundedPcscApi::cancel(Context context) {
    return run(limits_.call, [context](PcscApi& api) { return api.cancel(context); });
}

}  // namespace Orvane::pcsc
