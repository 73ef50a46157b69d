/*
 * Runs request work either inline or, for provider-key requests, on a detached thread per request
 * that owns copies of everything it uses and sends the reply itself. A per-session counter bounds
 * each session to kMaxInFlight threads, while a process-wide counter lets the service stop wait
 * for all of them.
 */
#include "commands/key_provider/provider_work.hpp"

#include <thread>

#include "commands/key_provider/provider_wait.hpp"
#include "protocol/answer.hpp"
#include "protocol/log.hpp"
#include "protocol/send_json.hpp"

using nlohmann::json;
namespace hr = handler_result;

namespace key_provider {

namespace {

// Threads of every session together; only awaitProviderWorks reads it.
std::atomic<int> worksRunning{0};

// The thread's end: the reply out, or the connection closed for a malformed request.
void finish(int result, json& reply, const ChannelPtr& channel) {
    // 0 gets the done result and then falls through to be sent like 1; -1, and any other value,
    // closes the connection with no reply.
    switch (result) {
        case 0:
            setResult(reply, Result::kDone);
            [[fallthrough]];
        case 1:
            sendJson(channel, reply);
            break;
        default:
            if (channel && channel->isConnected()) channel->close();
            break;
    }
}

struct Job {
    json request;
    json reply;
    Work work;
    ChannelPtr channel;
};

void runJob(Job& job) {
    int result = -1;
    try {
        // A thrown exception leaves result at -1, so the connection is closed as for a malformed
        // request.
        result = job.work(job.request, job.reply, job.channel);
    } catch (const std::exception& e) {
        logError("provider work failed: %s", e.what());
    }
    finish(result, job.reply, job.channel);
}

}  // namespace

ProviderWorks::ProviderWorks(ChannelRef channel) : channel_(std::move(channel)) {}

ProviderWorks::~ProviderWorks() {
    // If the channel is already gone there is nothing to cancel, since waits are keyed by its
    // pointer.
    if (const ChannelPtr channel = channel_.lock()) cancelProviderWaits(channel.get());
}

int ProviderWorks::run(const json& request, json& reply, Work work, bool provider) {
    if (!work) return answer(reply, Result::kInternalError);
    const ChannelPtr channel = channel_.lock();
    if (!provider) {
        // The inline path may hand the work a null channel when the weak reference has expired.
        const int result = work(request, reply, channel);
        return result == 0 ? answer(reply) : result;
    }
    if (!channel) return answer(reply, Result::kInternalError);
    // Counted before the thread starts, so that a burst of requests cannot overshoot the bound.
    if (counter_->running.fetch_add(1) >= kMaxInFlight) {
        counter_->running.fetch_sub(1);
        logWarn("provider work refused: %d already running for this connection", kMaxInFlight);
        return answer(reply, Result::kInternalError);
    }
    ++worksRunning;
    auto job = std::make_unique<Job>(Job{request, reply, std::move(work), channel});
    try {
        // The thread holds its own shared pointer to the counter, so decrementing stays valid
        // after this ProviderWorks is destroyed.
        std::thread([job = std::move(job), counter = counter_]() mutable {
            runJob(*job);
            // Everything the work held goes before the counts say it has ended.
            job.reset();
            counter->running.fetch_sub(1);
            --worksRunning;
        }).detach();
    } catch (const std::system_error& e) {
        // Thread creation failed, so both counts taken above are given back before answering.
        counter_->running.fetch_sub(1);
        --worksRunning;
        logError("provider work not started: %s", e.what());
        return answer(reply, Result::kInternalError);
    }
    return hr::kLater;
}

bool awaitProviderWorks(std::chrono::milliseconds limit) {
    cancelAllProviderWaits();
    const auto until = std::chrono::steady_clock::now() + limit;
    // Polls every 10 ms; with a limit of 500 ms it gives up after about 50 polls and returns false
    // if any work is still running.
    while (worksRunning.load() > 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return worksRunning.load() == 0;
}

}  // namespace key_provider
