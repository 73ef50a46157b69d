/*
 * Runs one background thread that holds a PC/SC context, waits on the plug-and-play notification
 * reader in slices, and publishes device changes. start, stop and the thread share mutex_ for
 * stopping_ and the current context. stop cancels a pending wait through that context, wakes any
 * pause, then joins.
 */
#include "reader/watch/pcsc_reader_watch.hpp"

#include <chrono>

namespace Orvane {
namespace {
constexpr const char* kPnpNotification = "\\\\?PnP?\\Notification";
}  // namespace

void PcscReaderWatch::start() {
    if (thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    thread_ = std::thread([this] { run(); });
}

void PcscReaderWatch::stop() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        // Cancelling the context makes a blocked getStatusChange return kCancelled, so the thread
        // reaches its stopping_ check without waiting out a full slice.
        if (haveContext_) api_.cancel(context_);
    }
    wake_.notify_all();
    thread_.join();
}

bool PcscReaderWatch::pause(int ms) {
    std::unique_lock lock(mutex_);
    return !wake_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

void PcscReaderWatch::run() {
    do {
        pcsc::Context context = 0;
        // A failed establish jumps to the loop condition, pause(kRetryMs): while pcscd is absent a
        // context is tried every 2000 ms until stop.
        if (api_.establishContext(context) != pcsc::kSuccess) continue;
        {
            std::lock_guard lock(mutex_);
            if (stopping_) {
                api_.releaseContext(context);
                return;
            }
            context_ = context;
            haveContext_ = true;
        }
        follow(context);
        {
            std::lock_guard lock(mutex_);
            haveContext_ = false;
        }
        api_.releaseContext(context);
    } while (pause(kRetryMs));
}

void PcscReaderWatch::follow(pcsc::Context context) {
    pcsc::ReaderState notification{kPnpNotification, pcsc::state::kUnaware, 0};
    // The first answer, to a kUnaware state, only reports what is there now, so it is never
    // published as a change.
    bool first = true;
    while (true) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
        }
        const pcsc::Result result = api_.getStatusChange(context, kWaitSliceMs, std::span(&notification, 1));
        if (result == pcsc::kTimeout || result == pcsc::kCancelled) continue;
        if (result != pcsc::kSuccess) {
            // pcscd gone: so are its readers.
            changes_.publish({DeviceChange::Action::removed, "pcsc", "pcscd"});
            return;
        }
        const bool changed = (notification.event & pcsc::state::kChanged) != 0;
        if (!first && changed) changes_.publish({DeviceChange::Action::changed, "pcsc", "reader list"});
        // A pcscd that answers at once with nothing new (no notification support) is asked again
        // at the pace of a wait, not in a spin.
        if (!first && !changed && !pause(static_cast<int>(kWaitSliceMs))) return;
        first = false;
        // The next wait compares against the state just seen, minus the changed flag, so one
        // change is reported once.
        notification.current = notification.event & ~pcsc::state::kChanged;
    }
}

}  // namespace Orvane
