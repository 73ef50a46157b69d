// The find task's reports: events per pass, pausing, acknowledgement mode, and how it ends.

#include "find_task_fixture.hpp"

TEST_F(FindTaskTest, EventsPerPass) {
    const EventCase cases[] = {
        {"every pass with cards is reported",
         false,
         {{cardA}, {cardA}, {}, {cardA, cardB}},
         {{A}, {A}, {A, B}}},
        {"fixIdle: a card staying is reported once, again after an empty pass",
         true,
         {{cardA}, {cardA}, {cardA}, {}, {cardA}},
         {{A}, {A}}},
        // The previously reported list holds only the newcomer, so the first card comes back next pass.
        {"fixIdle: a second card joining",
         true,
         {{cardA}, {cardA, cardB}, {cardA, cardB}, {cardA, cardB}},
         {{A}, {B}, {A}, {B}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        channel = std::make_shared<FakeChannel>();
        searcher = std::make_shared<scripted::TypeASearcher>();
        state = std::make_shared<FinderState>(exchange);
        state->finder.typeA.searcher = searcher;
        for (const auto& pass : c.passes)
            searcher->script.add(pass);

        start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = c.fixIdle});
        ASSERT_TRUE(searcher->script.waitForPasses(static_cast<int>(c.passes.size()) + 3));
        state->stop();

        const auto sent = messages();
        ASSERT_EQ(sent.size(), c.events.size());
        for (std::size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i]["evt"], 117);
            EXPECT_FALSE(sent[i].contains("err"));  // events carry no result
            EXPECT_EQ(uids(sent[i]), c.events[i]) << "event " << i;
        }
    }
}

TEST_F(FindTaskTest, PauseWaitsForClearWaitAckAndStopEndsTheWait) {
    searcher->script.then({cardA});
    start({.ack = std::nullopt, .intervalMs = 10'000, .pause = true, .fixIdle = false});
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_TRUE(state->waitingForAck());
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(channel->sent().size(), 1u);
    EXPECT_EQ(searcher->script.passes(), 1);

    state->clearWaitAck();
    ASSERT_TRUE(waitForMessages(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(channel->sent().size(), 2u);

    const auto before = Clock::now();
    state->stop();
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_EQ(searcher->script.passes(), 2);
}

TEST_F(FindTaskTest, StopEndsASleepingTaskWithoutWaitingForTheInterval) {
    start({.ack = std::nullopt, .intervalMs = 10'000, .pause = false, .fixIdle = true});
    ASSERT_TRUE(searcher->script.waitForPasses(1));
    const auto before = Clock::now();
    state->stop();
    EXPECT_LT(Clock::now() - before, 1s);
    EXPECT_FALSE(state->running());
    EXPECT_TRUE(channel->sent().empty());
}

TEST_F(FindTaskTest, AcknowledgementModeStoppedWithoutCardsAnswersAnEmptyList) {
    start({.ack = "find-1", .intervalMs = 2, .pause = false, .fixIdle = false});
    ASSERT_TRUE(searcher->script.waitForPasses(3));
    state->stop();
    ASSERT_EQ(channel->sent().size(), 1u);  // sent before stop() returned
    EXPECT_EQ(channel->lastSent(),
              "{\n  \"ack\": \"find-1\",\n  \"err\": 0,\n  \"msg\": \"完成\",\n  \"retval\": []\n}");
}

TEST_F(FindTaskTest, AcknowledgementModeAnswersOnceWithTheFirstCardsFound) {
    searcher->script.add({});
    searcher->script.add({cardA, cardB});
    searcher->script.then({cardB});
    start({.ack = "", .intervalMs = 1, .pause = false, .fixIdle = false});
    ASSERT_TRUE(waitForMessages(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(searcher->script.passes(), 2);  // the task ended with its answer
    const auto sent = messages();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["ack"], "");  // an empty ack is still one to answer
    EXPECT_EQ(sent[0]["err"], 0);
    EXPECT_FALSE(sent[0].contains("evt"));
    EXPECT_EQ(uids(sent[0]), (std::vector<std::string>{A, B}));
}

TEST_F(FindTaskTest, BusyRfLockEndsTheTaskWithAnErrorLine) {
    LogCapture log;
    std::unique_lock held(state->rfLock());
    start({.ack = "x", .intervalMs = 1, .pause = false, .fixIdle = false});
    const auto until = Clock::now() + 5s;
    while (!log.contains("error loop findId rfLock fail") && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(log.contains("error loop findId rfLock fail"));
    held.unlock();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(searcher->script.passes(), 0);
    EXPECT_TRUE(channel->sent().empty());
}

TEST_F(FindTaskTest, ClosedChannelOrFailedSendEndsTheTask) {
    searcher->script.then({cardA});
    channel->setFailSends(true);
    start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = false});
    ASSERT_TRUE(searcher->script.waitForPasses(1));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(searcher->script.passes(), 1);

    channel->setFailSends(false);
    channel->close();
    start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = false});
    ASSERT_TRUE(searcher->script.waitForPasses(2));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(searcher->script.passes(), 2);
    EXPECT_TRUE(channel->sent().empty());
}

TEST_F(FindTaskTest, AnArrivalIsReportedToAClientThatLagsBehind) {
    // Found once: the pass halts the card, so a report left out would never be made.
    searcher->script.add({cardA});
    channel->setEventRoom(false);  // datagram events would be left out now
    start({.ack = std::nullopt, .intervalMs = 1, .pause = false, .fixIdle = true});
    ASSERT_TRUE(waitForMessages(1));
    EXPECT_EQ(uids(messages()[0]), std::vector<std::string>{A});
}

TEST_F(FindTaskTest, OutlivesItsOwnersWhenTheSessionGoes) {
    searcher->script.then({cardA});
    searcher->script.setDelay(200us);
    start({.ack = std::nullopt, .intervalMs = 0, .pause = false, .fixIdle = false});
    ASSERT_TRUE(waitForMessages(3));
    // The session and the entry let go without stopping the task: the thread keeps its own share of
    // the state and ends at the next pass, when it finds the channel gone.
    channel.reset();
    const std::weak_ptr<FinderState> watch = state;
    state.reset();
    const auto until = Clock::now() + 5s;
    while (!watch.expired() && Clock::now() < until)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(watch.expired());
    state = std::make_shared<FinderState>(exchange);  // for TearDown
}

// Counts the passes that begin while a command waits for the reader.
