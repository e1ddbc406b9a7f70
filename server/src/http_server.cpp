// Connections, limits, hand-off to the worker pool, access log and draining shutdown.
//
// Threads: every connection runs on its own strand of the io_context, control work (accepting,
// stopping, draining) on one more strand; handlers run on the worker pool so that a slow store never
// holds up the sockets.
#include "http_server.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/string.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace pairpile::server {

namespace net = boost::asio;
namespace beast = boost::beast;
using tcp = net::ip::tcp;
using error_code = beast::error_code;

namespace {

// Request text goes into the log only as printable ASCII, shortened, so nobody can forge log lines.
std::string printable(std::string_view text, std::size_t limit = 200) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : text.substr(0, limit)) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte > 0x20 && byte < 0x7f && byte != '%') {
            out += c;
        } else {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xf];
        }
    }
    if (text.size() > limit) out += "...";
    return out;
}

std::shared_ptr<spdlog::logger> accessLogger() {
    if (auto existing = spdlog::get("access")) return existing;
    auto logger = spdlog::default_logger()->clone("access");
    try {
        spdlog::register_logger(logger);
    } catch (const spdlog::spdlog_ex&) {
        if (auto existing = spdlog::get("access")) return existing;  // registered meanwhile by another server
    }
    return logger;
}

bool isQuietEnd(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
           ec == net::error::operation_aborted || ec == beast::error::timeout ||
           ec == net::error::connection_reset || ec == net::error::broken_pipe;
}

}  // namespace

class Session;

class HttpServer::Impl {
public:
    Impl(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers)
        : handler(handler), limits(limits), threads(threads == 0 ? 1 : threads),
          workers(workers == 0 ? 1 : workers) {}

    ~Impl() {
        destroying = true;
        ioc.stop();
        workers.join();
    }

    void accept();
    void beginStop();
    void checkDrained();
    void add(const std::shared_ptr<Session>& session);
    void remove(Session* session);
    std::size_t sessionCount() {
        const std::lock_guard lock(sessionsMutex);
        return sessions.size();
    }

    RequestHandler& handler;
    const HttpLimits limits;
    const unsigned threads;
    std::atomic<bool> stopping{false};
    std::atomic<bool> destroying{false};
    std::shared_ptr<spdlog::logger> access = accessLogger();

    // Declared before the io_context: sessions still queued in it unregister themselves as it dies.
    std::mutex sessionsMutex;
    std::unordered_map<Session*, std::weak_ptr<Session>> sessions;

    net::io_context ioc;
    net::executor_work_guard<net::io_context::executor_type> keepRunning = net::make_work_guard(ioc);
    net::strand<net::io_context::executor_type> control = net::make_strand(ioc);
    tcp::acceptor acceptor{control};
    net::signal_set signals{control};
    net::steady_timer graceTimer{control};
    net::steady_timer acceptRetry{control};
    bool drained = false;
    net::thread_pool workers;
};

class Session : public std::enable_shared_from_this<Session> {
public:
    Session(HttpServer::Impl& server, tcp::socket&& socket) : server_(server), stream_(std::move(socket)) {
        error_code ec;
        const auto remote = stream_.socket().remote_endpoint(ec);
        if (!ec) peer_.address = remote.address();
        stream_.socket().set_option(tcp::no_delay(true), ec);
    }

    ~Session() { server_.remove(this); }

    void start() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->readHeader(); });
    }

    // Runs on the session's strand: a connection waiting for its next request is closed; one with a
    // request under way is left to finish and then closes.
    void stopIfIdle() {
        net::dispatch(stream_.get_executor(), [self = shared_from_this()] {
            if (self->waitingForRequest_ && self->buffer_.size() == 0) self->close();
        });
    }

private:
    void readHeader() {
        if (server_.stopping && buffer_.size() == 0) return close();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        waitingForRequest_ = true;
        stream_.expires_after(server_.limits.idle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = shared_from_this()](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(const error_code& ec) {
        waitingForRequest_ = false;
        started_ = std::chrono::steady_clock::now();
        if (ec) return onReadError(ec);
        const auto expect = parser_->get()[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            stream_.expires_after(server_.limits.request);
            return http::async_write(stream_, *go, [self = shared_from_this(), go](error_code ec, std::size_t) {
                if (ec) return self->close();
                self->readBody();
            });
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onRequest();
        stream_.expires_after(server_.limits.request);
        http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](error_code ec, std::size_t) {
            if (ec) return self->onReadError(ec);
            self->onRequest();
        });
    }

    void onReadError(const error_code& ec) {
        if (isQuietEnd(ec)) return close();
        if (ec == http::error::header_limit) return refuse(http::status::request_header_fields_too_large);
        if (ec == http::error::body_limit) return refuse(http::status::payload_too_large);
        if (ec.category() == http::make_error_code(http::error::bad_method).category())
            return refuse(http::status::bad_request);
        close();
    }

    // A request that cannot be read to its end gets its 4xx and the connection is closed.
    void refuse(http::status status) {
        Request bare;
        bare.version(11);
        method_ = parser_->is_header_done() ? std::string(parser_->get().method_string()) : "-";
        path_ = parser_->is_header_done() ? std::string(targetPath(parser_->get().target())) : "-";
        auto reply = textReply(bare, status, std::string(http::obsolete_reason(status)) + "\n");
        reply.keep_alive(false);
        write(std::move(reply), false);
    }

    void onRequest() {
        auto request = std::make_shared<Request>(parser_->release());
        method_ = std::string(request->method_string());
        path_ = std::string(targetPath(request->target()));
        net::post(server_.workers, [self = shared_from_this(), request] {
            auto reply = self->handle(*request);
            net::post(self->stream_.get_executor(), [self, request, reply = std::move(reply)]() mutable {
                self->write(std::move(reply), request->keep_alive());
            });
        });
    }

    Reply handle(const Request& request) {
        try {
            return server_.handler.handle(request, peer_);
        } catch (const std::exception& e) {
            spdlog::error("http: handler failed on {} {}: {}", printable(method_), printable(path_), e.what());
        }
        return textReply(request, http::status::internal_server_error, "internal error\n");
    }

    void write(Reply reply, bool keepAlive) {
        const bool keep = keepAlive && !server_.stopping;
        std::visit(
            [&](auto& message) {
                using Message = std::decay_t<decltype(message)>;
                message.keep_alive(keep);
                auto owned = std::make_shared<Message>(std::move(message));
                status_ = owned->result_int();
                if constexpr (std::is_same_v<Message, FileReply>) {
                    bytes_ = owned->body().length;
                } else {
                    bytes_ = owned->body().size();
                }
                stream_.expires_after(server_.limits.send);
                http::async_write(stream_, *owned,
                                  [self = shared_from_this(), owned, keep](error_code ec, std::size_t) {
                                      self->onWritten(ec, keep);
                                  });
            },
            reply);
    }

    void onWritten(const error_code& ec, bool keep) {
        logAccess(ec);
        if (ec || !keep) return close();
        readHeader();
    }

    void logAccess(const error_code& ec) {
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_);
        server_.access->info("{} {} {} {} {} {:.1f}ms{}", peer_.address.to_string(), printable(method_),
                             printable(path_), status_, bytes_, ms.count(), ec ? " (not completed)" : "");
    }

    void close() {
        error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
    }

    HttpServer::Impl& server_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Peer peer_;
    bool waitingForRequest_ = false;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string method_ = "-";
    std::string path_ = "-";
    unsigned status_ = 0;
    std::uint64_t bytes_ = 0;
};

void HttpServer::Impl::add(const std::shared_ptr<Session>& session) {
    const std::lock_guard lock(sessionsMutex);
    sessions.emplace(session.get(), session);
}

void HttpServer::Impl::remove(Session* session) {
    {
        const std::lock_guard lock(sessionsMutex);
        sessions.erase(session);
    }
    if (!destroying) net::post(control, [this] { checkDrained(); });
}

void HttpServer::Impl::accept() {
    acceptor.async_accept(net::make_strand(ioc), [this](error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning on the error.
            spdlog::warn("http: accept failed: {}", ec.message());
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](error_code wait) {
                if (!wait) accept();
            });
            return;
        }
        if (sessionCount() >= limits.maxConnections) {
            error_code ignored;
            socket.close(ignored);
        } else {
            auto session = std::make_shared<Session>(*this, std::move(socket));
            add(session);
            session->start();
        }
        accept();
    });
}

void HttpServer::Impl::beginStop() {
    if (stopping.exchange(true)) return;
    spdlog::info("http: stopping, finishing requests under way");
    error_code ignored;
    acceptor.close(ignored);
    signals.cancel(ignored);
    acceptRetry.cancel();
    std::vector<std::shared_ptr<Session>> live;
    {
        const std::lock_guard lock(sessionsMutex);
        for (auto& [raw, weak] : sessions)
            if (auto session = weak.lock()) live.push_back(std::move(session));
    }
    for (auto& session : live) session->stopIfIdle();
    live.clear();
    graceTimer.expires_after(limits.shutdownGrace);
    graceTimer.async_wait([this](error_code ec) {
        if (ec) return;
        spdlog::warn("http: {} connection(s) still busy after the grace time, closing them", sessionCount());
        ioc.stop();
    });
    checkDrained();
}

void HttpServer::Impl::checkDrained() {
    if (!stopping || drained || sessionCount() != 0) return;
    drained = true;
    graceTimer.cancel();
    keepRunning.reset();
}

HttpServer::HttpServer(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers)
    : impl_(std::make_shared<Impl>(handler, limits, threads, workers)) {}

HttpServer::~HttpServer() = default;

tcp::endpoint HttpServer::listen(const tcp::endpoint& endpoint) {
    auto& acceptor = impl_->acceptor;
    acceptor.open(endpoint.protocol());
    acceptor.set_option(net::socket_base::reuse_address(true));
    if (endpoint.address().is_v6()) acceptor.set_option(net::ip::v6_only(false));
    acceptor.bind(endpoint);
    acceptor.listen(net::socket_base::max_listen_connections);
    net::post(impl_->control, [impl = impl_.get()] { impl->accept(); });
    return acceptor.local_endpoint();
}

void HttpServer::stopOnSignals() {
    auto& signals = impl_->signals;
    signals.add(SIGINT);
    signals.add(SIGTERM);
    signals.async_wait([impl = impl_.get()](error_code ec, int signal) {
        if (ec) return;
        spdlog::info("http: signal {} received", signal);
        impl->beginStop();
    });
}

void HttpServer::run() {
    std::vector<std::thread> extra;
    for (unsigned i = 1; i < impl_->threads; ++i) extra.emplace_back([this] { impl_->ioc.run(); });
    impl_->ioc.run();
    for (auto& thread : extra) thread.join();
}

void HttpServer::stop() {
    net::post(impl_->control, [impl = impl_.get()] { impl->beginStop(); });
}

}  // namespace pairpile::server
