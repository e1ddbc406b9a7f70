// The request record every Http fills in, form encoding, and the engine hook.
#include "platform/http.h"

#include "platform/engine/engine.h"

#include <string>

namespace pp {

// The first finish() or fail() wins and later calls change nothing. With maxBody_ at 100, a
// 150-byte body fails the request under status 200, but under status 404 its first 100 bytes are
// kept. A limit of 0 means no limit.
void HttpRequest::finish(int status, std::string body)
{
    if (done_) return;
    if (maxBody_ != 0 && body.size() > maxBody_) {
        if (status >= 200 && status <= 299) {
            fail("response too large", status);
            return;
        }
        body.resize(maxBody_);  // an error page: its status is the answer
    }
    status_ = status;
    body_ = std::move(body);
    progress_ = 1.0;
    // Such a reply still counts as fully transferred: body and progress 1.0 stay beside the error
    // text.
    if (status < 200 || status > 299) error_ = "HTTP " + std::to_string(status);
    complete();
}

void HttpRequest::fail(std::string error, int status)
{
    if (done_) return;
    status_ = status;
    error_ = error.empty() ? std::string("network error") : std::move(error);
    if (progress_ >= 1.0) progress_ = 0.999;  // a failed transfer never reads as complete
    complete();
}

void HttpRequest::setOnDone(std::function<void(const HttpRequest&)> onDone)
{
    onDone_ = std::move(onDone);
    // A request can end before its caller has it, as with a bad address, so a late callback runs
    // at once. Emptying onDone_ before the call keeps it from running twice.
    if (done_ && onDone_) std::exchange(onDone_, nullptr)(*this);
}

void HttpRequest::complete()
{
    // Set before the callback, which may ask for the result or call finish() or fail() again.
    done_ = true;
    if (onDone_) std::exchange(onDone_, nullptr)(*this);
}

std::string percentEncode(std::string_view text, std::string_view alsoPlain)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        // Unsigned, because a negative char would index outside kHex; byte 0xE9 gives "%E9".
        const auto byte = static_cast<unsigned char>(c);
        const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                                (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' ||
                                byte == '~' || alsoPlain.find(c) != std::string_view::npos;
        if (unreserved) {
            out += c;
            continue;
        }
        out += '%';
        out += kHex[byte >> 4];
        out += kHex[byte & 0x0f];
    }
    return out;
}

std::string formEncode(const std::vector<HttpField>& fields)
{
    std::string out;
    for (const auto& field : fields) {
        // Even an empty field adds '=', so only the first one finds out empty.
        if (!out.empty()) out += '&';
        out += percentEncode(field.name);
        out += '=';
        out += percentEncode(field.value);
    }
    return out;
}

int attachHttp(Engine& engine, Http& http)
{
    // The poller holds a reference, so http must outlive its polling.
    return engine.addPoller([&http] { http.poll(); });
}

} // namespace pp
