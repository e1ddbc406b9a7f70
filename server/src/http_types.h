// The request and reply types every endpoint speaks, and the small helpers that build plain replies.
#pragma once

#include "file_range_body.h"
#include "shared_bytes_body.h"

#include <boost/asio/ip/address.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace pairpile::server {

namespace http = boost::beast::http;

using Request = http::request<http::string_body>;
using TextReply = http::response<http::string_body>;
using FileReply = http::response<FileRangeBody>;
using SharedReply = http::response<SharedBytesBody>;

// A reply is a small in-memory body of its own, a range of a file, or bytes held once for every reply.
using Reply = std::variant<TextReply, FileReply, SharedReply>;

// Who sent a request, as far as the server can tell from the connection.
struct Peer {
    boost::asio::ip::address address;
};

// How a request served by RequestHandler::handleLater() is answered: once, by one of the two calls,
// from any thread. Dropped unanswered, it answers 500.
class Responder {
public:
    virtual ~Responder() = default;
    virtual const Request& request() const = 0;
    // Sends `reply` on the request's connection.
    virtual void answer(Reply reply) = 0;
    // Runs `work`, which may wait on another process, on a worker thread and sends what it returns.
    virtual void answerFromWorker(std::function<Reply()> work) = 0;
};

// Receives every complete request. Called on several threads at a time.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    virtual Reply handle(const Request& request, const Peer& peer) = 0;
    // Whether handle() waits on another process for this request: it then runs on a worker thread, not
    // on an event loop that serves other connections.
    virtual bool waits(const Request&) const { return false; }
    // Whether handleLater() serves this request instead: it runs on the event loop, must not wait, and
    // answers through `responder`, at once or once other work is done (saves gathered into a batch).
    virtual bool answersLater(const Request&) const { return false; }
    virtual void handleLater(const Peer& peer, const std::shared_ptr<Responder>& responder) {
        responder->answer(handle(responder->request(), peer));
    }
};

// A plain-text reply with the given status; `request` gives the version and whether the body is sent (not for HEAD).
TextReply textReply(const Request& request, http::status status, std::string body,
                    std::string_view contentType = "text/plain; charset=utf-8");

// A 429 reply asking the client to wait.
TextReply tooManyRequests(const Request& request, std::chrono::seconds retryAfter);

// The path part of a request target, without the query.
std::string_view targetPath(std::string_view target);

// `text` without leading and trailing spaces and tabs.
std::string_view trim(std::string_view text);

// Whether an If-None-Match header matches `etag` (weak comparison: W/"x" matches "x").
bool noneMatchHits(std::string_view header, std::string_view etag);

}  // namespace pairpile::server
