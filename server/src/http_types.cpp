// Plain replies shared by the endpoints.
#include "http_types.h"

namespace pairpile::server {

// Builds small in-memory replies and takes apart request text for the endpoints. Every text reply
// here gets its headers, HEAD handling and length from textReply, tooManyRequests included. The
// string_view helpers copy nothing: what they return points into the caller's text, which must
// outlive it.
TextReply textReply(const Request& request, http::status status, std::string body, std::string_view contentType) {
    TextReply reply{status, request.version()};
    reply.set(http::field::content_type, contentType);
    reply.set(http::field::cache_control, "no-store");
    // Measured before the body is moved away, so a HEAD reply with no body still announces the
    // full length.
    const auto length = body.size();
    if (request.method() != http::verb::head) reply.body() = std::move(body);
    reply.content_length(length);
    return reply;
}

TextReply tooManyRequests(const Request& request, std::chrono::seconds retryAfter) {
    auto reply = textReply(request, http::status::too_many_requests, "too many requests\n");
    reply.set(http::field::retry_after, std::to_string(retryAfter.count()));
    return reply;
}

std::string_view targetPath(std::string_view target) {
    const auto query = target.find('?');
    return query == std::string_view::npos ? target : target.substr(0, query);
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// If-None-Match uses the weak comparison: W/"x" matches "x".
bool noneMatchHits(std::string_view header, std::string_view etag) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto item = trim(header.substr(0, comma));
        // Without a comma the item was the whole rest, and the emptied header ends the loop.
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        if (item == "*") return true;
        // Only the header's side loses its W/, so `etag` must come without one, quotes included.
        if (item.substr(0, 2) == "W/") item.remove_prefix(2);
        if (item == etag) return true;
    }
    return false;
}

}  // namespace pairpile::server
