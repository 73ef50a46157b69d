/*
 * Checks two launch-link rules. rewriteLaunchUrl turns a lone argument that starts with the link
 * prefix into ordinary arguments split on '&', and leaves every other command line as it was.
 * launchUrlMayRun lets a link do no more than start the service.
 */
#include "service/process/launch_url.hpp"

#include <gtest/gtest.h>

namespace {

// Builds a mutable argv over the strings' own buffers, the way main receives it; the by-value args
// keeps them alive for the call.
LaunchArguments rewrite(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    return rewriteLaunchUrl(static_cast<int>(argv.size()), argv.data());
}

}  // namespace

TEST(LaunchUrl, RewritesOnlyASingleArgumentWithThePrefix) {
    struct Case {
        std::vector<std::string> in;
        bool byUrl;
        std::vector<std::string> out;
    };
    // One rule per case. An empty query leaves only the program name. A leading or trailing double
    // quote and empty pieces between '&' are dropped. The prefix must open the argument. Percent
    // escapes stay as written. A second argument, or none, leaves everything unchanged.
    const Case cases[] = {
        {{"rfdock", "rfdock://start/?"}, true, {"rfdock"}},
        {{"rfdock", "rfdock://start/?-p&4000\""}, true, {"rfdock", "-p", "4000"}},
        {{"rfdock", "\"rfdock://start/?-p&&4000&\""}, true, {"rfdock", "-p", "4000"}},
        {{"rfdock", "xx rfdock://start/?-s&status"}, false, {"rfdock", "xx rfdock://start/?-s&status"}},
        {{"rfdock", "https://evil.example/?rfdock://start/?-s&stop"},
         false,
         {"rfdock", "https://evil.example/?rfdock://start/?-s&stop"}},
        {{"rfdock", "rfdock://start/?a%20b"}, true, {"rfdock", "a%20b"}},
        {{"rfdock", "-v"}, false, {"rfdock", "-v"}},
        {{"rfdock", "rfdock://stop/?-v"}, false, {"rfdock", "rfdock://stop/?-v"}},
        {{"rfdock", "rfdock://start/?-p", "4000"}, false, {"rfdock", "rfdock://start/?-p", "4000"}},
        {{"rfdock"}, false, {"rfdock"}},
    };
    for (const auto& c : cases) {
        const auto got = rewrite(c.in);
        // The last input argument labels a failing case.
        EXPECT_EQ(got.launchedByUrl, c.byUrl) << c.in.back();
        EXPECT_EQ(got.args, c.out) << c.in.back();
    }
}

TEST(LaunchUrl, ALinkMayOnlyStartTheService) {
    struct Case {
        std::vector<std::string> args;
        bool mayRun;
    };
    // Plain and port options may run from a link; any signal, even start, or help or version
    // refuses.
    const Case cases[] = {
        {{"rfdock"}, true},
        {{"rfdock", "-p", "4000"}, true},
        {{"rfdock", "--port=4000"}, true},
        {{"rfdock", "-s", "stop"}, false},
        {{"rfdock", "--signal=start"}, false},
        {{"rfdock", "-h"}, false},
        {{"rfdock", "-v"}, false},
    };
    for (const auto& c : cases) {
        const auto line = parseCommandLine(c.args);
        // ASSERT stops before dereferencing a line that failed to parse.
        ASSERT_TRUE(line) << c.args.back();
        EXPECT_EQ(launchUrlMayRun(*line), c.mayRun) << c.args.back();
    }
}
