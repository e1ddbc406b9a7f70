// The HTTP client over libcurl's multi interface: every transfer is moved on by poll(), on
// the caller's thread, never waiting.
//
// [SECTION] Errors      curl results to the short texts the game shows and logs
// [SECTION] Transfer    one easy handle with its body, its reply and its options
// [SECTION] CurlHttp    the multi handle, starting and finishing transfers
#include "platform/http.h"

#include <curl/curl.h>         // Required for: the transfers
#include <spdlog/spdlog.h>     // Required for: one log line per failed request

#include <algorithm>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace pp {
namespace {

// ---- [SECTION] Errors

std::string errorText(CURLcode code)
{
    switch (code) {
    case CURLE_COULDNT_CONNECT: return "server down";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return "server not found";
    case CURLE_OPERATION_TIMEDOUT: return "timed out";
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH: return "bad certificate";
    case CURLE_SSL_CONNECT_ERROR: return "secure connection failed";
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM: return "connection lost";
    case CURLE_FILESIZE_EXCEEDED: return "response too large";
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_URL_MALFORMAT: return "bad address";
    case CURLE_TOO_MANY_REDIRECTS: return "too many redirects";
    case CURLE_OUT_OF_MEMORY: return "out of memory";
    default: return "network error";
    }
}

// Logs name the server and path only: a query may carry a player's values.
std::string withoutQuery(const std::string& url)
{
    return url.substr(0, url.find_first_of("?#"));
}

// "https" or "http" when the address starts with that scheme, else "".
std::string schemeOf(const std::string& url)
{
    const auto colon = url.find("://");
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "http" || scheme == "https" ? scheme : std::string();
}

void initCurlOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// ---- [SECTION] Transfer

struct Transfer {
    HttpReply reply;
    CURL* easy = nullptr;
    std::string body;
    std::string postBody;      // curl reads it in place: it lives as long as the transfer
    std::size_t maxBody = 0;
    bool tooLarge = false;
    // curl's own low-speed check averages over a window of seconds, so a burst and then
    // silence takes far longer than the stall time-out to notice; this counts from the last byte.
    std::chrono::steady_clock::duration stallTimeout{};
    std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
    curl_off_t lastBytes = 0;
    bool stalled = false;
    // The stall check alone never ends a transfer that drips a byte a second; this one does.
    std::size_t minBytesPerSecond = 0;
    std::chrono::steady_clock::duration rateWindow{};
    std::chrono::steady_clock::time_point windowStart = std::chrono::steady_clock::now();
    curl_off_t windowBytes = 0;
    bool tooSlow = false;

    ~Transfer() {
        if (easy) curl_easy_cleanup(easy);
    }
};

size_t onBody(char* data, size_t size, size_t count, void* user)
{
    auto& transfer = *static_cast<Transfer*>(user);
    const size_t bytes = size * count;
    const std::size_t own = transfer.reply->bodyLimit();
    const std::size_t cap = own != 0 ? std::min(own, transfer.maxBody) : transfer.maxBody;
    if (transfer.body.size() + bytes > cap) {
        long status = 0;
        curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
        if (status < 200 || status > 299) {  // an error page: its status is the answer, cut the rest
            transfer.body.append(data, cap - std::min(cap, transfer.body.size()));
            return bytes;
        }
        transfer.tooLarge = true;
        return 0;  // aborts the transfer with CURLE_WRITE_ERROR
    }
    transfer.body.append(data, bytes);
    return bytes;
}

int onProgress(void* user, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t sent)
{
    auto& transfer = *static_cast<Transfer*>(user);
    if (total > 0) transfer.reply->setProgress(std::min(1.0, static_cast<double>(now) / static_cast<double>(total)));
    const auto clock = std::chrono::steady_clock::now();
    if (transfer.minBytesPerSecond > 0 && clock - transfer.windowStart >= transfer.rateWindow) {
        const double seconds = std::chrono::duration<double>(clock - transfer.windowStart).count();
        const auto moved = static_cast<double>(now + sent - transfer.windowBytes);
        if (moved < static_cast<double>(transfer.minBytesPerSecond) * seconds) {
            transfer.tooSlow = true;
            return 1;
        }
        transfer.windowStart = clock;
        transfer.windowBytes = now + sent;
    }
    if (now + sent != transfer.lastBytes) {
        transfer.lastBytes = now + sent;
        transfer.lastMove = clock;
        return 0;
    }
    if (clock - transfer.lastMove < transfer.stallTimeout) return 0;
    transfer.stalled = true;
    return 1;  // aborts the transfer with CURLE_ABORTED_BY_CALLBACK
}

// Every option that decides what a request may do; false when one is refused by this curl.
bool configure(Transfer& transfer, const HttpOptions& options, const std::string& scheme)
{
    CURL* const easy = transfer.easy;
    bool ok = true;
    const auto set = [&ok](CURLcode code) { ok = ok && code == CURLE_OK; };

    set(curl_easy_setopt(easy, CURLOPT_URL, transfer.reply->url().c_str()));
    set(curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https"));
    // Following a redirect is fine, unless it leaves https.
    set(curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L));
    set(curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 5L));
    set(curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https"));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L));
    set(curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!options.caFile.empty()) set(curl_easy_setopt(easy, CURLOPT_CAINFO, options.caFile.c_str()));

    set(curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connectTimeout.count())));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L));
    set(curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stallTimeout.count())));
    set(curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(options.maxBodyBytes)));
    set(curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L));
    set(curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, ""));
    set(curl_easy_setopt(easy, CURLOPT_USERAGENT, options.userAgent.c_str()));

    set(curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody));
    set(curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, onProgress));
    set(curl_easy_setopt(easy, CURLOPT_XFERINFODATA, &transfer));
    set(curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L));
    set(curl_easy_setopt(easy, CURLOPT_PRIVATE, &transfer));

    if (transfer.reply->method() == "POST") {
        set(curl_easy_setopt(easy, CURLOPT_POST, 1L));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDS, transfer.postBody.c_str()));
        set(curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.postBody.size())));
    }
    return ok;
}

// ---- [SECTION] CurlHttp

class CurlHttp final : public Http {
public:
    explicit CurlHttp(HttpOptions options) : options_(std::move(options)) {
        initCurlOnce();
        multi_ = curl_multi_init();
        if (!multi_) spdlog::error("http: cannot start the client; every request will fail");
    }

    ~CurlHttp() override {
        for (auto& [easy, transfer] : transfers_) {
            curl_multi_remove_handle(multi_, easy);
            transfer->reply->setOnDone(nullptr);  // their owners may be gone already
            transfer->reply->fail("cancelled");
        }
        transfers_.clear();
        if (multi_) curl_multi_cleanup(multi_);
    }

    HttpReply get(const std::string& url) override { return start("GET", url, {}); }

    HttpReply postForm(const std::string& url, const std::vector<HttpField>& fields) override {
        return start("POST", url, formEncode(fields));
    }

    void poll() override {
        if (multi_ && !transfers_.empty()) {
            int stillRunning = 0;
            curl_multi_perform(multi_, &stillRunning);
            collectFinished();
        }
        // Callbacks run last, so one that starts a new request changes nothing being walked.
        auto finished = std::move(finished_);
        finished_.clear();
        for (auto& [reply, outcome] : finished) deliver(*reply, outcome);
    }

    std::size_t running() const override { return transfers_.size() + finished_.size(); }

private:
    struct Outcome {
        int status = 0;
        std::string body;
        std::string error;     // empty: an answer arrived whole
        std::chrono::seconds retryAfter{0};
    };

    HttpReply start(const char* method, const std::string& url, std::string postBody) {
        auto reply = std::make_shared<HttpRequest>(method, url);
        const std::string scheme = schemeOf(url);
        if (scheme.empty()) return failLater(reply, "bad address");
        if (!multi_) return failLater(reply, "network error");

        auto transfer = std::make_unique<Transfer>();
        transfer->reply = reply;
        transfer->postBody = std::move(postBody);
        transfer->maxBody = options_.maxBodyBytes;
        transfer->stallTimeout = options_.stallTimeout;
        transfer->minBytesPerSecond = options_.minBytesPerSecond;
        transfer->rateWindow = options_.minRateWindow;
        transfer->easy = curl_easy_init();
        if (!transfer->easy || !configure(*transfer, options_, scheme)) return failLater(reply, "network error");
        if (curl_multi_add_handle(multi_, transfer->easy) != CURLM_OK) return failLater(reply, "network error");
        transfers_.emplace(transfer->easy, std::move(transfer));
        return reply;
    }

    // Failures found before any transfer still end inside poll(), like every other outcome.
    HttpReply failLater(const HttpReply& reply, std::string error) {
        finished_.emplace_back(reply, Outcome{0, {}, std::move(error)});
        return reply;
    }

    void collectFinished() {
        int queued = 0;
        while (CURLMsg* message = curl_multi_info_read(multi_, &queued)) {
            if (message->msg != CURLMSG_DONE) continue;
            CURL* const easy = message->easy_handle;
            const CURLcode result = message->data.result;
            curl_multi_remove_handle(multi_, easy);
            const auto found = transfers_.find(easy);
            if (found == transfers_.end()) continue;
            const std::unique_ptr<Transfer> transfer = std::move(found->second);
            transfers_.erase(found);

            long status = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
            curl_off_t retryAfter = 0;
            curl_easy_getinfo(easy, CURLINFO_RETRY_AFTER, &retryAfter);
            Outcome outcome{static_cast<int>(status), std::move(transfer->body), {},
                            std::chrono::seconds(std::max<curl_off_t>(0, retryAfter))};
            if (result != CURLE_OK) {
                outcome.error = transfer->tooLarge ? std::string("response too large")
                                : transfer->stalled ? std::string("timed out")
                                : transfer->tooSlow ? std::string("too slow")
                                                    : errorText(result);
            }
            finished_.emplace_back(transfer->reply, std::move(outcome));
        }
    }

    static void deliver(HttpRequest& reply, Outcome& outcome) {
        const bool answered = outcome.error.empty();
        const bool success = answered && outcome.status >= 200 && outcome.status <= 299;
        if (!success) {
            const std::string error = answered ? "HTTP " + std::to_string(outcome.status) : outcome.error;
            spdlog::warn("http: {} {} failed: {}", reply.method(), withoutQuery(reply.url()), error);
        }
        reply.setRetryAfter(outcome.retryAfter);
        if (answered) {
            reply.finish(outcome.status, std::move(outcome.body));
        } else {
            reply.fail(std::move(outcome.error), outcome.status);
        }
    }

    HttpOptions options_;
    CURLM* multi_ = nullptr;
    std::map<CURL*, std::unique_ptr<Transfer>> transfers_;
    std::vector<std::pair<HttpReply, Outcome>> finished_;
};

} // namespace

std::unique_ptr<Http> openCurlHttp(HttpOptions options)
{
    return std::make_unique<CurlHttp>(std::move(options));
}

} // namespace pp
