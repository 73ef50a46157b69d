#pragma once
// Turns at a reader entry's card objects. The card objects keep a card's state and an I/O buffer
// of their own, so one command or key-provider work at a time may use them, and the session's
// commands use them in the order the client sent them. Each takes a ticket when the session
// dispatches it (on the session's executor, in request order) and works when its ticket comes up;
// a provider work keeps its turn while it waits for the client's key answers.
//
// A command that finds the card is not its turn yet either waits (a provider work on its own
// thread) or, on the session's executor, is parked: CardBusy unwinds it before it did anything,
// and the session runs it again, with the same ticket, when that ticket comes up. Meanwhile the
// session's other commands go on.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

class CardTurns {
  public:
    using Ticket = std::uint64_t;

    // The next ticket, or the one of the command the calling thread runs again (ParkingScope).
    Ticket take();
    bool isCurrent(Ticket ticket) const;
    // Blocks until `ticket` is current.
    void waitFor(Ticket ticket);
    // Calls `resume` once `ticket` is current: here when it is now, else on the thread that ends
    // the turn before it.
    void whenCurrent(Ticket ticket, std::function<void()> resume);
    // The ticket's work is done, or it will never come to work: the next turn begins.
    void end(Ticket ticket);

  private:
    mutable std::mutex mutex_;
    std::condition_variable turnChanged_;
    Ticket next_ = 0;
    Ticket current_ = 0;
    std::set<Ticket> endedEarly_;  // ended before they were current
    std::map<Ticket, std::function<void()>> parked_;
};

// A ticket held: its turn ends when the last share of this object goes.
class CardTurn {
  public:
    CardTurn(std::shared_ptr<CardTurns> turns, CardTurns::Ticket ticket)
        : turns_(std::move(turns)), ticket_(ticket) {}
    ~CardTurn();
    CardTurn(const CardTurn&) = delete;
    CardTurn& operator=(const CardTurn&) = delete;

    // Returns once it is this ticket's turn; on a thread that may park, throws CardBusy instead
    // of waiting (the ticket then goes with the exception, and this object ends no turn).
    void await();

  private:
    std::shared_ptr<CardTurns> turns_;
    CardTurns::Ticket ticket_;
};

// Thrown by CardTurn::await on a thread that may park. Deliberately no std::exception, so that
// no handler's catch takes it for a failure.
struct CardBusy {
    std::shared_ptr<CardTurns> turns;
    CardTurns::Ticket ticket = 0;
};

// While alive, CardTurn::await on this thread parks instead of waiting. With a resumed turn, the
// first ticket its CardTurns hands out on this thread is that one.
class ParkingScope {
  public:
    ParkingScope();
    explicit ParkingScope(const CardBusy& resumed);
    ~ParkingScope();
    ParkingScope(const ParkingScope&) = delete;
    ParkingScope& operator=(const ParkingScope&) = delete;
};
