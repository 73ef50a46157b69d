// Transaction times: local time in BCD, and 0 meaning now.

#include "cos_pboc2_fixture.hpp"

#include <ctime>

TEST(BcdTime, LocalTimeInBcdAndZeroMeansNow) {
    const auto bcd = Orvane::bcdLocalTime(kTimes);
    const std::time_t t = kTimes;
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &local);
    // The BCD bytes, hex encoded, must read as the same fourteen digits that strftime prints for
    // that local time.
    EXPECT_EQ(hex(Bytes(bcd.begin(), bcd.end())), text);
    const auto before = static_cast<std::uint32_t>(std::time(nullptr));
    // Zero is replaced by the current time, so the result must fall within two seconds after the
    // time taken just before.
    const std::uint32_t now = Orvane::transactionTime(0);
    EXPECT_GE(now, before);
    EXPECT_LE(now, before + 2);
    // Any nonzero time passes through unchanged.
    EXPECT_EQ(Orvane::transactionTime(kTimes), kTimes);
}
