// Level-pack downloads: GET and HEAD of "/Plindo/levelPack_<p>.pak" from one folder, with ETag
// revalidation and single byte ranges.
//
// Only that exact name form is ever looked up, and the file it resolves to (after symlinks) must lie
// inside the folder, and be a regular file; anything else is 404. The ETag is strong: the first 128 bits
// of the file's SHA-256, computed once per file version (device, inode, size and modification time) and
// kept in memory, never on a request's thread: a version still being hashed is served without one.
#pragma once

#include "http_types.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pairpile::server {

class PackFiles {
public:
    // Throws std::runtime_error when `folder` is not a readable folder.
    explicit PackFiles(const std::filesystem::path& folder);
    ~PackFiles();

    // Why the packs cannot be served now (the folder cannot be listed, or a pack in it cannot be opened),
    // or nothing when they can. A few system calls: cheap enough for every health probe.
    std::optional<std::string> problem() const;

    // Whether a request path has the form of a pack address.
    static bool isPackPath(std::string_view path);

    // Answers a request whose path isPackPath().
    Reply serve(const Request& request);

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairpile::server
