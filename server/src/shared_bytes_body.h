// A Beast body that sends bytes held elsewhere and shared by every reply that sends them: a reply
// costs a pointer, not a copy of the file, however slowly its reader takes it.
#pragma once

#include <boost/asio/buffer.hpp>
#include <boost/beast/http/message.hpp>  // Required for: body concepts
#include <boost/optional.hpp>

#include <cstdint>
#include <memory>
#include <string>

namespace pairpile::server {

struct SharedBytesBody {
    struct value_type {
        std::shared_ptr<const std::string> bytes;  // null: an empty body
    };

    static std::uint64_t size(const value_type& body) { return body.bytes ? body.bytes->size() : 0; }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body) : body_(body) {}

        void init(boost::beast::error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec) {
            ec = {};
            if (!body_.bytes || body_.bytes->empty()) return boost::none;
            return {{boost::asio::const_buffer(body_.bytes->data(), body_.bytes->size()), false}};
        }

    private:
        const value_type& body_;
    };
};

}  // namespace pairpile::server
