/*
 * Turns one parsed request into a reply by trying rules in a fixed order: origin refusal, the
 * own-origin gate for extra routes, CORS preflight, the extra routes, the built-in GET/HEAD
 * routes, the static area, and 405 for the remaining methods. The first rule that matches sets the
 * response. A single pass over it then adds CORS headers, logs it, and marks a built-in 400 for
 * closing. The Host parsing and origin list here are also used by the connection code for its Host
 * and upgrade checks.
 */
#include "service/frontend/http_handler.hpp"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

#include "protocol/log.hpp"
#include "service/frontend/devices_json.hpp"
#include "service/frontend/static_files.hpp"
#include "service/version.hpp"

namespace {

constexpr const char* kServerName = "rfdock";

StringResponse textResponse(const HttpRequest& request, http::status status, const char* type,
                            std::string body) {
    // The request's HTTP version and keep-alive are copied, so a 1.0 client or one sending
    // Connection: close has its connection ended after this response.
    StringResponse res{status, request.version()};
    res.set(http::field::server, kServerName);
    res.set(http::field::content_type, type);
    res.keep_alive(request.keep_alive());
    res.body() = std::move(body);
    res.prepare_payload();
    if (request.method() == http::verb::head) res.body().clear();  // Content-Length stays
    return res;
}

std::string statusJson(const FrontState& front) {
    const IniCfg& cfg = *front.config;
    // The two counters are loaded one after the other, so a page may see them out of step with
    // each other.
    const nlohmann::json status = {
        {"build", kBuildText},
        {"connectNum", front.connectNum.load()},
        {"host", cfg.get(cfg::host)},
        {"maxConnect", cfg.get(cfg::maxConnect)},
        {"originCheck", !front.origins.empty()},
        {"port", cfg.get(cfg::port)},
        {"sessionNum", front.sessionNum.load()},
        {"tlsEnable", cfg.get(cfg::tlsEnable)},
        {"version", kVersionText},
        {"workerNum", cfg.get(cfg::workerNum)},
    };
    return status.dump(2);
}

std::optional<StringResponse> route(const FrontState& front, const HttpRequest& request) {
    // Other methods fall through to the 405 at the end of handleHttpRequest.
    if (request.method() != http::verb::get && request.method() != http::verb::head) return std::nullopt;
    const std::string_view target = request.target();
    // The query is dropped, so "/status?x=1" matches "/status"; without a '?', find gives npos and
    // substr keeps the whole target.
    const std::string_view path = target.substr(0, target.find('?'));
    if (path == "/ping") return textResponse(request, http::status::ok, "text/plain", "pong");
    if (path == "/paths")
        return textResponse(request, http::status::ok, "application/json",
                            nlohmann::json(routePaths()).dump(2));
    if (path == "/status")
        return textResponse(request, http::status::ok, "application/json", statusJson(front));
    if (path == "/devices")
        return textResponse(request, http::status::ok, "application/json", "");  // bodyLater
    return std::nullopt;
}

// The media type of Content-Type, without parameters and in lower case.
std::string mediaType(const HttpRequest& request) {
    // A missing header gives an empty type; "Application/JSON; charset=utf-8" gives
    // "application/json".
    std::string type(request[http::field::content_type]);
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

std::optional<ExtraRouteReply> askExtraRoutes(const FrontState& front, const HttpRequest& request) {
    const std::string_view target = request.target();
    // A POST of JSON is never a "simple" cross-origin request: no page can send one without the
    // browser asking first, nor a form.
    if (request.method() == http::verb::post && mediaType(request) != "application/json")
        return ExtraRouteReply{415, "text/plain", "Content-Type must be application/json"};
    // The handler is asked for every path, not only those that owns matches, and a POST of any
    // other type gets the 415 above whatever its path. A nullopt lets the request go on to the
    // built-in routes.
    return front.extraRoutes.handle(request.method_string(), target.substr(0, target.find('?')),
                                    request.body());
}

std::string_view pathOf(const HttpRequest& request) {
    const std::string_view target = request.target();
    return target.substr(0, target.find('?'));
}

// A request of this service's own pages, or of a local program (no Origin): the Host is a loopback
// one, and an Origin, when sent, is that Host's.
bool fromOwnOrigin(const HttpRequest& request) {
    const std::string_view host = request[http::field::host];
    if (request.count(http::field::host) != 1 || !isLoopbackName(hostNameOf(host))) return false;
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return true;
    const std::string_view value = origin->value();
    // The size check together with the prefix and suffix checks means the value equals the scheme
    // followed by the Host, character for character.
    for (const std::string_view scheme : {"http://", "https://"}) {
        if (value.size() == scheme.size() + host.size() && value.starts_with(scheme) && value.ends_with(host))
            return true;
    }
    return false;
}

std::variant<StringResponse, FileResponse> staticFile(const FrontState& front, const HttpRequest& request) {
    const auto notFound = [&] {
        return textResponse(request, http::status::not_found, "text/plain", "Not Found");
    };
    // A target that does not map to a file and a file that fails to open both give 404, so the
    // client cannot tell them apart.
    const auto file = resolveStaticFile(front.documentRoot, request.target());
    if (!file) return notFound();
    http::file_body::value_type body;
    boost::beast::error_code ec;
    body.open(file->c_str(), boost::beast::file_mode::scan, ec);
    if (ec) return notFound();
    const auto size = body.size();
    // textResponse's prepare_payload set Content-Length to 0 for the empty body; content_length
    // then replaces it with the file's size, and the file is never read.
    if (request.method() == http::verb::head) {
        StringResponse res = textResponse(request, http::status::ok, mimeType(*file), "");
        res.content_length(size);
        return res;
    }
    // piecewise_construct builds the file body and the header in place, and the opened file moves
    // into the response to be read while it is written.
    FileResponse res{std::piecewise_construct, std::make_tuple(std::move(body)),
                     std::make_tuple(http::status::ok, request.version())};
    res.set(http::field::server, kServerName);
    res.set(http::field::content_type, mimeType(*file));
    res.content_length(size);
    res.keep_alive(request.keep_alive());
    return res;
}

bool isPreflight(const HttpRequest& request) {
    // Both headers are required: a bare OPTIONS is not a preflight and ends in 405.
    return request.method() == http::verb::options && request.count(http::field::origin) &&
           request.count(http::field::access_control_request_method);
}

StringResponse preflight(const HttpRequest& request) {
    StringResponse res = textResponse(request, http::status::no_content, "text/plain", "");
    res.set(http::field::access_control_allow_methods, "GET, POST, PUT, DELETE, HEAD, OPTIONS");
    const auto headers = request.find(http::field::access_control_request_headers);
    // The requested headers are echoed back, so whatever the browser asks for is allowed; 86400
    // seconds lets a browser cache the answer for a day.
    if (headers != request.end()) res.set(http::field::access_control_allow_headers, headers->value());
    res.set(http::field::access_control_max_age, "86400");
    // Pages on public origins may reach this loopback service only when it says so.
    if (request.count("Access-Control-Request-Private-Network"))
        res.set("Access-Control-Allow-Private-Network", "true");
    res.content_length(0);
    return res;
}

template <typename Response>
void allowOrigin(const HttpRequest& request, Response& res) {
    // The caller's Origin is echoed, with Vary: Origin so that caches keep answers for different
    // pages apart; a request without an Origin gets the wildcard.
    const auto origin = request.find(http::field::origin);
    if (origin != request.end()) {
        res.set(http::field::access_control_allow_origin, origin->value());
        res.set(http::field::vary, "Origin");
    } else {
        res.set(http::field::access_control_allow_origin, "*");
    }
}

}  // namespace

const std::vector<std::string>& routePaths() {
    // The same paths that route matches.
    static const std::vector<std::string> kPaths = {"/ping", "/paths", "/status", "/devices"};
    return kPaths;
}

namespace {

bool isPort(std::string_view text) {
    // Only up to five digits are checked, so "99999" passes: the value is not compared with 65535.
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

// An IPv6 literal: hex digits, colons and dots (an embedded IPv4 tail), with at least one colon.
bool isIpv6Literal(std::string_view text) {
    // Only the character set and at least one colon are checked, not the number or length of the
    // groups.
    return text.find(':') != std::string_view::npos && std::all_of(text.begin(), text.end(), [](char c) {
               return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
           });
}

}  // namespace

std::optional<std::string> hostNameOf(std::string_view host) {
    std::string_view name, rest;
    // "[::1]:80" gives close 4, name "::1" and rest ":80"; a '[' without a ']' gives nullopt.
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        name = host.substr(1, close - 1);
        if (!isIpv6Literal(name)) return std::nullopt;
        rest = host.substr(close + 1);
    } else {
        // "localhost:8080" gives name "localhost" and rest ":8080"; without a colon rest is empty,
        // and an empty name (an empty header, for example) gives nullopt.
        const auto colon = host.find(':');
        name = host.substr(0, colon);
        if (name.empty() || !std::all_of(name.begin(), name.end(), isNameChar)) return std::nullopt;
        rest = colon == std::string_view::npos ? std::string_view{} : host.substr(colon);
    }
    // Anything after the name must be ':' followed by digits, so "host:" with an empty port and
    // "[::1]x" are both refused.
    if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1)))) return std::nullopt;
    return std::string(name);
}

bool isLoopbackName(const std::optional<std::string>& name) {
    // An exact, case-sensitive match: "LOCALHOST" and "[::1]" with brackets are not loopback names
    // here.
    return name && (*name == "127.0.0.1" || *name == "localhost" || *name == "::1");
}

bool hostAllowed(const FrontState& front, const HttpRequest& request, const PeerInfo& peer) {
    // Without srvHost any Host is served, unless pages are restricted by origin: then only loopback
    // names, so that a page whose name was rebound to 127.0.0.1 reads nothing (its GETs carry no
    // Origin to refuse).
    if (front.srvHost.empty() && front.origins.empty()) return true;
    const std::string_view header = request[http::field::host];
    // A second Host header could name another host to whatever reads the last one.
    const bool single = request.count(http::field::host) == 1;
    const auto host = hostNameOf(header);
    // With srvHost set, only the name is compared and the port is ignored: srvHost "dock" accepts
    // "dock:8443".
    if (single && host && (front.srvHost.empty() ? isLoopbackName(host) : *host == front.srvHost))
        return true;
    // The log shows the parsed name, or the raw header when it did not parse.
    logError("[%s:%d] forbid host: %s", peer.ip, peer.port, cutForLog(host.value_or(std::string(header))));
    return false;
}

std::vector<std::string> splitOrigins(std::string_view text) {
    std::vector<std::string> origins;
    std::size_t at = 0;
    while (at < text.size()) {
        // Runs of separators produce no empty entries: "a, b,,c" gives "a", "b" and "c".
        const auto start = text.find_first_not_of(" \t,", at);
        if (start == std::string_view::npos) break;
        const auto end = text.find_first_of(" \t,", start);
        origins.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        at = end == std::string_view::npos ? text.size() : end;
    }
    return origins;
}

std::optional<StringResponse> refuseOrigin(const FrontState& front, const HttpRequest& request,
                                           const PeerInfo& peer) {
    if (front.origins.empty()) return std::nullopt;
    const auto origin = request.find(http::field::origin);
    if (origin == request.end()) return std::nullopt;
    const std::string_view value = origin->value();
    if (std::find(front.origins.begin(), front.origins.end(), value) != front.origins.end())
        return std::nullopt;
    logWarn("[%s:%d] forbid origin: %s", peer.ip, peer.port, cutForLog(value));
    return textResponse(request, http::status::forbidden, "text/plain", "Forbidden");
}

HttpReply handleHttpRequest(const FrontState& front, const HttpRequest& request, const PeerInfo& peer) {
    HttpReply reply;
    std::optional<ExtraRouteReply> extra;
    // extraRoute decides two things: the own-origin gate below, and leaving out CORS headers at
    // the end.
    const bool extraRoute = front.extraRoutes && front.extraRoutes.owns(pathOf(request));
    // The list is checked first, so it applies to every path, preflights and extra routes
    // included.
    if (auto refused = refuseOrigin(front, request, peer)) {
        reply.response = std::move(*refused);
    } else if (extraRoute && !fromOwnOrigin(request)) {
        logWarn("[%s:%d] forbid %s from another origin: %s", peer.ip, peer.port, cutForLog(request.target()),
                cutForLog(request[http::field::origin]));
        reply.response = textResponse(request, http::status::forbidden, "text/plain", "Forbidden");
    } else if (front.cors && isPreflight(request)) {
        reply.response = preflight(request);
    } else if (front.extraRoutes && (extra = askExtraRoutes(front, request))) {
        // The handler's status number is cast as it is, and its body goes through textResponse, so
        // HEAD and keep-alive are handled as for any other route.
        reply.response = textResponse(request, static_cast<http::status>(extra->status),
                                      extra->contentType.c_str(), std::move(extra->body));
    } else if (auto routed = route(front, request)) {
        reply.response = std::move(*routed);
        if (pathOf(request) == "/devices") reply.bodyLater = devicesBody;
    } else if (request.method() == http::verb::get || request.method() == http::verb::head) {
        reply.response = staticFile(front, request);
    } else {
        reply.response =
            textResponse(request, http::status::method_not_allowed, "text/plain", "Method Not Allowed");
    }

    std::visit(
        [&](auto& res) {
            // Extra-route replies carry no Access-Control-Allow-Origin, so a browser does not let
            // another page read them.
            if (front.cors && !extraRoute) allowOrigin(request, res);
            const unsigned status = res.result_int();
            const auto method = cutForLog(request.method_string());
            if (front.accessLog)
                logInfo("[%s:%d][%s %s]=>[%d %s]", peer.ip, peer.port, method, cutForLog(request.target()),
                        status, std::string(res.reason()));
            // A 400 from the built-in handling closes the connection without a reply, while one
            // from an extra route is sent. Other errors are logged as warnings only when the
            // access log has not already recorded the request.
            if (status == 400 && !extra)
                reply.refuse = true;
            else if (status >= 400 && !front.accessLog)
                logWarn("[%s:%d][%s %s]=>[%d %s]", peer.ip, peer.port, method, cutForLog(request.target()),
                        status, std::string(res.reason()));
        },
        reply.response);
    return reply;
}
