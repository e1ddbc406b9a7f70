// The browser build held in memory, with validators and precompressed copies.
#include "web_files.h"

#include <brotli/decode.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>
#include <zlib.h>

#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <vector>

namespace pairpile::server {

namespace fs = std::filesystem;

namespace {

std::optional<std::string_view> typeOf(const fs::path& name) {
    static const std::map<std::string, std::string_view, std::less<>> types{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".wasm", "application/wasm"},
        {".data", "application/octet-stream"},
        {".webmanifest", "application/manifest+json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".ico", "image/x-icon"},
        {".json", "application/json"},
        {".css", "text/css; charset=utf-8"},
        {".ttf", "font/ttf"},
    };
    const auto it = types.find(name.extension().string());
    if (it == types.end()) return std::nullopt;
    return it->second;
}

// Hashes the content with SHA-256 and keeps the first 16 bytes as 32 hex digits. The surrounding
// double quotes are part of the ETag syntax, so the result goes into the header as it is.
std::string contentTag(const std::string& bytes) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("web files: cannot hash");
    static constexpr char hex[] = "0123456789abcdef";
    std::string tag = "\"";
    // High nibble first: byte 0x3f appends '3', then 'f'.
    for (unsigned int i = 0; i < 16 && i < length; ++i) {
        tag += hex[digest[i] >> 4];
        tag += hex[digest[i] & 0xf];
    }
    return tag + '"';
}

// A gzip member of `bytes`, or nothing when it would not save at least a tenth.
std::optional<std::string> gzipped(const std::string& bytes) {
    if (bytes.size() < 1024) return std::nullopt;
    z_stream stream{};
    // Window bits of 15 give the largest window, and adding 16 makes zlib write a gzip wrapper
    // instead of its own, which is what "Content-Encoding: gzip" promises.
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // The bound depends on the parameters set by deflateInit2, so it must come after it. A buffer
    // this large lets a single Z_FINISH call complete the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    // Cuts the unused tail off the buffer, which was sized for the worst case.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    // For 10000 bytes the limit is 9000: a result of 9000 is kept, one of 9001 is dropped.
    if (result != Z_STREAM_END || out.size() > bytes.size() - bytes.size() / 10) return std::nullopt;
    return out;
}

// The brotli copy the build made beside a file (NAME.br), when it unpacks to exactly the file's bytes
// and is smaller than `than`: the build squeezes harder than the server could afford at every start. A
// copy left from another build is not served, and a symlink is not followed.
std::optional<std::string> brotliCopy(const fs::path& path, const std::string& bytes, std::size_t than) {
    fs::path copy = path;
    copy += ".br";
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(copy, ec))) return std::nullopt;
    std::ifstream in(copy, std::ios::binary);
    std::string packed{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string unpacked(bytes.size(), '\0');
    std::size_t size = unpacked.size();
    const bool same = BrotliDecoderDecompress(packed.size(), reinterpret_cast<const std::uint8_t*>(packed.data()), &size,
                                              reinterpret_cast<std::uint8_t*>(unpacked.data())) ==
                          BROTLI_DECODER_RESULT_SUCCESS &&
                      size == bytes.size() && unpacked == bytes;
    if (!same) {
        spdlog::warn("web: {} is not a brotli copy of {} (another build's?); not served", copy.string(), path.string());
        return std::nullopt;
    }
    if (packed.size() >= than) return std::nullopt;
    return packed;
}

// Whether Accept-Encoding names `coding` (or, with `star`, *) without q=0.
bool accepts(std::string_view header, std::string_view wanted, bool star) {
    while (!header.empty()) {
        const auto comma = header.find(',');
        auto item = header.substr(0, comma);
        header = comma == std::string_view::npos ? std::string_view{} : header.substr(comma + 1);
        const auto semicolon = item.find(';');
        const auto coding = trim(item.substr(0, semicolon));
        if (coding != wanted && !(star && coding == "*")) continue;
        if (semicolon == std::string_view::npos) return true;
        auto params = trim(item.substr(semicolon + 1));
        if (params.substr(0, 2) != "q=") return true;
        params.remove_prefix(2);
        if (params.find_first_not_of("0.") != std::string_view::npos) return true;
    }
    return false;
}

}  // namespace

class WebFiles::Impl {
public:
    struct File {
        std::string_view type;
        std::shared_ptr<const std::string> bytes;
        std::shared_ptr<const std::string> gzip;    // null: not worth it
        std::shared_ptr<const std::string> brotli;  // null: none made by the build
        std::string etag;
    };
    // Filled only by the constructor. The transparent comparator lets lookups use a string_view
    // without building a std::string.
    std::map<std::string, File, std::less<>> files;  // by request path, "/index.html"
};

WebFiles::WebFiles(const fs::path& folder) : impl_(std::make_unique<Impl>()) {
    std::error_code ec;
    const auto root = fs::canonical(folder, ec);
    if (ec || !fs::is_directory(root, ec)) throw std::runtime_error("web folder '" + folder.string() + "' is not a folder");
    std::size_t total = 0, compressed = 0, brotli = 0;
    // The folder's files, and those of the two folders the page fetches from when it first draws
    // a flag or a name in another script (a build folder holds other folders, never served).
    std::vector<fs::directory_entry> entries;
    for (const auto& entry : fs::directory_iterator(root, ec)) entries.push_back(entry);
    for (const char* sub : {"flags", "fonts"})
        if (std::error_code subEc; fs::is_directory(root / sub, subEc) && !fs::is_symlink(root / sub, subEc))
            for (const auto& entry : fs::directory_iterator(root / sub, subEc)) entries.push_back(entry);
    for (const auto& entry : entries) {
        // Symlinks are not followed: what is served is what lies in the folder.
        if (!entry.is_regular_file(ec) || entry.is_symlink(ec)) continue;
        const auto type = typeOf(entry.path().filename());
        if (!type) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (!in.good() && !in.eof()) throw std::runtime_error("cannot read " + entry.path().string());
        Impl::File file{*type, nullptr, nullptr, nullptr, contentTag(bytes)};
        if (auto gzip = gzipped(bytes)) file.gzip = std::make_shared<const std::string>(std::move(*gzip));
        if (auto copy = brotliCopy(entry.path(), bytes, file.gzip ? file.gzip->size() : bytes.size())) {
            file.brotli = std::make_shared<const std::string>(std::move(*copy));
            ++brotli;
        }
        file.bytes = std::make_shared<const std::string>(std::move(bytes));
        total += file.bytes->size();
        compressed += file.gzip ? file.gzip->size() : file.bytes->size();
        impl_->files.emplace("/" + entry.path().lexically_relative(root).generic_string(), std::move(file));
    }
    if (ec) throw std::runtime_error("cannot list web folder '" + folder.string() + "': " + ec.message());
    if (!impl_->files.count("/index.html")) throw std::runtime_error("web folder '" + folder.string() + "' holds no index.html");
    spdlog::info("web: {} files from {}, {} bytes, {} gzipped, {} with a brotli copy", impl_->files.size(), root.string(),
                 total, compressed, brotli);
}

// Defined here because destroying impl_ needs the complete Impl type.
WebFiles::~WebFiles() = default;

bool WebFiles::has(std::string_view path) const {
    // "/" needs no lookup, since the constructor refuses a folder without index.html.
    return path == "/" || impl_->files.find(path) != impl_->files.end();
}

Reply WebFiles::serve(const Request& request) const {
    if (request.method() != http::verb::get && request.method() != http::verb::head) {
        auto reply = textReply(request, http::status::method_not_allowed, "method not allowed\n");
        reply.set(http::field::allow, "GET, HEAD");
        return reply;
    }
    auto path = targetPath(request.target());
    if (path == "/") path = "/index.html";
    const auto it = impl_->files.find(path);
    if (it == impl_->files.end()) return textReply(request, http::status::not_found, "not found\n");
    const auto& file = it->second;

    SharedReply reply{http::status::ok, request.version()};
    // Names stay the same from build to build: the browser revalidates every time, by content hash.
    reply.set(http::field::cache_control, "no-cache");
    reply.set(http::field::etag, file.etag);
    reply.set(http::field::content_type, file.type);
    reply.set("X-Content-Type-Options", "nosniff");
    if (file.gzip || file.brotli) reply.set(http::field::vary, "Accept-Encoding");
    if (const auto noneMatch = request[http::field::if_none_match]; !noneMatch.empty() && noneMatchHits(noneMatch, file.etag)) {
        reply.result(http::status::not_modified);
        return reply;
    }
    // Brotli only where named: a "*" may be a client that never heard of it.
    const auto accept = request[http::field::accept_encoding];
    const bool brotli = file.brotli && accepts(accept, "br", false);
    const bool gzip = !brotli && file.gzip && accepts(accept, "gzip", true);
    if (brotli) reply.set(http::field::content_encoding, "br");
    else if (gzip) reply.set(http::field::content_encoding, "gzip");
    const auto& body = brotli ? file.brotli : gzip ? file.gzip : file.bytes;
    if (request.method() != http::verb::head) reply.body().bytes = body;
    reply.content_length(body->size());
    return reply;
}

}  // namespace pairpile::server
