/*
 * Plain-stream versions of the connection starters: an accepted socket becomes an HttpConnection
 * run on `loop`, an upgraded stream a WsConnection answering its request.
 */
#include <boost/asio/post.hpp>

#include "service/frontend/connection_start.hpp"
#include "service/frontend/http_connection.hpp"
#include "service/frontend/ws_connection.hpp"

void startHttpConnection(boost::asio::io_context& loop, ConnectionSlot slot, PeerInfo peer,
                         boost::asio::ip::tcp::socket socket) {
    auto connection =
        std::make_shared<HttpConnection<PlainStream>>(std::move(slot), std::move(peer), std::move(socket));
    // The lambda holds a shared_ptr, keeping the connection alive until run is called on the loop.
    boost::asio::post(loop, [connection] { connection->run(); });
}

void startWebSocket(PlainStream&& stream, ConnectionSlot slot, PeerInfo peer, HttpRequest request) {
    std::make_shared<WsConnection<PlainStream>>(std::move(stream), std::move(slot), std::move(peer))
        ->run(std::move(request));
}
