// The find task on a reader that reports card arrivals itself (edge-triggered, as a PC/SC reader).

#include "find_task_fixture.hpp"

TEST_F(FindTaskTest, AnEdgeTriggeredReaderIsSearchedOncePerCardArrivalAndStopCancelsItsWait) {
    auto edges = std::make_shared<EdgeScript>();
    useEdges(edges);
    searcher->script.add({});        // nothing on the reader
    searcher->script.then({cardA});  // a PC/SC reader finds its card on every pass while it stays
    start({.ack = std::nullopt, .intervalMs = 0, .pause = false, .fixIdle = false});

    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(searcher->script.passes(), 1) << "no polling between edges";
    edges->edge();  // the card is put on
    ASSERT_TRUE(waitForMessages(1));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(channel->sent().size(), 1u) << "the card staying is no new arrival";
    EXPECT_EQ(searcher->script.passes(), 2);
    edges->edge();  // taken off and put back
    ASSERT_TRUE(waitForMessages(2));

    const auto begin = Clock::now();
    state->stop();
    EXPECT_LT(Clock::now() - begin, 500ms) << "stop cancels the wait instead of outwaiting it";
}

TEST_F(FindTaskTest, AFailingEdgeWatchBacksOffInsteadOfSpinning) {
    auto edges = std::make_shared<EdgeScript>();
    useEdges(edges);
    edges->fail();
    start({.ack = std::nullopt, .intervalMs = 0, .pause = false, .fixIdle = false});
    std::this_thread::sleep_for(1s);  // passes at 0, 0.2 and 0.6 s while the pause doubles
    EXPECT_LE(edges->waits(), 4);
    EXPECT_LE(searcher->script.passes(), 4);
}
