/*
 * Hands out tickets in dispatch order and lets one ticket at a time work. end moves the current
 * ticket forward, skips any tickets that already ended early, and runs a resume parked for the new
 * current one. A thread-local parking record makes await throw CardBusy instead of blocking while
 * a ParkingScope is alive. It also lets a command that is run again take back its old ticket.
 */
#include "commands/entry/card_turns.hpp"

namespace {

struct Parking {
    bool mayPark = false;
    std::shared_ptr<CardTurns> resumedTurns;  // handed out once
    CardTurns::Ticket resumedTicket = 0;
};

// Because it is thread-local, a ParkingScope changes how await and take behave only on its own
// thread.
thread_local Parking parking;

}  // namespace

CardTurns::Ticket CardTurns::take() {
    // The resumed ticket is given only to the CardTurns it came from, and only once; a second take
    // gets a fresh ticket.
    if (parking.resumedTurns.get() == this) {
        parking.resumedTurns.reset();
        return parking.resumedTicket;
    }
    std::lock_guard lock(mutex_);
    return next_++;
}

bool CardTurns::isCurrent(Ticket ticket) const {
    std::lock_guard lock(mutex_);
    return current_ == ticket;
}

void CardTurns::waitFor(Ticket ticket) {
    std::unique_lock lock(mutex_);
    turnChanged_.wait(lock, [&] { return current_ == ticket; });
}

void CardTurns::whenCurrent(Ticket ticket, std::function<void()> resume) {
    {
        std::lock_guard lock(mutex_);
        if (current_ != ticket) {
            parked_.emplace(ticket, std::move(resume));
            return;
        }
    }
    // This runs after the lock is released, so resume may call this object again without
    // deadlocking on the non-recursive mutex.
    resume();
}

void CardTurns::end(Ticket ticket) {
    std::function<void()> resume;
    {
        std::lock_guard lock(mutex_);
        if (ticket != current_) {
            // A ticket below current has already ended and is ignored. With current 3, end(5)
            // stores 5; a later end(3) moves to 4, and end(4) then moves to 5, finds it stored and
            // goes on to 6.
            if (ticket > current_) endedEarly_.insert(ticket);
            return;
        }
        ++current_;
        while (endedEarly_.erase(current_) > 0)
            ++current_;
        if (const auto it = parked_.find(current_); it != parked_.end()) {
            resume = std::move(it->second);
            parked_.erase(it);
        }
    }
    turnChanged_.notify_all();
    if (resume) resume();
}

CardTurn::~CardTurn() {
    if (turns_) turns_->end(ticket_);
}

void CardTurn::await() {
    if (turns_->isCurrent(ticket_)) return;
    // Moving turns_ into the exception leaves this object null, so its destructor ends no turn and
    // the ticket travels with CardBusy.
    if (parking.mayPark) throw CardBusy{std::move(turns_), ticket_};
    turns_->waitFor(ticket_);
}

ParkingScope::ParkingScope() {
    parking = {.mayPark = true, .resumedTurns = nullptr, .resumedTicket = 0};
}

ParkingScope::ParkingScope(const CardBusy& resumed) {
    parking = {.mayPark = true, .resumedTurns = resumed.turns, .resumedTicket = resumed.ticket};
}

ParkingScope::~ParkingScope() {
    // A command run again that no longer reached the card (its reader slot was replaced meanwhile)
    // gives its turn up, or every later one would wait for it.
    const auto unused = std::move(parking.resumedTurns);
    const CardTurns::Ticket ticket = parking.resumedTicket;
    parking = {};
    if (unused) unused->end(ticket);
}
