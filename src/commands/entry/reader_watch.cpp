/*
 * The watch thread waits on the device-change counter until the earlier of the next due look and a
 * pending devices event. A counter change or a nudge makes every slot look at once. Slots are held
 * weakly and copied out under mutex_, so their look runs without it. stop() sets the flag under
 * mutex_, then wakes the thread and joins it.
 */
#include "commands/entry/reader_watch.hpp"

#include <algorithm>
#include <utility>

#include "commands/entry/reader_events.hpp"

ReaderWatch& ReaderWatch::process() {
    static ReaderWatch watch;
    return watch;
}

void ReaderWatch::add(const std::shared_ptr<SlotWatch>& slot) {
    std::lock_guard lock(mutex_);
    // A slot added again replaces its old entry; dead entries are pruned.
    std::erase_if(slots_, [&](const std::weak_ptr<SlotWatch>& held) {
        const auto watched = held.lock();
        return !watched || watched == slot;
    });
    slots_.push_back(slot);
    startLocked();
}

void ReaderWatch::start() {
    std::lock_guard lock(mutex_);
    startLocked();
}

void ReaderWatch::startLocked() {
    if (thread_.joinable()) return;
    stopping_ = false;
    // Changes from now on count, even those before the thread gets going.
    thread_ = std::thread([this, seen = changes_.count()] { run(seen); });
}

void ReaderWatch::nudge() {
    {
        std::lock_guard lock(mutex_);
        // Nudges before the thread takes the flag fold into one look.
        if (nudged_) return;
        nudged_ = true;
    }
    changes_.wake();
}

void ReaderWatch::stop() {
    {
        std::lock_guard lock(mutex_);
        if (!thread_.joinable()) return;
        stopping_ = true;
    }
    changes_.wake();
    thread_.join();
}

void ReaderWatch::run(std::uint64_t seen) {
    Clock::time_point nextLook = Clock::now();
    Clock::time_point lastDevicesEvent{};
    bool devicesChanged = false;
    while (true) {
        Clock::time_point wakeAt = nextLook;
        // With an event sent at 0 ms and a change seen at 100 ms, the thread sleeps until 250 ms
        // and sends the event then.
        if (devicesChanged) wakeAt = std::min(wakeAt, lastDevicesEvent + kDevicesEventGap);
        const auto wait = std::max(std::chrono::milliseconds(0),
                                   std::chrono::ceil<std::chrono::milliseconds>(wakeAt - Clock::now()));
        const std::uint64_t count = changes_.waitForChange(seen, wait);
        bool look = false;
        {
            std::lock_guard lock(mutex_);
            // Checked after every wake-up, so stop() ends the loop without waiting out a timeout.
            if (stopping_) return;
            look = std::exchange(nudged_, false);
        }
        const Clock::time_point now = Clock::now();
        if (count != seen) {
            seen = count;
            devicesChanged = true;
            look = true;
        }
        if (look || now >= nextLook) nextLook = lookAll(now);
        if (devicesChanged && now >= lastDevicesEvent + kDevicesEventGap) {
            devicesChanged = false;
            lastDevicesEvent = now;
            reader_events::sendDevicesChanged();
        }
    }
}

ReaderWatch::Clock::time_point ReaderWatch::lookAll(Clock::time_point now) {
    std::vector<std::shared_ptr<SlotWatch>> slots;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(slots_, [](const std::weak_ptr<SlotWatch>& held) { return held.expired(); });
        for (const auto& held : slots_)
            if (auto slot = held.lock()) slots.push_back(std::move(slot));
    }
    // No slot is left unlooked for longer than kSafetyLook; an earlier time a slot asks for wins.
    Clock::time_point next = now + kSafetyLook;
    for (const auto& slot : slots)
        if (const auto again = slot->look(now)) next = std::min(next, *again);
    return next;
}
