// Plain replies shared by the endpoints.
#include "http_types.h"

namespace pairpile::server {

TextReply textReply(const Request& request, http::status status, std::string body, std::string_view contentType) {
    TextReply reply{status, request.version()};
    reply.set(http::field::content_type, contentType);
    reply.set(http::field::cache_control, "no-store");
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

}  // namespace pairpile::server
