// The browser's HTTP client: the same polled interface over the Fetch API.
// The browser runs the transfers and calls back between frames; poll() finishes them on the
// main thread, as the desktop client does, so tasks see a request done in the frame it ends.
#ifdef __EMSCRIPTEN__

#include "platform/http.h"

#include <emscripten/fetch.h>   // Required for: emscripten_fetch and its callbacks
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cstring>
#include <list>
#include <string_view>

namespace pp {
namespace {

using Clock = std::chrono::steady_clock;

bool isSuccess(int status) { return status >= 200 && status <= 299; }

// The Retry-After of a raw header block when it gives seconds; 0 otherwise (a date is left to
// the caller's own pause).
std::chrono::seconds retryAfterIn(std::string_view headers) {
    constexpr std::string_view kName = "retry-after:";
    for (std::size_t at = 0; at < headers.size();) {
        const std::size_t end = std::min(headers.find('\n', at), headers.size());
        std::string_view line = headers.substr(at, end - at);
        at = end + 1;
        if (line.size() < kName.size()) continue;
        bool same = true;
        for (std::size_t i = 0; i < kName.size() && same; ++i)
            same = std::tolower(static_cast<unsigned char>(line[i])) == kName[i];
        if (!same) continue;
        line.remove_prefix(kName.size());
        while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
        long seconds = 0;
        const auto [stop, error] = std::from_chars(line.data(), line.data() + line.size(), seconds);
        if (error == std::errc{} && seconds > 0) return std::chrono::seconds(seconds);
        return {};
    }
    return {};
}

class FetchHttp final : public Http {
public:
    explicit FetchHttp(HttpOptions options) : options_(std::move(options)) {}
    ~FetchHttp() override {
        for (auto& t : transfers_)
            if (t.fetch) emscripten_fetch_close(t.fetch);
    }

    HttpReply get(const std::string& url) override { return start("GET", url, {}); }

    HttpReply postForm(const std::string& url, const std::vector<HttpField>& fields) override {
        return start("POST", url, formEncode(fields));
    }

    void poll() override {
        const auto now = Clock::now();
        for (auto it = transfers_.begin(); it != transfers_.end();) {
            Transfer& t = *it;
            if (!t.ended && now - t.lastByte > options_.stallTimeout) end(t, "timed out");
            if (!t.ended && t.tooLarge) end(t, "response too large");
            if (!t.ended) {
                t.reply->setProgress(t.progress);
                ++it;
                continue;
            }
            if (t.fetch) emscripten_fetch_close(t.fetch);
            HttpReply reply = std::move(t.reply);
            const Transfer done = std::move(t);
            it = transfers_.erase(it);
            if (!done.error.empty()) {
                spdlog::warn("{} {}: {}", reply->method(), withoutQuery(reply->url()), done.error);
                reply->setRetryAfter(done.retryAfter);
                reply->fail(done.error, done.status);
            } else {
                reply->setRetryAfter(done.retryAfter);
                if (done.status < 200 || done.status >= 300)
                    spdlog::warn("{} {}: HTTP {}", reply->method(), withoutQuery(reply->url()), done.status);
                reply->finish(done.status, done.body);
            }
        }
    }

    std::size_t running() const override { return transfers_.size(); }

private:
    struct Transfer {
        FetchHttp* http = nullptr;
        emscripten_fetch_t* fetch = nullptr;
        HttpReply reply;
        Clock::time_point lastByte;
        double progress = 0.0;
        bool ended = false;
        bool tooLarge = false;
        int status = 0;
        std::chrono::seconds retryAfter{0};
        std::string requestBody;  // read by the browser when the request is sent
        std::string body;
        std::string error;
    };

    // The smaller of the client's cap and the request's own.
    std::size_t capOf(const Transfer& t) const {
        const std::size_t own = t.reply->bodyLimit();
        return own != 0 ? std::min(own, options_.maxBodyBytes) : options_.maxBodyBytes;
    }

    static std::string withoutQuery(const std::string& url) { return url.substr(0, url.find('?')); }

    static void end(Transfer& t, std::string error) {
        t.ended = true;
        t.error = std::move(error);
    }

    HttpReply start(const char* method, const std::string& url, std::string body) {
        auto reply = std::make_shared<HttpRequest>(method, url);
        if (url.rfind("http://", 0) != 0 && url.rfind("https://", 0) != 0) {
            spdlog::warn("{} {}: bad address", method, withoutQuery(url));
            reply->fail("bad address");
            return reply;
        }
        emscripten_fetch_attr_t attr;
        emscripten_fetch_attr_init(&attr);
        std::strncpy(attr.requestMethod, method, sizeof attr.requestMethod - 1);
        // REPLACE: straight to the network, never an answer from the browser's own fetch cache
        // (and the request starts now, while its body is certainly alive).
        attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY | EMSCRIPTEN_FETCH_REPLACE;
        attr.onsuccess = &FetchHttp::onEnd;
        attr.onerror = &FetchHttp::onEnd;
        attr.onprogress = &FetchHttp::onProgress;
        static const char* kFormHeaders[] = {"Content-Type", "application/x-www-form-urlencoded", nullptr};
        if (std::strcmp(method, "POST") == 0) attr.requestHeaders = kFormHeaders;
        // In the list before the request starts, so a callback always finds its transfer.
        Transfer& t = transfers_.emplace_back();
        t.requestBody = std::move(body);
        attr.requestData = t.requestBody.empty() ? nullptr : t.requestBody.data();
        attr.requestDataSize = t.requestBody.size();
        t.http = this;
        t.reply = reply;
        t.lastByte = Clock::now();
        attr.userData = &t;
        t.fetch = emscripten_fetch(&attr, url.c_str());
        if (!t.fetch && !t.ended) end(t, "server down");
        return reply;
    }

    static void onProgress(emscripten_fetch_t* fetch) {
        auto* t = static_cast<Transfer*>(fetch->userData);
        const FetchHttp* self = t->http;
        t->lastByte = Clock::now();
        const auto received = fetch->dataOffset + fetch->numBytes;
        // An error page is cut at the cap when it ends; only a body the caller reads can be too large.
        const std::size_t cap = self->capOf(*t);
        if (isSuccess(fetch->status) && (fetch->totalBytes > cap || received > cap)) t->tooLarge = true;
        if (fetch->totalBytes > 0) t->progress = std::min(0.999, double(received) / double(fetch->totalBytes));
    }

    static void onEnd(emscripten_fetch_t* fetch) {
        auto* t = static_cast<Transfer*>(fetch->userData);
        const FetchHttp* self = t->http;
        if (t->ended) return;
        t->ended = true;
        t->status = fetch->status;
        if (fetch->status == 0) {
            t->error = "server down";  // the browser tells no more: refused, no route, or blocked
            return;
        }
        if (const std::size_t length = emscripten_fetch_get_response_headers_length(fetch)) {
            std::string headers(length + 1, '\0');  // room for the terminator it writes
            emscripten_fetch_get_response_headers(fetch, headers.data(), headers.size());
            headers.resize(length);
            t->retryAfter = retryAfterIn(headers);
        }
        const std::size_t cap = self->capOf(*t);
        auto bytes = static_cast<std::size_t>(fetch->numBytes);
        if (bytes > cap) {
            if (isSuccess(fetch->status)) {
                t->error = "response too large";
                return;
            }
            bytes = cap;
        }
        t->body.assign(fetch->data, bytes);
    }

    HttpOptions options_;
    std::list<Transfer> transfers_;  // stable addresses: the callbacks hold them
};

} // namespace

std::unique_ptr<Http> openFetchHttp(HttpOptions options) { return std::make_unique<FetchHttp>(std::move(options)); }

} // namespace pp

#endif
