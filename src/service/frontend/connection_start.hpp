#pragma once
// Where an accepted socket becomes a connection, and where an upgraded one becomes a WebSocket.
// Each stream kind's connection classes are instantiated in a file of their own
// (connections_plain.cpp, connections_tls.cpp): together in one file they were the slowest compile
// of the build, on its critical path.

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include "service/frontend/connection_slot.hpp"
#include "service/frontend/http_handler.hpp"
#include "service/frontend/streams.hpp"

// Serves the socket on `loop`, plain HTTP or TLS.
void startHttpConnection(boost::asio::io_context& loop, ConnectionSlot slot, PeerInfo peer,
                         boost::asio::ip::tcp::socket socket);
void startHttpConnection(boost::asio::io_context& loop, ConnectionSlot slot, PeerInfo peer,
                         boost::asio::ip::tcp::socket socket, boost::asio::ssl::context& tls);

// Takes over a stream whose request asked for a WebSocket and answers the upgrade.
void startWebSocket(PlainStream&& stream, ConnectionSlot slot, PeerInfo peer, HttpRequest request);
void startWebSocket(TlsStream&& stream, ConnectionSlot slot, PeerInfo peer, HttpRequest request);
