/*
 * Drives handleHttpRequest and its host and origin helpers against a FrontState whose document
 * root is a temporary directory holding an 11-byte index.html. Each test builds a request with a
 * loopback Host and peer, changes FrontState fields (config, sessionNum, srvHost, cors, origins,
 * extraRoutes), then checks status, headers and body. Routes and static files are covered first,
 * then CORS and preflight, the Host checks (hostNameOf and hostAllowed), the origins list, log
 * cutting, and the extra routes. Those routes must see only JSON POSTs and only requests from the
 * service's own origin or from programs that send no Origin.
 */
#include "service/frontend/http_handler.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"

namespace {

// Members are built in declaration order, so dir exists before the constructor body points
// front.documentRoot at it.
class HttpHandlerTest : public testing::Test {
  protected:
    // "<p>home</p>" is 11 bytes, the Content-Length that the static-file test expects for both GET
    // / and HEAD.
    HttpHandlerTest() {
        front.config = std::make_shared<IniCfg>();
        front.documentRoot = dir.path();
        writeFile(dir.file("index.html"), "<p>home</p>");
    }

    HttpRequest request(http::verb verb, const char* target) {
        HttpRequest req{verb, target, 11};
        req.set(http::field::host, "127.0.0.1:3080");
        return req;
    }

    // Requires that the handler answered rather than refused. std::get throws if the reply is a
    // FileResponse, so file replies are checked on the variant directly.
    StringResponse stringReply(const HttpRequest& req) {
        auto reply = handleHttpRequest(front, req, peer);
        EXPECT_FALSE(reply.refuse);
        return std::get<StringResponse>(reply.response);
    }

    TempDir dir;
    FrontState front;
    PeerInfo peer{"127.0.0.1", 5555};
};

}  // namespace

// /ping answers a plain-text "pong", and /paths lists the four built-in routes in this order.
TEST_F(HttpHandlerTest, Routes) {
    auto res = stringReply(request(http::verb::get, "/ping"));
    EXPECT_EQ(res.result(), http::status::ok);
    EXPECT_EQ(res.body(), "pong");
    EXPECT_EQ(res[http::field::content_type], "text/plain");

    res = stringReply(request(http::verb::get, "/paths"));
    EXPECT_EQ(nlohmann::json::parse(res.body()), nlohmann::json({"/ping", "/paths", "/status", "/devices"}));

    // workerNum from the [server] section and sessionNum are echoed by /status. The "?x" query
    // does not keep the path from matching.
    front.config->SetValue("workerNum", "0", "server");
    front.sessionNum = 2;
    res = stringReply(request(http::verb::get, "/status?x"));
    const auto status = nlohmann::json::parse(res.body());
    EXPECT_EQ(status["workerNum"], 0);
    EXPECT_EQ(status["sessionNum"], 2);
    EXPECT_EQ(status["port"], 3080);
    EXPECT_EQ(status["version"], "rfdock Ver:2.0.8");
    // The body is pretty-printed with a two-space indent, and "build" is its first key.
    EXPECT_EQ(res.body().find("{\n  \"build\""), 0u);
}

// "/" is served as index.html through a FileResponse, while HEAD gets a string response carrying
// the file's length and an empty body.
TEST_F(HttpHandlerTest, StaticFilesHeadAndErrors) {
    auto reply = handleHttpRequest(front, request(http::verb::get, "/"), peer);
    ASSERT_TRUE(std::holds_alternative<FileResponse>(reply.response));
    EXPECT_EQ(std::get<FileResponse>(reply.response)[http::field::content_length], "11");

    auto head = stringReply(request(http::verb::head, "/index.html"));
    EXPECT_EQ(head[http::field::content_length], "11");
    EXPECT_TRUE(head.body().empty());

    EXPECT_EQ(stringReply(request(http::verb::get, "/nothing")).result(), http::status::not_found);
    // A percent-encoded ".." path segment is answered as not found, like a missing file.
    EXPECT_EQ(stringReply(request(http::verb::get, "/%2e%2e/x")).result(), http::status::not_found);
    EXPECT_EQ(stringReply(request(http::verb::post, "/ping")).result(), http::status::method_not_allowed);
}

// Without an Origin the reply allows "*"; with one, that origin is echoed back.
TEST_F(HttpHandlerTest, CorsEchoesOriginAndAnswersPreflight) {
    auto req = request(http::verb::get, "/ping");
    req.set(http::field::origin, "https://example.org");
    EXPECT_EQ(stringReply(req)[http::field::access_control_allow_origin], "https://example.org");
    EXPECT_EQ(stringReply(request(http::verb::get, "/ping"))[http::field::access_control_allow_origin], "*");

    // An OPTIONS request carrying Access-Control-Request-Method is a preflight. It gets 204, the
    // echoed origin, the requested headers and a "true" Private-Network answer.
    auto pre = request(http::verb::options, "/status");
    pre.set(http::field::origin, "https://example.org");
    pre.set(http::field::access_control_request_method, "GET");
    pre.set(http::field::access_control_request_headers, "content-type");
    pre.set("Access-Control-Request-Private-Network", "true");
    auto res = stringReply(pre);
    EXPECT_EQ(res.result(), http::status::no_content);
    EXPECT_EQ(res[http::field::access_control_allow_origin], "https://example.org");
    EXPECT_EQ(res[http::field::access_control_allow_headers], "content-type");
    EXPECT_EQ(res["Access-Control-Allow-Private-Network"], "true");

    // With cors off, the preflight is an OPTIONS request like any other (405), and GET replies
    // carry no Allow-Origin header.
    front.cors = false;
    EXPECT_EQ(stringReply(pre).result(), http::status::method_not_allowed);
    EXPECT_EQ(stringReply(req).count(http::field::access_control_allow_origin), 0u);
}

TEST_F(HttpHandlerTest, HostCheck) {
    // hostNameOf keeps the name, drops the port and strips IPv6 brackets. Anything other than one
    // name with at most one port is refused: user info, a port that is empty, not numeric,
    // repeated or out of range, brackets around IPv4, unbalanced brackets, or an empty name.
    const std::pair<const char*, const char*> names[] = {
        {"127.0.0.1:3080", "127.0.0.1"},
        {"127.0.0.1", "127.0.0.1"},
        {"[::1]:3080", "::1"},
        {"[::1]", "::1"},
        {"localhost", "localhost"},
        {"my-host.example_1", "my-host.example_1"},
        // Not a host with an optional port: refused whatever srvHost is.
        {"127.0.0.1:evil.com", nullptr},
        {"127.0.0.1:80@evil.com", nullptr},
        {"127.0.0.1:", nullptr},
        {"127.0.0.1:123456", nullptr},
        {"127.0.0.1:80:80", nullptr},
        {"[127.0.0.1]", nullptr},
        {"[::1", nullptr},
        {"[::1]x", nullptr},
        {"evil.com@127.0.0.1", nullptr},
        {"", nullptr},
        {":80", nullptr},
    };
    for (const auto& [header, name] : names) {
        const auto got = hostNameOf(header);
        if (name == nullptr)
            EXPECT_FALSE(got) << header;
        else
            EXPECT_EQ(got.value_or("(none)"), name) << header;
    }

    auto req = request(http::verb::get, "/ping");
    // Once srvHost is set, the name must equal it exactly: localhost is refused although it is
    // loopback, and "127.0.0.1.evil" is refused because it only starts alike.
    EXPECT_TRUE(hostAllowed(front, req, peer));  // no srvHost: every host
    front.srvHost = "127.0.0.1";
    EXPECT_TRUE(hostAllowed(front, req, peer));
    req.set(http::field::host, "localhost:3080");
    EXPECT_FALSE(hostAllowed(front, req, peer));
    req.set(http::field::host, "127.0.0.1.evil");
    EXPECT_FALSE(hostAllowed(front, req, peer));
    req.set(http::field::host, "127.0.0.1:80@evil.com");
    EXPECT_FALSE(hostAllowed(front, req, peer));
    // The right host first and another after it: refused, whichever one a proxy would read.
    req.set(http::field::host, "127.0.0.1:3080");
    // insert adds a second Host header beside the first, and two Host headers are refused; erase
    // then removes every Host header, and a request with none is refused too.
    req.insert(http::field::host, "evil.com");
    EXPECT_FALSE(hostAllowed(front, req, peer));
    req.erase(http::field::host);
    EXPECT_FALSE(hostAllowed(front, req, peer));
}

// With `origins` set and no srvHost, only loopback names: a page whose name was rebound to 127.0.0.1
// sends its GETs without an Origin, so the Host is what gives it away.
TEST_F(HttpHandlerTest, AnOriginsListAlsoRefusesHostsThatAreNotLoopback) {
    front.origins = {"https://app.example"};
    const std::pair<const char*, bool> cases[] = {
        {"127.0.0.1:3080", true},
        {"localhost:3080", true},
        {"[::1]:3080", true},
        {"localhost", true},
        {"rebind.evil:3080", false},
        {"127.0.0.1.evil:3080", false},
        {"", false},
    };
    for (const auto& [host, allowed] : cases) {
        auto req = request(http::verb::get, "/devices");
        req.set(http::field::host, host);
        EXPECT_EQ(hostAllowed(front, req, peer), allowed) << host;
    }
    front.origins.clear();
    auto req = request(http::verb::get, "/devices");
    req.set(http::field::host, "rebind.evil:3080");
    EXPECT_TRUE(hostAllowed(front, req, peer)) << "no origins, no srvHost: every host, as before";
}

TEST_F(HttpHandlerTest, RefusedTargetsAndHostsAreLoggedCut) {
    LogCapture log;
    // The target is "/" plus 16000 bytes, 16001 in all, the size the cut log line reports.
    const std::string target = "/" + std::string(16000, 'a');
    auto res = stringReply(request(http::verb::get, target.c_str()));
    EXPECT_EQ(res.result(), http::status::not_found);
    res = stringReply(request(http::verb::post, target.c_str()));
    EXPECT_EQ(res.result(), http::status::method_not_allowed);

    front.srvHost = "127.0.0.1";
    auto req = request(http::verb::get, "/ping");
    req.set(http::field::host, std::string(9000, 'h'));
    EXPECT_FALSE(hostAllowed(front, req, peer));

    // Three warnings: the 404, the 405 and the refused 9000-byte Host. Each must stay under 400
    // bytes and name the full length it cut.
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    for (const auto& line : lines) {
        EXPECT_LT(line.size(), 400u) << line.substr(0, 80);
        EXPECT_TRUE(line.find("…(cut, 16001 bytes)") != std::string::npos ||
                    line.find("…(cut, 9000 bytes)") != std::string::npos)
            << line.substr(0, 80);
    }
}

TEST_F(HttpHandlerTest, AnOriginsListServesListedPagesAndLocalPrograms) {
    // Origins split on commas and on runs of spaces with the ends trimmed, and the literal "null"
    // is kept as an origin; a blank string gives none.
    EXPECT_EQ(splitOrigins(" https://app.example,http://localhost:8080  null "),
              (std::vector<std::string>{"https://app.example", "http://localhost:8080", "null"}));
    EXPECT_TRUE(splitOrigins("  ").empty());

    auto req = request(http::verb::get, "/ping");
    req.set(http::field::origin, "https://evil.example");
    EXPECT_EQ(stringReply(req).result(), http::status::ok) << "no list: any page";

    front.origins = splitOrigins("https://app.example http://localhost:8080");
    LogCapture log;
    // With a list, an unlisted origin gets 403 and a warning naming the peer's address and port;
    // its preflight is refused the same way.
    EXPECT_EQ(stringReply(req).result(), http::status::forbidden);
    EXPECT_TRUE(log.contains("warning [127.0.0.1:5555] forbid origin: https://evil.example"));
    auto preflight = request(http::verb::options, "/ping");
    preflight.set(http::field::origin, "https://evil.example");
    preflight.set(http::field::access_control_request_method, "GET");
    EXPECT_EQ(stringReply(preflight).result(), http::status::forbidden);
    req.set(http::field::origin, "https://app.example");
    EXPECT_EQ(stringReply(req).result(), http::status::ok);
    req.erase(http::field::origin);
    // A request without an Origin still passes, and /status reports that the origin check is on.
    EXPECT_EQ(stringReply(req).result(), http::status::ok) << "a local program sends no Origin";
    EXPECT_EQ(nlohmann::json::parse(stringReply(request(http::verb::get, "/status")).body())["originCheck"],
              true);
}

TEST_F(HttpHandlerTest, ExtraRoutesTakeOnlyJsonPosts) {
    int asked = 0;
    // The route is a path prefix and its handler; the handler's 201 makes accepted requests easy
    // to tell from refused ones.
    front.extraRoutes = {
        "/sim", [&](std::string_view, std::string_view, std::string_view) {
            ++asked;
            return std::optional<ExtraRouteReply>(ExtraRouteReply{201, "application/json", "{}"});
        }};
    struct Case {
        const char* contentType;  // nullptr: none
        http::status status;
    };
    // Content types are matched without regard to case, and a charset parameter is ignored. A
    // missing or non-JSON type gets 415 before the handler is asked, so only the last two cases
    // count toward asked.
    const Case cases[] = {
        {nullptr, http::status::unsupported_media_type},
        {"text/plain", http::status::unsupported_media_type},
        {"application/x-www-form-urlencoded", http::status::unsupported_media_type},
        {"application/json", http::status::created},
        {"Application/JSON; charset=utf-8", http::status::created},
    };
    for (const auto& c : cases) {
        auto req = request(http::verb::post, "/sim/readers/1/cards");
        if (c.contentType) req.set(http::field::content_type, c.contentType);
        req.body() = R"({"kind":"mifare1k"})";
        req.prepare_payload();
        EXPECT_EQ(stringReply(req).result(), c.status) << (c.contentType ? c.contentType : "(none)");
    }
    EXPECT_EQ(asked, 2);
    // The JSON rule is for POST only: a GET with no content type reaches the handler.
    EXPECT_EQ(stringReply(request(http::verb::get, "/sim")).result(), http::status::created)
        << "GET needs none";
}

// The simulator's routes drive the readers: only the service's own pages and local programs reach
// them. Another origin's request, its preflight included, is refused before they see it, and their
// replies give no page of another origin the right to read them.
TEST_F(HttpHandlerTest, ExtraRoutesServeTheirOwnOriginOnly) {
    int asked = 0;
    front.extraRoutes = {
        "/sim", [&](std::string_view, std::string_view, std::string_view) {
            ++asked;
            return std::optional<ExtraRouteReply>(ExtraRouteReply{201, "application/json", "{}"});
        }};
    struct Case {
        const char* name;
        http::verb verb;
        const char* target;
        const char* host;
        const char* origin;  // nullptr: none
        http::status status;
    };
    // The origin must match scheme, host and port of the request's own Host: a differing port is
    // forbidden. A non-loopback Host is forbidden even when the Origin matches it or is missing.
    // "/simulator" still reaches the handler but is not held to the own-origin rule.
    const Case cases[] = {
        {"local program", http::verb::post, "/sim/readers/1/cards", "127.0.0.1:3080", nullptr,
         http::status::created},
        {"own page", http::verb::post, "/sim/readers/1/cards", "127.0.0.1:3080", "http://127.0.0.1:3080",
         http::status::created},
        {"own page by name", http::verb::delete_, "/sim/readers/1/cards", "localhost:3080",
         "http://localhost:3080", http::status::created},
        {"another page", http::verb::post, "/sim/readers/1/cards", "127.0.0.1:3080", "https://evil.example",
         http::status::forbidden},
        {"another port", http::verb::post, "/sim/readers/1/unplug", "127.0.0.1:3080", "http://127.0.0.1:8000",
         http::status::forbidden},
        {"preflight", http::verb::options, "/sim/readers/1/cards", "127.0.0.1:3080", "https://evil.example",
         http::status::forbidden},
        {"rebound name", http::verb::get, "/sim", "rebind.evil:3080", "http://rebind.evil:3080",
         http::status::forbidden},
        {"rebound name, no origin", http::verb::get, "/sim", "rebind.evil:3080", nullptr,
         http::status::forbidden},
        {"a path that only starts alike", http::verb::get, "/simulator", "127.0.0.1:3080",
         "https://evil.example", http::status::created},
    };
    for (const auto& c : cases) {
        // asked is reset per case so that each case is checked on its own for whether the handler
        // ran.
        asked = 0;
        auto req = request(c.verb, c.target);
        req.set(http::field::host, c.host);
        if (c.origin) req.set(http::field::origin, c.origin);
        // The request method header is what makes this OPTIONS request a preflight rather than a
        // plain OPTIONS.
        if (c.verb == http::verb::options) req.set(http::field::access_control_request_method, "POST");
        req.set(http::field::content_type, "application/json");
        req.body() = "{}";
        req.prepare_payload();
        const auto res = stringReply(req);
        EXPECT_EQ(res.result(), c.status) << c.name;
        // A forbidden request never reaches the handler; every other case reaches it exactly once.
        EXPECT_EQ(asked, c.status == http::status::forbidden ? 0 : 1) << c.name;
        if (std::string_view(c.target) != "/simulator") {
            // Replies under /sim carry no Allow-Origin header even when allowed, so no other
            // origin's page may read them. "/simulator" is left out because it is not held to that
            // rule.
            EXPECT_EQ(res.count(http::field::access_control_allow_origin), 0u) << c.name;
        }
    }
}
