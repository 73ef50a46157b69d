// What a service that every local page and program can reach must not allow, run for real.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "http_client.hpp"
#include "service_process.hpp"
#include "sim_service.hpp"

namespace fs = std::filesystem;

namespace {

// Keeps the permission bits including setuid, setgid and sticky (07777); a failed stat gives
// 0xFFFF, which no mode equals, so a missing path fails comparisons with 0700 or 0600.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0xFFFF;
}

}  // namespace

// With no configuration present, the service creates both at start, readable only by their owner.
TEST(PrivateData, ANewDataFolderAndConfigurationAreTheOwnersAlone) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    EXPECT_EQ(modeOf(home.dataDir()), 0700u);
    EXPECT_EQ(modeOf(home.confFile()), 0600u);
}

TEST(PrivateData, AnOpenConfigurationIsTightenedAtStartAndSaid) {
    ServiceHome home;
    // The configuration is written first so the file exists to be loosened before the service
    // starts.
    home.writeConfig("[login]\npass = secret\n");
    ::chmod(home.dataDir().c_str(), 0755);
    ::chmod(home.confFile().c_str(), 0644);
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    EXPECT_EQ(modeOf(home.dataDir()), 0700u);
    EXPECT_EQ(modeOf(home.confFile()), 0600u);
    const std::string log = home.logText();
    // The log must name the file and both the old and the new mode.
    EXPECT_NE(log.find("configuration " + home.confFile() + " was mode 0644, now 0600"), std::string::npos)
        << log;
}

TEST(PrivateData, TheDataFolderFollowsRfdockHomeNotHome) {
    ServiceHome home;
    const std::string elsewhere = home.path() + "/elsewhere";
    fs::create_directories(elsewhere);
    // HOME points elsewhere; the one-off "-s status" command must still put its data under
    // RFDOCK_HOME and create nothing named .tesmar under HOME.
    home.setHomeVariable(elsewhere);
    const CommandResult result = home.run({"-s", "status"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(fs::exists(home.dataDir())) << "RFDOCK_HOME names the data folder's home";
    EXPECT_FALSE(fs::exists(elsewhere + "/.tesmar")) << "HOME is not looked at";
}

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

std::string loginText(const std::string& ack, const std::string& pass) {
    // The ack is echoed in the reply, which lets tests match replies to guesses; code 0 is the
    // login command.
    return json{{"ack", ack}, {"code", 0}, {"user", "public"}, {"pass", pass}}.dump();
}

// The reply to one message sent now, and how long it took.
std::pair<json, std::chrono::milliseconds> timed(WsClient& ws, const std::string& text) {
    const auto start = Clock::now();
    ws.sendText(text);
    const auto reply = ws.receive(std::chrono::seconds(5));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    // With no reply within 5 s the JSON is empty, so value("err", -1) reads -1; the time then
    // includes the full wait.
    return {reply ? json::parse(*reply) : json(), took};
}

}  // namespace

TEST(PasswordGuessing, RefusalsAfterTheFirstFewAreAnsweredLaterAndLaterOnThatConnectionOnly) {
    SimService service;
    ASSERT_TRUE(service.ready());
    WsClient guesser(service.port());
    ASSERT_TRUE(guesser.open());
    // Six of them: a connection has only seconds to log in.
    std::chrono::milliseconds sixth{0};
    for (int i = 1; i <= 6; ++i) {
        const auto [reply, took] =
            timed(guesser, loginText("g" + std::to_string(i), "wrong" + std::to_string(i)));
        EXPECT_EQ(reply.value("err", -1), 101) << i;
        if (i <= 3) {
            // The first three refusals carry no delay.
            EXPECT_LT(took.count(), 100) << i;
        }
        if (i == 6) sixth = took;
    }
    // The comment further down gives 400 ms for the sixth refusal; 350 leaves room for timer
    // slack.
    EXPECT_GE(sixth.count(), 350);

    // Another connection meanwhile: its login and its commands are not slowed down.
    std::thread slowGuess([&] { timed(guesser, loginText("g7", "wrong7")); });
    SimClient other(service);
    const auto start = Clock::now();
    ASSERT_TRUE(other.loggedIn());
    // Command 1 needs a logged-in session, so a reply within 300 ms shows the guesser's delay does
    // not hold up other connections.
    EXPECT_EQ(other.call(1).value("err", -1), 0);
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 300);
    // Joined before the next send, so the delayed reply to g7 cannot be read as the reply to the
    // right password.
    slowGuess.join();

    // The right password still logs in on the guessing connection, and counting starts again.
    const auto [right, took] = timed(guesser, loginText("ok", service.password()));
    EXPECT_EQ(right.value("err", -1), 0);
    EXPECT_LT(took.count(), 1000) << "waits at most for the gate, never for a delay of its own";
    // After a successful login the count is reset, so the next wrong guess is answered without
    // delay again.
    EXPECT_LT(timed(guesser, loginText("g8", "wrong8")).second.count(), 100);
}

TEST(PasswordGuessing, GuessesSentAheadWaitForEachOther) {
    SimService service;
    ASSERT_TRUE(service.ready());
    WsClient guesser(service.port());
    ASSERT_TRUE(guesser.open());
    const auto start = Clock::now();
    // All six guesses and a version command (code 1, ack "v") are sent without waiting for any
    // reply.
    for (int i = 1; i <= 6; ++i)
        guesser.sendText(loginText("p" + std::to_string(i), "wrong"));
    guesser.sendText(json{{"ack", "v"}, {"code", 1}}.dump());
    std::vector<std::string> acks;
    for (int i = 0; i < 7; ++i) {
        const auto reply = guesser.receive(std::chrono::seconds(5));
        ASSERT_TRUE(reply);
        acks.push_back(json::parse(*reply).value("ack", ""));
    }
    // 0 + 0 + 0 + 100 + 200 + 400 ms, in order, and the command after them only then.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 650);
    EXPECT_EQ(acks, (std::vector<std::string>{"p1", "p2", "p3", "p4", "p5", "p6", "v"}));
}

TEST(AllowedOrigins, AnUpgradeFromAPageNotListedIsRefused) {
    ServiceHome home;
    home.writeConfig("[server]\norigins = https://app.example\n");
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    // Returns only the status line of the reply to a hand-written upgrade request, with an Origin
    // header added only when one is given.
    const auto upgrade = [&](const std::string& origin) {
        RawConnection c(service.port());
        c.send(
            "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n" +
            (origin.empty() ? std::string() : "Origin: " + origin + "\r\n") + "\r\n");
        const std::string reply = c.receiveSome();
        return reply.substr(0, reply.find("\r\n"));
    };
    EXPECT_EQ(upgrade("https://evil.example"), "HTTP/1.1 403 Forbidden");
    EXPECT_EQ(upgrade("https://app.example"), "HTTP/1.1 101 Switching Protocols");
    // A request with no Origin header is let through.
    EXPECT_EQ(upgrade(""), "HTTP/1.1 101 Switching Protocols");
    // Stopping first means the process has exited, so the log holds everything it wrote.
    service.stop();
    const std::string log = home.logText();
    EXPECT_NE(log.find("forbid origin: https://evil.example"), std::string::npos) << log;
    // The origins line must still be in the configuration after the run.
    EXPECT_NE(readText(home.confFile()).find("origins = https://app.example"), std::string::npos);
}

TEST(DefaultPassword, AStartWithItSaysSo) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    service.stop();
    EXPECT_NE(home.logText().find("the login password is the default one"), std::string::npos);

    // A second home with a password of its own must not log the default-password warning.
    ServiceHome own;
    own.writeConfig("[login]\npass = a-password-of-my-own\n");
    RunningService quiet(own, freePort());
    ASSERT_TRUE(quiet.ready());
    quiet.stop();
    EXPECT_EQ(own.logText().find("the login password is the default one"), std::string::npos);
}
