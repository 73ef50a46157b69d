// The program's command line and process control, run for real.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "service_process.hpp"

TEST(CommandLine, HelpAndVersion) {
    ServiceHome home;
    auto result = home.run({"-v"});
    EXPECT_EQ(result.status, 0);
    // Compared exactly, the trailing space before the newline included, so any change to the
    // version banner fails here.
    EXPECT_EQ(result.output, "rfdock Ver:2.0.8 Build:Release-armv7-a-Linux-Clang \n");

    result = home.run({"--help"});
    EXPECT_EQ(result.status, 0);
    // Only one fragment of the help text is matched, so the other help lines can change freely.
    EXPECT_NE(result.output.find("send signal to process, signal=[start,stop,restart,status]"),
              std::string::npos);

    result = home.run({"-s", "reload"});
    // A signal outside the four named in the help is refused with status 255, and the unknown name
    // is quoted back.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "Invalid signal: 'reload'\n");

    result = home.run({"--nonsense"});
    // An unknown option only has to fail; neither its status nor its text is fixed here.
    EXPECT_NE(result.status, 0);
}

TEST(CommandLine, StatusStopAndSecondStart) {
    ServiceHome home;
    auto result = home.run({"-s", "status"});
    // With no instance running, status still exits 0 and reports stop/waiting.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "rfdock stop/waiting\n");
    // Stopping when nothing runs is answered in words; its exit status is not checked.
    EXPECT_EQ(home.run({"-s", "stop"}).output, "rfdock is already stopped\n");

    const int port = freePort();
    RunningService service(home, port);
    // When the service never becomes ready, its captured output is printed with the failure.
    ASSERT_TRUE(service.ready()) << service.output();
    result = home.run({"-s", "status"});
    EXPECT_EQ(result.output, "rfdock start/running, pid=" + std::to_string(service.pid()) + "\n");

    // A second start finds the first and opens its page instead.
    result = home.run({});
    // The second start exits 0 rather than failing on the taken port.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "rfdock is already running, pid=" + std::to_string(service.pid()) + "\n");
    // The second start asks for the first instance's page; only containment of its address is
    // checked.
    EXPECT_NE(home.awaitOpenedUrls().find("http://127.0.0.1:" + std::to_string(port)), std::string::npos);

    result = home.run({"-s", "stop"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, "rfdock stop/waiting\n");
    EXPECT_EQ(home.run({"-s", "status"}).output, "rfdock stop/waiting\n");
    // The stop above already ended the process, so stop() here only collects an exit status of 0.
    EXPECT_EQ(service.stop(), 0);  // it had ended cleanly
}

TEST(CommandLine, RestartReplacesTheRunningInstance) {
    ServiceHome home;
    const int port = freePort();
    RunningService first(home, port);
    ASSERT_TRUE(first.ready());

    // spawn returns at once with the child's pid; the child's output goes to a file that is read
    // after it exits.
    const pid_t second =
        home.spawn({"-s", "restart", "-p", std::to_string(port)}, home.path() + "/restart-out");
    // The first instance must end with status 0 within ten seconds, so the restart stops the old
    // instance before it serves.
    EXPECT_EQ(first.waitExit(std::chrono::seconds(10)), 0);  // told to stop by the restart
    // A ping answered on the same port shows the new instance is serving it.
    EXPECT_TRUE(waitForPing(port));
    EXPECT_EQ(home.run({"-s", "status"}).output,
              "rfdock start/running, pid=" + std::to_string(second) + "\n");
    EXPECT_EQ(home.run({"-s", "stop"}).status, 0);
    int status = 0;
    ::waitpid(second, &status, 0);
    // The restarted service ends with status 0 once -s stop reaches it.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const std::string out = readText(home.path() + "/restart-out");
    // The restart's own output carries the stop/waiting report.
    EXPECT_NE(out.find("rfdock stop/waiting"), std::string::npos) << out;
}

TEST(CommandLine, PidFileThatCannotBeLocked) {
    ServiceHome home;
    std::filesystem::create_directories(home.pidFile());  // a directory cannot be opened for writing
    const auto result = home.run({"-p", std::to_string(freePort())});
    // A pid file that cannot be opened ends the start with status 255 and this exact message.
    EXPECT_EQ(result.status, 255);
    EXPECT_EQ(result.output, "The pidfile lock is in use, the service may not have stopped properly\n");
}

TEST(CommandLine, LaunchUrlStartsWithoutOpeningTheBrowser) {
    ServiceHome home;
    const int port = freePort();
    const pid_t pid =
        home.spawn({"rfdock://start/?-p&&" + std::to_string(port) + "&\""}, home.path() + "/out");
    ASSERT_TRUE(waitForPing(port));
    // Unlike a plain start, a start from a link records no page opened.
    EXPECT_EQ(home.openedUrls(), "");
    // Any page can make the browser open a link: one may only start the service, so a link that
    // would stop it, or one that merely contains the prefix, changes nothing.
    EXPECT_NE(home.run({"rfdock://start/?-s&stop"}).status, 0);
    home.run({"https://evil.example/?rfdock://start/?-s&stop"});  // no link: a plain start, already running
    // The ping shows that neither link above stopped the service.
    EXPECT_TRUE(waitForPing(port));
    EXPECT_EQ(home.run({"-s", "stop"}).status, 0);
    ::waitpid(pid, nullptr, 0);
    // The link's port was for that run: the file keeps the configured one.
    const std::string conf = readText(home.confFile());
    // The file holds the default host and a port line, but not the port the link passed.
    EXPECT_NE(conf.find("host = 127.0.0.1\nport = "), std::string::npos) << conf;
    EXPECT_EQ(conf.find("port = " + std::to_string(port) + "\n"), std::string::npos) << conf;
}

TEST(CommandLine, PlainStartOpensThePageAndZeroPortIsIgnored) {
    ServiceHome home;
    const int port = freePort();
    home.writeConfig("[server]\nport = " + std::to_string(port) + "\n");
    // The port given to RunningService is the configured one; the -p 0 after it must not replace
    // it.
    RunningService service(home, port, {"-p", "0"});  // the later -p 0 leaves the configured port
    ASSERT_TRUE(service.ready()) << service.output();
    // Equality means exactly one page was opened, at the configured port.
    EXPECT_EQ(home.awaitOpenedUrls(), "http://127.0.0.1:" + std::to_string(port) + "\n");
}

TEST(CommandLine, PortInUseIsReported) {
    ServiceHome home;
    const int port = freePort();
    RunningService first(home, port);
    ASSERT_TRUE(first.ready());
    ServiceHome other;
    // A second home, so only the port is shared with the first instance.
    const auto result = other.run({"-p", std::to_string(port)});
    EXPECT_NE(result.status, 0);
    // The text of the bind failure is passed through to the output.
    EXPECT_NE(result.output.find("bind port run error -98"), std::string::npos) << result.output;
    // Nothing is announced and no page opened for a port that was never bound.
    EXPECT_EQ(result.output.find("listening on"), std::string::npos) << result.output;
    EXPECT_EQ(other.openedUrls(), "");
}

TEST(CommandLine, PortOutsideOneTo65535IsRefusedAndTheFileStaysAsItWas) {
    ServiceHome home;
    const std::string conf = "[server]\nport = " + std::to_string(freePort()) + "\n";
    home.writeConfig(conf);
    const std::vector<std::vector<std::string>> commands = {
        {"-p", "70000"},
        {"-p", "65536"},
        {"-p", "99999999999999999999"},
        {"-p", "-1"},
        {"-p", "abc"},
        {"-p", "80x"},
        {"-p", "+80"},
        {"--port= 80"},
        {"-p", "0x50"},
        {"-p", "70000", "-s", "status"},
        {"rfdock://start/?-p&70000"},
    };
    for (const auto& command : commands) {
        // Five seconds bounds a case that would start a service instead of refusing.
        const auto result = home.run(command, std::chrono::seconds(5));
        EXPECT_NE(result.status, 0) << command[0] << " " << command.back();
        // Every case, the link and the one combined with -s status included, must name an invalid
        // port.
        EXPECT_NE(result.output.find("Invalid port"), std::string::npos) << result.output;
        EXPECT_EQ(result.output.find("listening on"), std::string::npos) << result.output;
        // A refused port is never written: the file stays byte for byte what writeConfig put
        // there.
        EXPECT_EQ(readText(home.confFile()), conf) << command[0] << " " << command.back();
    }
    EXPECT_EQ(home.openedUrls(), "");

    // A port out of range in the file itself is refused as well, and the file is left alone.
    home.writeConfig("[server]\nport = 70000\n");
    // With no -p, the port is read from the file.
    const auto result = home.run({}, std::chrono::seconds(5));
    EXPECT_NE(result.status, 0);
    // The refusal names the value taken from the file.
    EXPECT_NE(result.output.find("port 70000"), std::string::npos) << result.output;
    EXPECT_EQ(readText(home.confFile()), "[server]\nport = 70000\n");
}

TEST(CommandLine, ListeningIsAnnouncedOnceBoundAndTheBrowserTalksToTheLog) {
    ServiceHome home;
    const int port = freePort();
    RunningService service(home, port);
    ASSERT_TRUE(service.ready()) << service.output();
    const std::string url = "http://127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(home.awaitOpenedUrls(), url + "\n");
    const std::string out = service.output();
    EXPECT_NE(out.find("rfdock listening on " + url + "\n"), std::string::npos) << out;
    // The listening line goes to the output, while the opener's text goes only to the log, both
    // what it prints and what it complains of.
    EXPECT_EQ(out.find("xdg-open"), std::string::npos) << out;
    const std::string log = home.logText();
    EXPECT_NE(log.find("xdg-open says: opening " + url), std::string::npos) << log;
    EXPECT_NE(log.find("xdg-open complains: no browser for " + url), std::string::npos) << log;
}

TEST(CommandLine, OverlongListenAddressIsRefused) {
    ServiceHome home;
    // 64 characters, one more than the limit the message names.
    home.writeConfig("[server]\nhost = " + std::string(64, 'a') + "\n");
    const auto result = home.run({"-p", std::to_string(freePort())});
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.output.find("Listen address is longer than 63 characters"), std::string::npos)
        << result.output;
}

TEST(CommandLine, TheOpenFileLimitIsRaisedToTheHardOne) {
    rlimit current{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &current), 0);
    // With a hard limit of 256 or less, a raise could not be seen, so the test is skipped.
    if (current.rlim_max != RLIM_INFINITY && current.rlim_max <= 256) GTEST_SKIP() << "hard limit too low";
    ServiceHome home;
    home.writeConfig("[log]\nlevel = INFO\n");
    // The service starts with a soft limit of 256 and the test's own hard limit.
    home.limitOpenFiles(256, current.rlim_max);
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    const std::string limits = readText("/proc/" + std::to_string(service.pid()) + "/limits");
    const auto line = limits.substr(limits.find("Max open files"));
    // The Max open files line of the limits file holds the soft value and then the hard one, read
    // as the first two fields after the label.
    std::istringstream fields(line.substr(std::string("Max open files").size()));
    std::string soft, hard;
    fields >> soft >> hard;
    // Equal values show the soft limit was raised to the hard one.
    EXPECT_EQ(soft, hard) << line.substr(0, line.find('\n'));
    // The service is stopped before its log is read.
    service.stop();
    EXPECT_NE(
        home.logText().find("open files: soft limit 256, hard limit " + hard + ", soft limit now " + hard),
        std::string::npos)
        << home.logText();
}
