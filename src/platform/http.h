// HTTP client: GET and URL-encoded form POST, polled once per frame on the main thread.
//
//   auto reply = http.get(url);
//   co_await pp::whenDone(reply);
//   if (reply->ok()) use(reply->body()); else log(reply->error());
//
// Rules
// - Nothing runs on a thread of ours: poll() moves every transfer on without blocking and
//   finishes the requests that ended. attachHttp() makes the engine call it once per frame,
//   before tasks resume, so a task waiting on a request sees it done in the same frame.
// - Only http:// and https:// addresses are taken (also for redirects, and an https request is
//   never redirected to http). https always checks the certificate and the host name.
// - A connection must be made within the connect time-out (10 s); a transfer that receives
//   nothing for the stall time-out (30 s) fails with "timed out"; one that moves fewer than
//   512 bytes a second on average over any 30 s of its life (a server dripping a byte now and
//   then) fails with "too slow". A body over the size cap (64 MiB, or the request's own cap,
//   see HttpRequest::limitBody()) fails with "response too large"; an error status's body over
//   the request's own cap is cut there instead, so the status (a 429 and its Retry-After, a
//   404) still reaches the game.
// - A request runs to its end whether or not anyone still holds it.
// - Every failure logs one line (method, address without its query, error text).
#pragma once

#include "platform/engine/task.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pp {

class Engine;

// One request and, once done(), its outcome. Made by an Http; read by the game.
class HttpRequest {
public:
    HttpRequest(std::string method, std::string url) : method_(std::move(method)), url_(std::move(url)) {}

    const std::string& method() const { return method_; }  // "GET" or "POST"
    const std::string& url() const { return url_; }

    bool done() const { return done_; }
    bool ok() const { return done_ && error_.empty(); }     // a 2xx answer arrived whole
    int status() const { return status_; }                  // HTTP status; 0 without an answer
    const std::string& body() const { return body_; }       // also kept for an error status
    // Empty unless failed: "server down", "HTTP 404", "timed out", "too slow",
    // "bad certificate", "connection lost", "response too large", "bad address",
    // "server not found", ...
    const std::string& error() const { return error_; }
    // 0..1 of the body received; 1 once an answer arrived whole (a 404 too), stays below 1
    // when the transfer failed. 0 while the length is unknown.
    double progress() const { return progress_; }
    // How long the server asked to be left alone (its Retry-After, in seconds or as a date);
    // 0 when it did not say.
    std::chrono::seconds retryAfter() const { return retryAfter_; }

    // Called once, when the request becomes done (inside Http::poll()); at once if it is.
    void setOnDone(std::function<void(const HttpRequest&)> onDone);

    // Caps this answer's body below the client's own cap: set it right after get() or
    // postForm(), before the next poll(). A longer 2xx body fails with "response too large" as
    // it arrives, never held whole. 0 (the default): the client's cap.
    void limitBody(std::size_t maxBytes) { maxBody_ = maxBytes; }
    std::size_t bodyLimit() const { return maxBody_; }

    // ---- For Http implementations and test fakes
    void setProgress(double progress) { progress_ = progress; }
    void setRetryAfter(std::chrono::seconds wait) { retryAfter_ = wait; }
    // An answer arrived whole: 2xx is ok(), anything else fails with "HTTP <status>".
    void finish(int status, std::string body);
    // No usable answer: `error` is one of the short texts above.
    void fail(std::string error, int status = 0);

private:
    void complete();

    std::string method_;
    std::string url_;
    bool done_ = false;
    int status_ = 0;
    std::string body_;
    std::string error_;
    double progress_ = 0.0;
    std::chrono::seconds retryAfter_{0};
    std::size_t maxBody_ = 0;
    std::function<void(const HttpRequest&)> onDone_;
};

using HttpReply = std::shared_ptr<HttpRequest>;

struct HttpField {
    std::string name;
    std::string value;
};

struct HttpOptions {
    std::chrono::milliseconds connectTimeout{10'000};
    std::chrono::seconds stallTimeout{30};       // no byte received for this long: "timed out"
    // Fewer bytes than minBytesPerSecond × the window moved in a window: "too slow". The
    // windows follow one another from the start of the transfer.
    std::size_t minBytesPerSecond = 512;
    std::chrono::milliseconds minRateWindow{30'000};
    std::size_t maxBodyBytes = 64u << 20;
    std::string caFile;                          // CA bundle trusted instead of the system's; "" = system
    std::string userAgent = "pairpile";
};

class Http {
public:
    virtual ~Http() = default;

    virtual HttpReply get(const std::string& url) = 0;
    // POST with Content-Type application/x-www-form-urlencoded, body formEncode(fields).
    virtual HttpReply postForm(const std::string& url, const std::vector<HttpField>& fields) = 0;
    // Moves every transfer on without blocking; finishes (and calls back) the ones that ended.
    virtual void poll() = 0;
    virtual std::size_t running() const = 0;     // requests not yet done
};

// The client over libcurl. Never throws; a request it cannot start is done at once, failed.
std::unique_ptr<Http> openCurlHttp(HttpOptions options = {});
// The browser's client over its Fetch API (the browser build only). The browser checks
// certificates itself, so `caFile` is not used; cross-origin answers need the server's consent.
std::unique_ptr<Http> openFetchHttp(HttpOptions options = {});

// "name=value&name=value", every byte but A-Z a-z 0-9 - . _ ~ written as %XX (so a space is
// %20, which every form decoder reads as a space).
std::string formEncode(const std::vector<HttpField>& fields);
// Every byte outside RFC 3986's unreserved set, and outside `alsoPlain`, as %XX.
std::string percentEncode(std::string_view text, std::string_view alsoPlain = {});

// Registers http.poll() as an engine poller; returns the id for Engine::removePoller().
// `http` must outlive the registration.
int attachHttp(Engine& engine, Http& http);

// For tasks: `co_await whenDone(reply);` resumes in the first frame the request is done.
inline WaitAwaiter whenDone(HttpReply reply) {
    return until([reply = std::move(reply)] { return reply->done(); });
}

} // namespace pp
