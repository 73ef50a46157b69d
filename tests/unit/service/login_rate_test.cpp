#include <gtest/gtest.h>

#include "service/session/login_throttle.hpp"

using namespace std::chrono_literals;

namespace {
const LoginRate::Clock::time_point t0 = LoginRate::Clock::time_point{} + 1h;
}

// Logins with the right password take nothing; wrong ones spend the refusals, and while they are
// spent the right password is refused too, until a refusal has come back.
TEST(LoginRate, RefusalsAreSpentAndComeBackAtTheRate) {
    LoginRate rate;
    for (int i = 0; i < 50; ++i)
        EXPECT_TRUE(rate.admit(true, t0)) << "tabs logging in at once " << i;
    for (int i = 0; i < LoginRate::kPerSecond; ++i)
        EXPECT_FALSE(rate.admit(false, t0));
    EXPECT_FALSE(rate.admit(true, t0)) << "spent";
    EXPECT_TRUE(rate.admit(true, t0 + 100ms)) << "one came back";
    EXPECT_FALSE(rate.admit(false, t0 + 100ms));
    EXPECT_FALSE(rate.admit(true, t0 + 100ms)) << "and was spent";
    EXPECT_TRUE(rate.admit(true, t0 + 5s)) << "after the storm";
}

// 5000 guesses a second over any number of connections: a guess learns something only when the
// right password would have been let in at its moment, and that happens at most ten times a second.
TEST(LoginRate, AStormOfGuessesGetsAtMostTenTrueAnswersASecond) {
    LoginRate rate;
    int trueAnswers = 0;
    for (int i = 0; i < 15000; ++i) {  // three seconds
        const auto now = t0 + 200us * i;
        if (rate.admit(true, now)) ++trueAnswers;
        rate.admit(false, now);
    }
    EXPECT_LE(trueAnswers, LoginRate::kPerSecond * 3 + LoginRate::kPerSecond);
    EXPECT_GE(trueAnswers, LoginRate::kPerSecond * 3);
}
