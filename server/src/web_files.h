// The browser build of the game, served at "/" from one folder (--web DIR).
//
// The folder is read once at start: its top-level regular files with a web type (.html, .js, .wasm,
// .data, .webmanifest, .svg, .png, .ico, .json, .css) are held in memory, with a content-hash ETag and,
// for those that shrink, a gzip copy, and the brotli copy the build made beside it (NAME.br) where that
// unpacks to the file, sent to browsers that name br. Every answer sends that one copy, none of its own: a slow reader
// of the largest file costs what a pack's reader does. Only those names are ever answered, so no request path reaches
// the disk: nothing outside the folder, no subfolder, no file added later. "/" is index.html.
#pragma once

#include "http_types.h"

#include <filesystem>
#include <memory>
#include <string_view>

namespace pairpile::server {

class WebFiles {
public:
    // Throws std::runtime_error when `folder` is not a readable folder or holds no index.html.
    explicit WebFiles(const std::filesystem::path& folder);
    ~WebFiles();

    // Whether a request path names one of the files held.
    bool has(std::string_view path) const;

    // Answers a request whose path has().
    Reply serve(const Request& request) const;

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace pairpile::server
