/*
 * Each request is handled as a chain of asynchronous steps on the connection's own loop. run (with
 * a TLS handshake first when the stream is TLS) leads to readHeader, onHeader, onRequest and send,
 * and a successful write that keeps the connection alive loops back to readHeader. Every pending
 * handler holds a shared_ptr to the connection, so the object lives while an operation is
 * outstanding and goes once the chain stops. Each step rearms the lowest layer's timer before its
 * operation, so a stalled peer times out at whichever step it stalls.
 */
#pragma once
// One HTTP connection, plain or TLS: reads requests (the Host check runs as soon as the headers
// are in), answers them through handleHttpRequest, and hands the stream to a WsConnection when a
// request asks for a WebSocket upgrade.

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket/rfc6455.hpp>
#include <memory>
#include <optional>
#include <type_traits>

#include "protocol/log.hpp"
#include "service/frontend/connection_slot.hpp"
#include "service/frontend/connection_start.hpp"
#include "service/frontend/http_handler.hpp"
#include "service/frontend/streams.hpp"
#include "service/frontend/tls_setup.hpp"

// The byte limits go to the parser, so an oversized header or body makes the read fail instead of
// being buffered.
struct HttpLimits {
    static constexpr std::chrono::seconds kHeader{10};  // a client that dribbles its headers is dropped
    // The same, and the wait for a kept-alive connection's next request, while slots are scarce.
    static constexpr std::chrono::seconds kHeaderWhileScarce{2};
    // kBody starts only once the headers passed the Host check, so it bounds the body read alone;
    // kWrite bounds one whole response write, a large static file included.
    static constexpr std::chrono::seconds kBody{30};
    static constexpr std::chrono::seconds kHandshake{10};  // TLS
    static constexpr std::chrono::seconds kWrite{50};
    static constexpr std::uint32_t kHeaderBytes = 16 * 1024;
    static constexpr std::uint64_t kBodyBytes = 64 * 1024;
};

template <class Stream>
class HttpConnection : public std::enable_shared_from_this<HttpConnection<Stream>> {
    // Chosen at compile time: the handshake, the peer-text registration and the TLS shutdown exist
    // only in the TlsStream instantiation.
    static constexpr bool kTls = std::is_same_v<Stream, TlsStream>;

  public:
    template <class... StreamArgs>
    HttpConnection(ConnectionSlot slot, PeerInfo peer, StreamArgs&&... args)
        : stream_(std::forward<StreamArgs>(args)...), slot_(std::move(slot)), peer_(std::move(peer)) {
        peerText_ = peer_.ip + ":" + std::to_string(peer_.port);
    }

    void run() {
        // The eviction callback may run on another thread, so it only posts to this connection's
        // loop, and it holds a weak pointer: an eviction after the connection ended finds nothing
        // to lock and does nothing. run needs the connection already owned by a shared_ptr, or
        // weak_from_this is empty and shared_from_this throws.
        slot_.onEvict([weak = this->weak_from_this(), loop = stream_.get_executor()] {
            boost::asio::post(loop, [weak] {
                if (const auto self = weak.lock()) self->evicted();
            });
        });
        if constexpr (kTls) {
            // Hands the address of peerText_ to the native TLS handle, so the handle then points
            // into this object.
            setTlsPeerText(stream_.native_handle(), &peerText_);
            boost::beast::get_lowest_layer(stream_).expires_after(HttpLimits::kHandshake);
            stream_.async_handshake(boost::asio::ssl::stream_base::server,
                                    [self = this->shared_from_this()](boost::beast::error_code ec) {
                                        if (ec) return self->fail(ec, "tls handshake");
                                        self->readHeader();
                                    });
        } else {
            readHeader();
        }
    }

  private:
    void readHeader() {
        // A fresh parser for each request, since a beast parser reads one message; emplace also
        // drops the previous limits, which is why both are set again.
        parser_.emplace();
        parser_->header_limit(HttpLimits::kHeaderBytes);
        parser_->body_limit(HttpLimits::kBodyBytes);
        boost::beast::get_lowest_layer(stream_).expires_after(
            slot_.front().slotsScarce() ? HttpLimits::kHeaderWhileScarce : HttpLimits::kHeader);
        // Reading the header alone first lets the Host check run before any body byte is taken;
        // the same parser and buffer then go on with the body.
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
                                    self->onHeader(ec);
                                });
    }

    void onHeader(boost::beast::error_code ec) {
        if (ec) return fail(ec, "read header");  // closed, timed out or malformed: nothing to answer
        // A wrong Host is closed without any answer; hostAllowed has already logged it.
        if (!hostAllowed(slot_.front(), parser_->get(), peer_)) return shutdown();
        boost::beast::get_lowest_layer(stream_).expires_after(HttpLimits::kBody);
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](boost::beast::error_code ec, std::size_t) {
                             self->onRequest(ec);
                         });
    }

    void onRequest(boost::beast::error_code ec) {
        if (ec) return fail(ec, "read body");
        // release moves the message out of the parser, and the parser is dropped until readHeader
        // makes the next one.
        HttpRequest request = parser_->release();
        parser_.reset();
        if (boost::beast::websocket::is_upgrade(request)) {
            // An upgrade never reaches handleHttpRequest, so the origin list is checked here; a
            // refused upgrade gets its 403 over plain HTTP.
            if (auto refused = refuseOrigin(slot_.front(), request, peer_)) return send(std::move(*refused));
            if constexpr (kTls) setTlsPeerText(stream_.native_handle(), nullptr);  // peerText_ goes with us
            // After this call stream_, slot_ and peer_ are moved-from: nothing may touch them, and
            // this object ends when its last handler returns.
            return startWebSocket(std::move(stream_), std::move(slot_), std::move(peer_), std::move(request));
        }
        HttpReply reply = handleHttpRequest(slot_.front(), request, peer_);
        // refuse is set for a 400 that did not come from the extra routes: the connection is
        // dropped and the response is never written.
        if (reply.refuse) return shutdown();
        if (reply.bodyLater) return answerLater(std::move(reply), request.method() == http::verb::head);
        // Whichever alternative the variant holds, string or file, goes to the matching send
        // instantiation.
        std::visit([this](auto& res) { this->send(std::move(res)); }, reply.response);
    }

    // The body is made on the session pool (it may wait for devices, within their bounds); this
    // connection's loop goes on with the others meanwhile.
    void answerLater(HttpReply reply, bool head) {
        // The response is shared because both the pool task and the posted write hold it; head is
        // taken now because the request itself is not kept.
        auto res = std::make_shared<StringResponse>(std::move(std::get<StringResponse>(reply.response)));
        auto make = [self = this->shared_from_this(), res, head, body = std::move(reply.bodyLater),
                     loop = stream_.get_executor()] {
            std::string text;
            try {
                text = body();
            } catch (const std::exception& e) {
                logError("[%s] http: making the answer failed: %s", self->peerText_, e.what());
                // A failing body still gets an answer: the prepared headers stay, the status
                // becomes 500, and the body is empty.
                res->result(http::status::internal_server_error);
            }
            // The result is posted back, so the response is filled and written on the connection's
            // own loop, never on a pool thread.
            boost::asio::post(loop, [self, res, head, text = std::move(text)]() mutable {
                res->body() = std::move(text);
                res->prepare_payload();
                if (head) res->body().clear();  // Content-Length stays
                self->send(std::move(*res));
            });
        };
        // Without a session pool, the body is made inline and this loop's other connections wait
        // until it returns.
        if (auto* pool = slot_.front().sessionPool)
            boost::asio::post(*pool, std::move(make));
        else
            make();
    }

    template <class Response>
    void send(Response&& response) {
        // The response moves to the heap and the write handler keeps it, because async_write reads
        // from it until it completes.
        auto res = std::make_shared<std::decay_t<Response>>(std::move(response));
        boost::beast::get_lowest_layer(stream_).expires_after(HttpLimits::kWrite);
        http::async_write(stream_, *res,
                          [self = this->shared_from_this(), res](boost::beast::error_code ec, std::size_t) {
                              if (ec) return self->fail(ec, "write");
                              // need_eof is true when the response ends the connection (keep-alive
                              // off, as textResponse copies from the request), so no further
                              // request is read.
                              if (res->need_eof()) return self->shutdown();
                              self->readHeader();
                          });
    }

    // Made room for a newer connection: whatever it was doing ends here.
    void evicted() {
        boost::beast::error_code ignored;
        // Closing the socket makes the pending read or write fail, and its handler then ends the
        // connection through fail.
        boost::beast::get_lowest_layer(stream_).socket().close(ignored);
    }

    // Why a connection ended, for looking into one client's trouble; then it ends.
    void fail(boost::beast::error_code ec, const char* what) {
        logDebug("[%s] http %s: %s", peerText_, what, ec.message());
        shutdown();
    }

    void shutdown() {
        if constexpr (kTls) {
            // The close_notify exchange gets the handshake bound, so a peer that never answers
            // cannot hold the connection.
            boost::beast::get_lowest_layer(stream_).expires_after(HttpLimits::kHandshake);
            stream_.async_shutdown([self = this->shared_from_this()](boost::beast::error_code) {});
        } else {
            boost::beast::error_code ignored;
            // The plain path frees its slot at once, then sends FIN with shutdown_send before
            // closing the socket.
            slot_.release();
            stream_.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
            stream_.close();
        }
    }

    Stream stream_;
    ConnectionSlot slot_;
    PeerInfo peer_;
    std::string peerText_;
    boost::beast::flat_buffer buffer_;
    // Empty between a request's release and the next readHeader.
    std::optional<http::request_parser<http::string_body>> parser_;
};
