// The HTTP side of the running service: routes, web area, CORS, Host rules and connection limits.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "http_client.hpp"
#include "sanitized_build.hpp"
#include "service_process.hpp"

TEST(Http, RoutesAndWebArea) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    const int port = service.port();

    auto res = httpRequest(port, "GET", "/status");
    ASSERT_TRUE(res);
    const auto status = nlohmann::json::parse(res->body);
    EXPECT_EQ(status["port"], port);
    EXPECT_EQ(status["version"], "rfdock Ver:2.0.8");
    EXPECT_GE(status["connectNum"].get<int>(), 1);

    res = httpRequest(port, "GET", "/paths");
    ASSERT_TRUE(res);
    EXPECT_EQ(nlohmann::json::parse(res->body), nlohmann::json({"/ping", "/paths", "/status", "/devices"}));

    res = httpRequest(port, "GET", "/");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->headers["content-type"], "text/html; charset=utf-8");
    EXPECT_NE(res->body.find("/status"), std::string::npos);

    for (const char* target : {"/../CMakeCache.txt", "/%2e%2e/rfdock", "/..%2frfdock", "/missing"}) {
        res = httpRequest(port, "GET", target);
        ASSERT_TRUE(res) << target;
        EXPECT_EQ(res->status, 404) << target;
    }
}

TEST(Http, CorsPreflightForPrivateNetwork) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready());
    auto res = httpRequest(service.port(), "OPTIONS", "/status",
                           {{"Origin", "https://app.example"},
                            {"Access-Control-Request-Method", "GET"},
                            {"Access-Control-Request-Private-Network", "true"}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 204);
    EXPECT_EQ(res->headers["access-control-allow-origin"], "https://app.example");
    EXPECT_EQ(res->headers["access-control-allow-private-network"], "true");
}

TEST(Http, HostRulesRefuseWithoutAResponse) {
    ServiceHome home;
    const int port = freePort();
    home.writeConfig("[server]\nsrvHost = 127.0.0.1\n[log]\nlevel = INFO\n");
    RunningService service(home, port);
    ASSERT_TRUE(service.ready());
    EXPECT_TRUE(httpRequest(port, "GET", "/ping", {}, "127.0.0.1:1"));
    EXPECT_FALSE(httpRequest(port, "GET", "/ping", {}, "localhost:" + std::to_string(port)));
    WsClient ws(port, "localhost");
    EXPECT_FALSE(ws.open());
    // Hosts that only start with the right name, and a second Host header after the right one.
    for (const std::string host : {"127.0.0.1:evil.com", "127.0.0.1:80@evil.com", "[127.0.0.1]"})
        EXPECT_FALSE(httpRequest(port, "GET", "/ping", {}, host)) << host;
    RawConnection twice(port);
    twice.send("GET /ping HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: evil.com\r\n\r\n");
    EXPECT_EQ(twice.receiveAll(), "");
    service.stop();
    const std::string log = home.logText();
    EXPECT_NE(log.find("forbid host: localhost"), std::string::npos) << log;
    EXPECT_NE(log.find("forbid host: 127.0.0.1:80@evil.com"), std::string::npos) << log;
}

TEST(Http, MalformedRequestsAreClosedWithoutAResponse) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready());
    const std::string requests[] = {"GARBAGE\r\n\r\n",
                                    "GET / HTTP/1.1\r\nHost: a\r\nContent-Length: x\r\n\r\n",
                                    "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n\r\n"};
    for (const std::string& bytes : requests) {
        RawConnection c(service.port());
        c.send(bytes);
        EXPECT_EQ(c.receiveAll(), "") << bytes.substr(0, 40);
    }
    EXPECT_TRUE(httpRequest(service.port(), "GET", "/ping"));
}

TEST(Http, ConnectionsBeyondTheLimitAreClosedAtAccept) {
    ServiceHome home;
    home.writeConfig("[server]\nworkerNum = 1\nmaxConnect = 2\n");
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready());
    // A kept-alive connection that got its reply holds a place. The readiness probe's connection
    // may still hold one for a moment on a slow machine, so a connection closed at accept is tried
    // again until two hold places.
    const auto holdPlace = [&]() -> std::unique_ptr<RawConnection> {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (std::chrono::steady_clock::now() < until) {
            auto c = std::make_unique<RawConnection>(service.port());
            if (c->send("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n") &&
                c->receiveSome().find("HTTP/1.1 200") != std::string::npos)
                return c;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return nullptr;
    };
    const auto a = holdPlace();
    const auto b = holdPlace();
    ASSERT_TRUE(a && b);
    RawConnection third(service.port(), std::chrono::seconds(5));
    EXPECT_TRUE(third.closedByPeer());
    const std::string conf = readText(home.confFile());
    EXPECT_NE(conf.find("maxConnect = 2\n"), std::string::npos);
}

TEST(Http, ClientDribblingHeadersIsDroppedByItsDeadline) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready());
    RawConnection slow(service.port(), std::chrono::seconds(15));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(slow.send("GET /ping HTTP/1.1\r\n"));
    bool dropped = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(14)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        if (!slow.send("X-Slow: 1\r\n")) {
            dropped = true;
            break;
        }
    }
    if (!dropped) dropped = slow.receiveAll().empty();
    EXPECT_TRUE(dropped);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(14));
    const auto status = nlohmann::json::parse(httpRequest(service.port(), "GET", "/status")->body);
    EXPECT_EQ(status["connectNum"], 1);  // only the request asking
}

TEST(Http, AFloodOfRefusedRequestsCannotFillTheLog) {
    ServiceHome home;
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready());
    // 1000 pipelined requests for missing files, each with a target of almost the header limit.
    constexpr int kRequests = 1000;
    const std::string request = "GET /" + std::string(16000, 'a') + " HTTP/1.1\r\nHost: x\r\n\r\n";
    RawConnection c(service.port());
    const auto start = std::chrono::steady_clock::now();
    std::thread sender([&] {
        for (int i = 0; i < kRequests && c.send(request); ++i) {
        }
    });
    std::string replies;
    int answered = 0;
    for (std::string some; answered < kRequests && !(some = c.receiveSome()).empty();) {
        replies += some;
        for (std::size_t at; (at = replies.find("HTTP/1.1 404")) != std::string::npos; ++answered)
            replies.erase(0, at + 12);
    }
    sender.join();
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
    EXPECT_EQ(answered, kRequests);
    service.stop();
    const std::string log = home.logText();
    // Before: the whole target every time, 16 MB. Now ten lines a second, each cut to 256 bytes
    // (about 4 KiB a second, for as long as a loaded machine takes to answer the flood).
    EXPECT_LT(log.size(), 16u * 1024 + 4u * 1024 * static_cast<std::size_t>(seconds.count())) << log.size();
    EXPECT_NE(log.find("…(cut, 16001 bytes)"), std::string::npos) << log.substr(0, 400);
}

TEST(Http, OutOfDescriptorsTheListenerBacksOffQuietlyAndRecovers) {
#ifdef RFDOCK_SANITIZED_BUILD
    // The sanitizers need descriptors of their own (UBSan's vptr check opens a pipe to probe
    // memory), so a program out of them reports errors that are not there.
    GTEST_SKIP() << "a sanitizer cannot run out of descriptors";
#endif
    ServiceHome home;
    home.limitOpenFiles(40, 40);  // the service itself needs about 30
    RunningService service(home, freePort());
    ASSERT_TRUE(service.ready()) << service.output();
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 60; ++i)
        clients.push_back(std::make_unique<RawConnection>(service.port()));
    const auto acceptLines = [&] {
        const std::string log = home.logText();
        std::size_t lines = 0;
        for (std::size_t at = 0; (at = log.find("accept", at)) != std::string::npos; at = log.find('\n', at))
            ++lines;
        return lines;
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (acceptLines() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_GT(acceptLines(), 0u) << home.logText();
    // Three seconds out of descriptors: a line a second at most, not one per retry.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    EXPECT_LE(acceptLines(), 5u) << home.logText();
    EXPECT_NE(home.logText().find("Too many open files"), std::string::npos) << home.logText();

    clients.clear();
    EXPECT_TRUE(waitForPing(service.port()));
}
