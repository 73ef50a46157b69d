#include <netinet/in.h>
#include <openssl/ssl.h>
#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <nlohmann/json.hpp>

#include "commands/rf_work.hpp"
