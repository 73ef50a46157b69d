// Turns at a reader entry's card objects: tickets come up in the order they were taken, whoever
// ends them; a parked command gets its turn back when it comes; a thread that may not park waits.

#include "commands/entry/card_turns.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

TEST(CardTurns, TicketsComeUpInOrderAndThoseEndedEarlyAreSkipped) {
    CardTurns turns;
    const auto a = turns.take(), b = turns.take(), c = turns.take(), d = turns.take();
    EXPECT_TRUE(turns.isCurrent(a));
    std::vector<CardTurns::Ticket> resumed;
    turns.whenCurrent(d, [&] { resumed.push_back(d); });
    turns.end(c);  // never came to work (its command was refused)
    EXPECT_TRUE(turns.isCurrent(a));
    turns.end(a);
    EXPECT_TRUE(turns.isCurrent(b));
    EXPECT_TRUE(resumed.empty());
    turns.end(b);  // c was ended already: d is next, and its parked command resumes
    EXPECT_TRUE(turns.isCurrent(d));
    EXPECT_EQ(resumed, std::vector<CardTurns::Ticket>{d});
    turns.end(b);  // a turn that is over ends nothing more
    EXPECT_TRUE(turns.isCurrent(d));
    // A command parked for a turn that has come already resumes at once.
    bool now = false;
    turns.whenCurrent(d, [&] { now = true; });
    EXPECT_TRUE(now);
}

TEST(CardTurns, AThreadThatMayParkIsUnwoundAndGetsItsTicketBackWhenItRunsAgain) {
    auto turns = std::make_shared<CardTurns>();
    auto first = std::make_shared<CardTurn>(turns, turns->take());
    first->await();  // current: returns

    std::optional<CardBusy> parked;
    {
        ParkingScope parking;
        CardTurn second(turns, turns->take());
        try {
            second.await();
        } catch (CardBusy& busy) {
            parked = std::move(busy);
        }
    }  // a parked turn is not ended by its object
    ASSERT_TRUE(parked);
    const auto third = turns->take();

    first.reset();  // the first work ends: the parked ticket is current, the third waits
    EXPECT_TRUE(turns->isCurrent(parked->ticket));
    {
        ParkingScope resumed(*parked);
        CardTurn again(turns, turns->take());  // the same ticket
        again.await();
    }
    EXPECT_TRUE(turns->isCurrent(third));

    // A command run again that no longer reaches the card gives its turn up.
    auto fourth = turns->take();
    { ParkingScope resumed(CardBusy{turns, third}); }
    EXPECT_TRUE(turns->isCurrent(fourth));
}

TEST(CardTurns, AThreadThatMayNotParkWaitsForItsTurn) {
    auto turns = std::make_shared<CardTurns>();
    auto first = std::make_shared<CardTurn>(turns, turns->take());
    std::atomic<bool> worked{false};
    std::thread provider([&, ticket = turns->take()] {
        CardTurn turn(turns, ticket);
        turn.await();
        worked = true;
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(worked);
    first.reset();
    provider.join();
    EXPECT_TRUE(worked);
}
