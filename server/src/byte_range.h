// Reading an HTTP Range header against a file size: one range, none, or a range that cannot be served.
#pragma once

#include <cstdint>
#include <string_view>

namespace pairpile::server {

struct ByteRange {
    std::uint64_t first = 0;
    std::uint64_t length = 0;
};

struct RangeRequest {
    enum class Kind {
        whole,          // no usable Range header: send everything with 200
        part,           // send `range` with 206
        unsatisfiable,  // answer 416
    };
    Kind kind = Kind::whole;
    ByteRange range;
};

// Several ranges in one header are served as the whole file, which HTTP allows; a header that does not
// parse is ignored the same way.
RangeRequest parseRange(std::string_view header, std::uint64_t size);

}  // namespace pairpile::server
