#pragma once
// HTTP routes a build adds to the service's own (the simulator's /sim routes): the paths at and below
// `prefix`. They are asked first, with the method, the path without its query and the request body;
// nullopt passes the request on. Their replies are sent as they are, error statuses included. They
// serve the service's own pages and local programs only: a request from another origin is refused
// before they see it, and their replies carry no CORS headers.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

struct ExtraRouteReply {
    unsigned status = 200;
    std::string contentType = "application/json";
    std::string body;
};

struct ExtraRoutes {
    std::string prefix;  // "/sim": the routes are "/sim" and "/sim/..."
    std::function<std::optional<ExtraRouteReply>(std::string_view method, std::string_view path,
                                                 std::string_view body)>
        handle;

    explicit operator bool() const { return static_cast<bool>(handle); }
    bool owns(std::string_view path) const {
        if (prefix.empty() || !path.starts_with(prefix)) return false;
        return path.size() == prefix.size() || path[prefix.size()] == '/';
    }
};
