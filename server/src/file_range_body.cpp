// Reads the next chunk of a file range for the serializer.
#include "file_range_body.h"

#include <boost/beast/http/error.hpp>

#include <algorithm>
#include <cerrno>
#include <unistd.h>  // Required for: pread(), close()

namespace pairpile::server {

FileHandle::FileHandle(int fd)
    : fd_(fd >= 0 ? std::shared_ptr<int>(new int(fd),
                                         [](int* p) {
                                             ::close(*p);
                                             delete p;
                                         })
                  : nullptr) {}

boost::optional<std::pair<FileRangeBody::writer::const_buffers_type, bool>> FileRangeBody::writer::get(
    boost::beast::error_code& ec) {
    ec = {};
    if (remain_ == 0) return boost::none;
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(remain_, buffer_.size()));
    ssize_t got = 0;
    do {
        got = ::pread(body_.file.fd(), buffer_.data(), want, static_cast<off_t>(next_));
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        ec = boost::beast::error_code(errno, boost::system::generic_category());
        return boost::none;
    }
    // The file shrank under us: stop rather than send fewer bytes than announced.
    if (got == 0) {
        ec = boost::beast::http::error::short_read;
        return boost::none;
    }
    next_ += static_cast<std::uint64_t>(got);
    remain_ -= static_cast<std::uint64_t>(got);
    return std::make_pair(const_buffers_type(buffer_.data(), static_cast<std::size_t>(got)), remain_ > 0);
}

}  // namespace pairpile::server
