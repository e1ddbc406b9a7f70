// A Beast body that sends one byte range of an open file, read with pread so the descriptor has no cursor to share.
#pragma once

#include <boost/beast/http/message.hpp>  // Required for: body concepts
#include <boost/optional.hpp>

#include <array>
#include <cstdint>
#include <memory>

namespace pairpile::server {

// Owns a file descriptor; closes it when the last copy goes.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd);
    int fd() const { return fd_ ? *fd_ : -1; }
    bool isOpen() const { return fd() >= 0; }

private:
    std::shared_ptr<int> fd_;
};

struct FileRangeBody {
    struct value_type {
        FileHandle file;
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };

    static std::uint64_t size(const value_type& body) { return body.length; }

    class writer {
    public:
        using const_buffers_type = boost::asio::const_buffer;

        template <bool isRequest, class Fields>
        writer(const boost::beast::http::header<isRequest, Fields>&, const value_type& body)
            : body_(body), next_(body.offset), remain_(body.length) {}

        void init(boost::beast::error_code& ec) { ec = {}; }
        boost::optional<std::pair<const_buffers_type, bool>> get(boost::beast::error_code& ec);

    private:
        const value_type& body_;
        std::uint64_t next_;
        std::uint64_t remain_;
        std::array<char, 64 * 1024> buffer_;
    };
};

}  // namespace pairpile::server
