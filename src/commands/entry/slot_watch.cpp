#include "commands/entry/slot_watch.hpp"

#include <algorithm>
#include <mutex>

#include "commands/entry/reader_events.hpp"
#include "protocol/log.hpp"

void SlotWatch::opened(const Orvane::ReaderDeviceId& device) {
    std::lock_guard lock(mutex_);
    device_ = device;
    // A device that cannot be told again (a bus that does not say) is not watched.
    state_ = device.known() ? State::open : State::closed;
    *lost_ = false;
}

void SlotWatch::closed() {
    std::lock_guard lock(mutex_);
    state_ = State::closed;
    *lost_ = false;
}

std::optional<SlotWatch::Clock::time_point> SlotWatch::look(Clock::time_point now) {
    Orvane::DeviceBus& bus = reader_->bus();
    std::unique_lock exchange(finder_->exchangeMutex(), std::try_to_lock);
    if (!exchange.owns_lock()) return now + kBusyRetry;
    std::lock_guard lock(mutex_);
    // A client that made the slot another type (102) is done with the device it had.
    if (state_ != State::closed && reader_->type() != device_.type) {
        state_ = State::closed;
        *lost_ = false;
    }
    switch (state_) {
        case State::closed:
            return std::nullopt;
        case State::open:
            // A device that fails as an unplugged one does is lost too, even while still listed
            // (it hangs): it gets the same reopen.
            if (Orvane::devicePresent(device_, bus) && !reader_->deviceLost()) return std::nullopt;
            becomeLost();
            return now;
        case State::lost:
            if (now < lastTry_ + retry_) return lastTry_ + retry_;
            if (!Orvane::devicePresent(device_, bus)) return std::nullopt;
            return tryBack(bus, now);
    }
    return std::nullopt;
}

void SlotWatch::becomeLost() {
    state_ = State::lost;
    *lost_ = true;
    retry_ = kFirstRetry;
    // Closing lets go of the device (a USB-serial port keeps its name only once nobody holds it),
    // and the field reset makes every card object's selection and authentication stale.
    reader_->close();
    reader_->noteFieldReset();
    finder_->hold.drop();
    logLimited(spdlog::level::info,
               "slot %d: reader type %d on %s lost: the slot opens it again when it is back", slot_,
               int{reader_->type()}, device_.place);
    send("lost");
}

std::optional<SlotWatch::Clock::time_point> SlotWatch::tryBack(Orvane::DeviceBus& bus,
                                                               Clock::time_point now) {
    lastTry_ = now;
    if (reader_->reopen()) {
        const Orvane::ReaderDeviceId device = Orvane::openedDeviceId(*reader_, bus);
        if (Orvane::sameDevice(device_, device)) {
            state_ = State::open;
            *lost_ = false;
            reader_->noteFieldReset();
            finder_->readerBack();
            logLimited(spdlog::level::info, "slot %d: reader type %d on %s back", slot_, int{reader_->type()},
                       device_.place);
            send("back");
            return std::nullopt;
        }
        reader_->close();  // another device of the type answered first: not this slot's
    }
    retry_ = std::min(2 * retry_, kLastRetry);
    return lastTry_ + retry_;
}

void SlotWatch::send(const char* reason) const {
    reader_events::sendSlotEvent(session_, reason, slot_, reader_->type());
}
