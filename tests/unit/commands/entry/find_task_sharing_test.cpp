// The find task sharing the reader: commands between passes, held cards, resets, a lost device.

#include "find_task_fixture.hpp"

class WatchingSearcher : public scripted::TypeASearcher {
  public:
    int findCards(std::vector<Orvane::TypeACardInfo>& cards, int limit) override {
        if (state != nullptr && state->commandsWaiting() > 0) ++startedWhileWaiting;
        return TypeASearcher::findCards(cards, limit);
    }
    FinderState* state = nullptr;
    std::atomic<int> startedWhileWaiting{0};
};

TEST_F(FindTaskTest, CommandsGetTheReaderBetweenBackToBackPasses) {
    auto watching = std::make_shared<WatchingSearcher>();
    watching->state = state.get();
    watching->script.then({cardA});
    watching->script.setDelay(1ms);
    state->finder.typeA.searcher = watching;
    // With fixIdle and no interval a card lying still makes passes follow each other at once.
    start({.ack = std::nullopt, .intervalMs = 0, .pause = false, .fixIdle = true});
    ASSERT_TRUE(watching->script.waitForPasses(3));
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(2ms);  // the finder runs passes meanwhile
        watching->startedWhileWaiting = 0;
        auto lock = state->lockForCommand();
        // Only a pass that got the reader as the command began asking for it runs first.
        EXPECT_LE(watching->startedWhileWaiting, 1) << "command " << i;
        // No pass runs while a command holds the reader.
        const int passes = watching->script.passes();
        std::this_thread::sleep_for(1ms);
        EXPECT_EQ(watching->script.passes(), passes);
    }
    state->stop();
}

TEST_F(FindTaskTest, NoPassRunsWhileACardIsHeld) {
    start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = false});
    ASSERT_TRUE(searcher->script.waitForPasses(1));
    state->hold.beginCommand();
    int passes = 0;
    {
        // Once a command has had the reader, every later pass sees the hold.
        auto exchange = state->lockForCommand();
        passes = searcher->script.passes();
    }
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(searcher->script.passes(), passes);
    state->hold.endCommandReleasing();
    EXPECT_TRUE(searcher->script.waitForPasses(passes + 1));
}

// The field's resets as the task sees them: counted, made by the task or (in the test) by others.
TEST_F(FindTaskTest, OnlyACardTheTaskReportedIsPutToRestAfterAHoldAndAResetWakesNoOldCard) {
    std::atomic<int> resets{0};
    std::atomic<int> rests{0};
    state = std::make_shared<FinderState>(
        exchange, nullptr, FinderState::EdgeWait{},
        FinderState::Field{[&] { return static_cast<std::uint64_t>(resets.load()); }, [&] { ++resets; }});
    state->finder.typeA.searcher = searcher;
    // With no pass running: the next pass finds `cards` after a hold of `held` ended.
    const auto nextPassAfterHold = [&](TypeACards cards, const Orvane::TypeACardInfo& held) {
        auto exchange = state->lockForCommand();
        searcher->script.add(std::move(cards));
        state->hold.beginCommand();
        state->hold.endCommandHolding(CardId::ofTypeA(held), [&] { ++rests; });
        state->hold.beginCommand();
        state->hold.endCommandReleasing();  // e.g. the client halts the card
        return searcher->script.passes();
    };

    searcher->script.add({cardA});
    start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = true});
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(resets, 1) << "the first pass resets the field";

    // A held card the task reported is put to rest and is not new when a pass finds it again.
    int passes = nextPassAfterHold({cardA}, cardA);
    ASSERT_TRUE(searcher->script.waitForPasses(passes + 2));
    EXPECT_EQ(rests, 1);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(channel->sent().size(), 1u);

    // A held card the task did not report: the field is reset instead, and only that card is new.
    passes = nextPassAfterHold({cardA, cardB}, cardB);
    ASSERT_TRUE(waitForMessages(2));
    EXPECT_EQ(rests, 1);
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(uids(messages()[1]), std::vector<std::string>{B});

    // A card command resets the field: the task resets it once more (the command may have halted
    // cards it did not report) and the cards lying still are not new.
    {
        auto exchange = state->lockForCommand();
        searcher->script.add({cardB, cardA});
        ++resets;
        passes = searcher->script.passes();
    }
    ASSERT_TRUE(searcher->script.waitForPasses(passes + 2));
    EXPECT_EQ(resets, 4);
    EXPECT_EQ(channel->sent().size(), 2u);
    state->stop();
}

TEST_F(FindTaskTest, ALostDeviceIsTriedNowAndThenNotInASpin) {
    std::atomic<bool> lost{true};
    state = std::make_shared<FinderState>(exchange, [&] { return lost.load(); });
    state->finder.typeA.searcher = searcher;
    start({.ack = std::nullopt, .intervalMs = 0, .pause = false, .fixIdle = false});
    // 0, 200 and 600 ms into the wait: a few passes in a second instead of thousands.
    std::this_thread::sleep_for(1s);
    EXPECT_LE(searcher->script.passes(), 4);
    EXPECT_GE(searcher->script.passes(), 2);

    lost = false;  // plugged back in (and opened again)
    const int before = searcher->script.passes();
    EXPECT_TRUE(searcher->script.waitForPasses(before + 50, 5s)) << "back to passes without a pause";
    state->stop();
}
