// Connections (plain or TLS), limits, access log and draining shutdown.
//
// Threads: each connection belongs to one of several event loops, each loop run by one thread, and calls
// its handler right there; control work (accepting, stopping, draining) has a loop of its own on the
// thread that called run(). Handing each request to a worker pool, or sharing one loop among all
// threads, cost several thread wake-ups per request; with a loop per thread a request and its reply
// stay on one thread. Connections are dealt to the loops in turn. A request that waits on a remote
// store (PostgreSQL, Redis) goes to the worker threads instead, so that it holds up no other connection
// of its loop; its reply is written from the loop again. One the handler answers later (a save gathered
// into a batch) is handed over on the loop and answered from whichever thread ends its work, no thread
// waiting for it meanwhile.
#include "http_server.h"

#include "address_key.h"
#include "metrics.h"
#include "server_log.h"
#include "trusted_proxies.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/core/string.hpp>
#include <spdlog/spdlog.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <limits>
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

// Why a request head cannot be taken as it is, if it cannot. RFC 9112: an HTTP/1.1 request names
// exactly one Host (3.2); a body is framed by chunked as the last and only-once coding, or the framing
// is faulty and whatever follows could be read as another request (6.1, 6.3); HTTP/1.0 has no transfer
// codings at all. This server decodes no coding but chunked.
std::optional<http::status> headRefusal(const Request& head) {
    if (head.version() >= 11 && head.count(http::field::host) != 1) return http::status::bad_request;
    const auto codings = head.equal_range(http::field::transfer_encoding);
    if (codings.first == codings.second) return std::nullopt;
    if (head.version() < 11) return http::status::bad_request;
    std::vector<std::string> names;
    for (auto field = codings.first; field != codings.second; ++field) {
        std::string_view list = field->value();
        while (!list.empty()) {
            const auto comma = list.find(',');
            auto name = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
            while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
            if (!name.empty()) names.emplace_back(name);
        }
    }
    const auto isChunked = [](const std::string& name) { return beast::iequals(name, "chunked"); };
    if (names.empty() || !isChunked(names.back())) return http::status::bad_request;
    if (std::count_if(names.begin(), names.end(), isChunked) != 1) return http::status::bad_request;
    if (names.size() > 1) return http::status::not_implemented;
    return std::nullopt;
}

bool isQuietEnd(const error_code& ec) {
    return ec == http::error::end_of_stream || ec == http::error::partial_message || ec == net::error::eof ||
           ec == net::error::operation_aborted || ec == beast::error::timeout ||
           ec == net::error::connection_reset || ec == net::error::broken_pipe;
}

}  // namespace

// What the server's session table and shutdown need from a connection of either kind.
class Connection {
public:
    using Ticks = std::chrono::steady_clock::rep;
    static constexpr Ticks busy = std::numeric_limits<Ticks>::max();

    virtual ~Connection() = default;
    virtual void stopIfIdle() = 0;
    // Closes the connection if it still waits for a request; otherwise tells the server it stays.
    virtual void evict() = 0;

    // Since when the connection waits for a request (from its accept when none came yet); busy while
    // a request is read, handled or answered.
    std::atomic<Ticks> idleSince{std::chrono::steady_clock::now().time_since_epoch().count()};
    bool evicting = false;  // chosen to make room; under the server's sessionsMutex
};

class HttpServer::Impl {
public:
    Impl(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers)
        : handler(handler), limits(limits), threads(threads == 0 ? 1 : threads),
          workers(workers == 0 ? 1 : workers) {}

    ~Impl() {
        destroying = true;
        stopLoops();
    }

    void stopLoops() {
        ioc.stop();
        for (auto& loop : loops) loop->context.stop();
        waiting.stop();
    }

    struct Loop {
        net::io_context context{1};
        net::executor_work_guard<net::io_context::executor_type> keepRunning = net::make_work_guard(context);
    };

    void accept();
    void beginStop();
    void checkDrained();
    // Whether a new connection from `address` may be held; `evict` gets the idlest connections when
    // the table is near full, to be closed (outside the lock) to make room.
    bool admits(const std::string& address, std::vector<std::shared_ptr<Connection>>& evict);
    void chooseIdlest(std::vector<std::shared_ptr<Connection>>& evict);
    void kept(Connection* session);
    void add(const std::shared_ptr<Connection>& session, const std::string& address);
    void remove(Connection* session);
    std::size_t sessionCount() {
        const std::lock_guard lock(sessionsMutex);
        return sessions.size();
    }

    RequestHandler& handler;
    const HttpLimits limits;
    const unsigned threads;
    const unsigned workers;
    std::shared_ptr<net::ssl::context> tls;  // set: every connection speaks TLS
    std::mutex tlsMutex;                     // tls is replaced by reloadTls()
    std::shared_ptr<net::ssl::context> currentTls() {
        const std::lock_guard lock(tlsMutex);
        return tls;
    }
    Metrics* metrics = nullptr;
    bool webFiles = false;
    const TrustedProxies* proxies = nullptr;
    std::atomic<bool> stopping{false};
    std::atomic<bool> destroying{false};
    std::shared_ptr<spdlog::logger> access = accessLogger();

    // Declared before the event loops: sessions still queued in them unregister themselves as they die.
    struct Held {
        std::weak_ptr<Connection> session;
        std::string address;  // addressKey() of its peer
    };
    std::mutex sessionsMutex;
    std::unordered_map<Connection*, Held> sessions;
    std::unordered_map<std::string, std::size_t> perAddress;  // connections held, by addressKey()
    std::size_t evicting = 0;                                 // held, chosen to make room, not closed yet
    bool acceptPaused = false;                                // at the cap while room is being made
    // Under sessionsMutex: no accepting while the table is at its cap and connections chosen to make
    // room are still being closed; otherwise a crowd's accepts outrun the closes and the descriptors
    // run out.
    bool acceptMustWait() const { return evicting > 0 && sessions.size() >= limits.maxConnections; }
    // Under sessionsMutex: whether the paused accept loop may go on now.
    bool acceptMayResume() {
        if (!acceptPaused || acceptMustWait()) return false;
        acceptPaused = false;
        return true;
    }
    void resumeAccepting() {
        if (!destroying) net::post(control, [this] { accept(); });
    }

    net::io_context ioc;
    net::executor_work_guard<net::io_context::executor_type> keepRunning = net::make_work_guard(ioc);
    net::strand<net::io_context::executor_type> control = net::make_strand(ioc);
    tcp::acceptor acceptor{control};
    net::signal_set signals{control};
    net::signal_set hangUps{control};
    std::function<void()> onHangUp;
    void awaitHangUp();
    net::steady_timer graceTimer{control};
    net::steady_timer acceptRetry{control};
    bool drained = false;
    std::vector<std::unique_ptr<Loop>> loops;
    std::size_t nextLoop = 0;
    // Run by the `workers` threads.
    net::io_context waiting{static_cast<int>(workers)};
    net::executor_work_guard<net::io_context::executor_type> keepWaiting = net::make_work_guard(waiting);
};

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

template <class Stream>
class Session : public Connection, public std::enable_shared_from_this<Session<Stream>> {
public:
    static constexpr bool isTls = std::is_same_v<Stream, TlsStream>;

    Session(HttpServer::Impl& server, tcp::socket&& socket, std::shared_ptr<net::ssl::context> tls = {})
        : server_(server), tls_(std::move(tls)), stream_(make(tls_.get(), std::move(socket))) {
        error_code ec;
        const auto remote = lowest().socket().remote_endpoint(ec);
        if (!ec) peer_.address = remote.address();
        client_ = peer_;
        lowest().socket().set_option(tcp::no_delay(true), ec);
    }

    ~Session() override { server_.remove(this); }

    void start() {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if constexpr (isTls) {
                self->lowest().expires_after(self->server_.limits.request);
                self->stream_.async_handshake(net::ssl::stream_base::server, [self](error_code ec) {
                    if (ec) return self->lowest().close();  // scanners and plain-HTTP callers end here
                    self->handshakeDone_ = true;
                    self->readHeader();
                });
            } else {
                self->readHeader();
            }
        });
    }

    // Runs on the session's strand: a connection waiting for its next request is closed; one with a
    // request under way is left to finish and then closes.
    void stopIfIdle() override {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            if (self->waitingForRequest_ && self->buffer_.size() == 0) self->lowest().close();
        });
    }

    void evict() override {
        net::dispatch(stream_.get_executor(), [self = this->shared_from_this()] {
            // Not yet past the TLS handshake counts as waiting too: it is what an idle caller holds.
            if ((self->waitingForRequest_ || !self->handshakeDone_) && self->buffer_.size() == 0) {
                self->lowest().close();
            } else {
                self->server_.kept(self.get());
            }
        });
    }

private:
    static Stream make(net::ssl::context* tls, tcp::socket&& socket) {
        if constexpr (isTls) return Stream(std::move(socket), *tls);
        else return Stream(std::move(socket));
    }
    beast::tcp_stream& lowest() { return beast::get_lowest_layer(stream_); }
    std::shared_ptr<Session> self() { return this->shared_from_this(); }

    void readHeader() {
        if (server_.stopping && buffer_.size() == 0) return close();
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(server_.limits.headerBytes));
        parser_->body_limit(server_.limits.bodyBytes);
        waitingForRequest_ = true;
        // A connection that has had no request yet stays idle since its accept.
        if (idleSince.load(std::memory_order_relaxed) == busy)
            idleSince.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        lowest().expires_after(server_.limits.idle);
        http::async_read_header(stream_, buffer_, *parser_,
                                [self = self()](error_code ec, std::size_t) { self->onHeader(ec); });
    }

    void onHeader(const error_code& ec) {
        waitingForRequest_ = false;
        idleSince.store(busy, std::memory_order_relaxed);
        started_ = std::chrono::steady_clock::now();
        if (ec) return onReadError(ec);
        if (const auto refusal = headRefusal(parser_->get())) return refuse(*refusal);
        const auto expect = parser_->get()[http::field::expect];
        if (beast::iequals(expect, "100-continue")) {
            auto go = std::make_shared<http::response<http::empty_body>>(http::status::continue_, 11);
            lowest().expires_after(server_.limits.request);
            return http::async_write(stream_, *go, [self = self(), go](error_code ec, std::size_t) {
                if (ec) return self->close();
                self->readBody();
            });
        }
        readBody();
    }

    void readBody() {
        if (parser_->is_done()) return onRequest();
        lowest().expires_after(server_.limits.request);
        http::async_read(stream_, buffer_, *parser_, [self = self()](error_code ec, std::size_t) {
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
        auto request = std::make_shared<const Request>(parser_->release());
        method_ = std::string(request->method_string());
        path_ = std::string(targetPath(request->target()));
        if (server_.proxies) client_.address = server_.proxies->clientOf(peer_.address, *request);
        if (server_.handler.answersLater(*request)) return handleLater(std::move(request));
        if (!server_.handler.waits(*request)) return write(handle(*request), request->keep_alive());
        net::post(server_.waiting, [self = self(), request] {
            auto reply = std::make_shared<Reply>(self->handle(*request));
            net::dispatch(self->stream_.get_executor(),
                          [self, request, reply] { self->write(std::move(*reply), request->keep_alive()); });
        });
    }

    // Answers from whichever thread the handler's work ends on: the reply is written from the loop.
    class Later : public Responder, public std::enable_shared_from_this<Later> {
    public:
        Later(std::shared_ptr<Session> session, std::shared_ptr<const Request> request)
            : session_(std::move(session)), request_(std::move(request)) {}
        ~Later() override {
            if (!answered_)
                answer(textReply(*request_, http::status::internal_server_error, "internal error\n"));
        }
        const Request& request() const override { return *request_; }
        void answer(Reply reply) override {
            if (answered_.exchange(true)) return;
            net::post(session_->stream_.get_executor(),
                      [session = session_, keep = request_->keep_alive(),
                       owned = std::make_shared<Reply>(std::move(reply))] { session->write(std::move(*owned), keep); });
        }
        void answerFromWorker(std::function<Reply()> work) override {
            net::post(session_->server_.waiting, [session = session_, request = request_, work = std::move(work),
                                                  self = this->shared_from_this()] {
                Reply reply = [&] {
                    try {
                        return work();
                    } catch (const std::exception& e) {
                        spdlog::error("http: handler failed on {} {}: {}", printable(session->method_),
                                      printable(session->path_), e.what());
                    }
                    return Reply(textReply(*request, http::status::internal_server_error, "internal error\n"));
                }();
                self->answer(std::move(reply));
            });
        }

    private:
        std::shared_ptr<Session> session_;
        std::shared_ptr<const Request> request_;
        std::atomic<bool> answered_{false};
    };

    void handleLater(std::shared_ptr<const Request> request) {
        const auto later = std::make_shared<Later>(self(), std::move(request));
        try {
            server_.handler.handleLater(client_, later);
        } catch (const std::exception& e) {
            spdlog::error("http: handler failed on {} {}: {}", printable(method_), printable(path_), e.what());
            later->answer(textReply(later->request(), http::status::internal_server_error, "internal error\n"));
        }
    }

    Reply handle(const Request& request) {
        try {
            return server_.handler.handle(request, client_);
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
                } else if constexpr (std::is_same_v<Message, SharedReply>) {
                    bytes_ = SharedBytesBody::size(owned->body());
                } else {
                    bytes_ = owned->body().size();
                }
                lowest().expires_after(server_.limits.send);
                http::async_write(stream_, *owned,
                                  [self = self(), owned, keep](error_code ec, std::size_t) {
                                      self->onWritten(ec, keep);
                                  });
            },
            reply);
    }

    void onWritten(const error_code& ec, bool keep) {
        logAccess(ec);
        if (server_.metrics) {
            const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
            server_.metrics->request(Metrics::routeOf(path_, status_, server_.webFiles), status_, seconds,
                                     ec ? 0 : bytes_);
        }
        if (ec || !keep) return close();
        readHeader();
    }

    void logAccess(const error_code& ec) {
        // The line's texts are built only for a log that keeps them: it is off on busy servers.
        if (!server_.access->should_log(spdlog::level::info)) return;
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started_);
        server_.access->info("{} {} {} {} {} {:.1f}ms{}", client_.address.to_string(), printable(method_),
                             printable(path_), status_, bytes_, ms.count(), ec ? " (not completed)" : "");
    }

    void close() {
        if constexpr (isTls) {
            // close_notify, waited for briefly: a peer that never answers costs no more than a second.
            lowest().expires_after(std::chrono::seconds(1));
            stream_.async_shutdown([self = self()](error_code) { self->lowest().close(); });
        } else {
            error_code ignored;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
            stream_.close();
        }
    }

    HttpServer::Impl& server_;
    std::shared_ptr<net::ssl::context> tls_;  // kept while this connection lives, also after a reload
    Stream stream_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Peer peer_;    // the connection's
    Peer client_;  // the request's: the connection's, or the one a trusted proxy named
    bool waitingForRequest_ = false;
    bool handshakeDone_ = !isTls;
    std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    std::string method_ = "-";
    std::string path_ = "-";
    unsigned status_ = 0;
    std::uint64_t bytes_ = 0;
};

// The last tenth of the table is kept for addresses holding fewer than fewConnections, so that
// addresses at their cap cannot fill it between them.
constexpr std::size_t fewConnections = 4;

// Near full (the last tenth), the idlest twentieth of the table is closed to make room: connections
// that wait for a request cost a caller with one nothing, and whoever holds many idle ones to fill the
// table sees them go first.
bool HttpServer::Impl::admits(const std::string& address, std::vector<std::shared_ptr<Connection>>& evict) {
    const std::lock_guard lock(sessionsMutex);
    const auto it = perAddress.find(address);
    const std::size_t held = it == perAddress.end() ? 0 : it->second;
    const std::size_t kept = limits.maxConnections / 10;
    if (held < limits.perAddress && sessions.size() - evicting >= limits.maxConnections - kept) chooseIdlest(evict);
    const std::size_t live = sessions.size() - evicting;
    const bool admitted = held < limits.perAddress && live < limits.maxConnections &&
                          (live < limits.maxConnections - kept || held < fewConnections);
    if (!admitted) {
        if (metrics) metrics->refusedAtAccept();
        warnRefused("http: refused a connection", address,
                    fmt::format("it holds {}, the server {} of {}", held, sessions.size(), limits.maxConnections));
    }
    return admitted;
}

void HttpServer::Impl::chooseIdlest(std::vector<std::shared_ptr<Connection>>& evict) {
    const std::size_t wanted = std::max<std::size_t>(1, limits.maxConnections / 20);
    std::vector<std::pair<Connection::Ticks, Connection*>> idle;
    idle.reserve(sessions.size());
    for (const auto& [raw, held] : sessions) {
        const auto since = raw->idleSince.load(std::memory_order_relaxed);
        if (since != Connection::busy && !raw->evicting) idle.emplace_back(since, raw);
    }
    const auto chosen = std::min(wanted, idle.size());
    std::nth_element(idle.begin(), idle.begin() + static_cast<std::ptrdiff_t>(chosen), idle.end());
    for (std::size_t i = 0; i < chosen; ++i) {
        auto session = sessions.at(idle[i].second).session.lock();
        if (!session) continue;  // going already
        idle[i].second->evicting = true;
        ++evicting;
        evict.push_back(std::move(session));
    }
}

void HttpServer::Impl::kept(Connection* session) {
    bool resume = false;
    {
        const std::lock_guard lock(sessionsMutex);
        if (sessions.count(session) && session->evicting) {
            session->evicting = false;
            --evicting;
        }
        resume = acceptMayResume();
    }
    if (resume) resumeAccepting();
}

void HttpServer::Impl::add(const std::shared_ptr<Connection>& session, const std::string& address) {
    const std::lock_guard lock(sessionsMutex);
    sessions.emplace(session.get(), Held{session, address});
    ++perAddress[address];
}

void HttpServer::Impl::remove(Connection* session) {
    bool resume = false;
    {
        const std::lock_guard lock(sessionsMutex);
        if (const auto it = sessions.find(session); it != sessions.end()) {
            if (session->evicting) --evicting;
            if (const auto held = perAddress.find(it->second.address); held != perAddress.end() && --held->second == 0)
                perAddress.erase(held);
            sessions.erase(it);
        }
        resume = acceptMayResume();
    }
    if (resume) resumeAccepting();
    if (!destroying) net::post(control, [this] { checkDrained(); });
}

void HttpServer::Impl::accept() {
    if (!acceptor.is_open()) return;
    {
        const std::lock_guard lock(sessionsMutex);
        if (acceptMustWait()) {
            acceptPaused = true;  // callers wait in the listen backlog; remove() or kept() goes on
            return;
        }
    }
    auto& loop = loops[nextLoop++ % loops.size()]->context;
    acceptor.async_accept(loop, [this](error_code ec, tcp::socket socket) {
        if (!acceptor.is_open()) return;
        if (ec) {
            // Out of descriptors and the like: wait a moment instead of spinning on the error.
            warnRefused("http: accept failed", "the listening socket", ec.message());
            acceptRetry.expires_after(std::chrono::milliseconds(50));
            acceptRetry.async_wait([this](error_code wait) {
                if (!wait) accept();
            });
            return;
        }
        error_code peerError;
        const auto peer = socket.remote_endpoint(peerError);
        const auto address = peerError ? std::string("-") : addressKey(peer.address());
        std::vector<std::shared_ptr<Connection>> evict;
        const bool admitted = !peerError && admits(address, evict);
        for (auto& idle : evict) idle->evict();
        evict.clear();
        if (!admitted) {
            error_code ignored;
            socket.close(ignored);
        } else if (auto context = currentTls()) {
            auto session = std::make_shared<Session<TlsStream>>(*this, std::move(socket), std::move(context));
            add(session, address);
            session->start();
        } else {
            auto session = std::make_shared<Session<PlainStream>>(*this, std::move(socket));
            add(session, address);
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
    hangUps.cancel(ignored);
    acceptRetry.cancel();
    std::vector<std::shared_ptr<Connection>> live;
    {
        const std::lock_guard lock(sessionsMutex);
        for (auto& [raw, held] : sessions)
            if (auto session = held.session.lock()) live.push_back(std::move(session));
    }
    for (auto& session : live) session->stopIfIdle();
    live.clear();
    graceTimer.expires_after(limits.shutdownGrace);
    graceTimer.async_wait([this](error_code ec) {
        if (ec) return;
        spdlog::warn("http: {} connection(s) still busy after the grace time, closing them", sessionCount());
        stopLoops();
    });
    checkDrained();
}

void HttpServer::Impl::checkDrained() {
    if (!stopping || drained || sessionCount() != 0) return;
    drained = true;
    graceTimer.cancel();
    keepRunning.reset();
    for (auto& loop : loops) loop->keepRunning.reset();
    keepWaiting.reset();
}

HttpServer::HttpServer(RequestHandler& handler, HttpLimits limits, unsigned threads, unsigned workers)
    : impl_(std::make_shared<Impl>(handler, limits, threads, workers)) {
    for (unsigned i = 0; i < impl_->threads; ++i) impl_->loops.push_back(std::make_unique<Impl::Loop>());
}

HttpServer::~HttpServer() = default;

namespace {

net::ssl::context loadTls(const TlsFiles& files) {
    net::ssl::context context(net::ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(context.native_handle(), TLS1_2_VERSION);
    context.set_options(net::ssl::context::default_workarounds | net::ssl::context::no_sslv2 |
                        net::ssl::context::no_sslv3 | net::ssl::context::single_dh_use);
    error_code ec;
    context.use_certificate_chain_file(files.certificate, ec);
    if (ec) throw std::runtime_error("cannot load the TLS certificate " + files.certificate + ": " + ec.message());
    context.use_private_key_file(files.key, net::ssl::context::pem, ec);
    if (ec) throw std::runtime_error("cannot load the TLS key " + files.key + ": " + ec.message());
    if (SSL_CTX_check_private_key(context.native_handle()) != 1)
        throw std::runtime_error("the TLS key " + files.key + " does not belong to " + files.certificate);
    return context;
}

}  // namespace

void HttpServer::useTls(const TlsFiles& files) {
    auto context = std::make_shared<net::ssl::context>(loadTls(files));
    const std::lock_guard lock(impl_->tlsMutex);
    impl_->tls = std::move(context);
}

void HttpServer::reloadTls(const TlsFiles& files) {
    try {
        useTls(files);
        spdlog::info("http: TLS certificate {} loaded again", files.certificate);
    } catch (const std::exception& e) {
        spdlog::error("http: {}; the certificate loaded before stays in use", e.what());
    }
}

void HttpServer::useMetrics(Metrics& metrics, bool webFiles) {
    impl_->metrics = &metrics;
    impl_->webFiles = webFiles;
}

void HttpServer::trustProxies(const TrustedProxies& proxies) {
    impl_->proxies = proxies.empty() ? nullptr : &proxies;
}

std::size_t HttpServer::connections() const { return impl_->sessionCount(); }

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

void HttpServer::Impl::awaitHangUp() {
    hangUps.async_wait([this](error_code ec, int) {
        if (ec) return;
        spdlog::info("http: SIGHUP received: reopening the log and reloading the TLS certificate, if any");
        if (onHangUp) onHangUp();
        awaitHangUp();
    });
}

void HttpServer::stopOnSignals(std::function<void()> onHangUp) {
    impl_->onHangUp = std::move(onHangUp);
    impl_->hangUps.add(SIGHUP);
    impl_->awaitHangUp();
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
    for (auto& loop : impl_->loops) extra.emplace_back([&context = loop->context] { context.run(); });
    for (unsigned i = 0; i < impl_->workers; ++i) extra.emplace_back([&context = impl_->waiting] { context.run(); });
    impl_->ioc.run();
    for (auto& thread : extra) thread.join();
}

void HttpServer::stop() {
    net::post(impl_->control, [impl = impl_.get()] { impl->beginStop(); });
}

}  // namespace pairpile::server
