// The browser build served at "/": types, compression, validators, and paths that must never be served.
#include "server_fixture.h"

#include <brotli/decode.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <zlib.h>

namespace pairpile::server::testing {
namespace {

// Runs a server over a scratch folder and checks by HTTP which web files it hands out, in which
// encoding and with which headers. The fixture writes the files and links first and then starts
// the server, because a web file added later is not served. The brotli and setup tests build
// folders of their own, as they need other contents or no build at all. The compression helpers
// turn bodies back into plain bytes, so the tests compare content and not compressed output.
std::string gunzip(const std::string& bytes) {
    z_stream stream{};
    // Adding 16 to the 15 window bits makes zlib expect a gzip wrapper, so a body in bare deflate
    // or zlib format fails the inflate below.
    EXPECT_EQ(inflateInit2(&stream, 15 + 16), Z_OK);
    // Z_FINISH wants the whole result in one call, so this 1 MiB must hold it. The test bodies are
    // 5000 or 6000 bytes.
    std::string out(1 << 20, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused zero bytes, which would otherwise break the comparison with the file.
    out.resize(stream.total_out);
    inflateEnd(&stream);
    return out;
}

// The buffer starts at the encoder's worst-case size. The size variable goes in as capacity and
// comes back as the length written, which the resize then applies.
std::string brotli(const std::string& bytes) {
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()), '\0');
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, bytes.size(),
                                      reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())));
    out.resize(size);
    return out;
}

// The size goes in as the 1 MiB capacity and comes back as the unpacked length. A damaged or
// cut-off body does not give the success result.
std::string unbrotli(const std::string& bytes) {
    std::string out(1 << 20, '\0');
    std::size_t size = out.size();
    EXPECT_EQ(BrotliDecoderDecompress(bytes.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()), &size,
                                      reinterpret_cast<std::uint8_t*>(out.data())),
              BROTLI_DECODER_RESULT_SUCCESS);
    out.resize(size);
    return out;
}

class WebFilesTest : public ::testing::Test {
protected:
    WebFilesTest() {
        // The bytes repeat 0 to 6, so the file shrinks well under gzip, and its zero bytes show
        // that bodies are not treated as C strings.
        for (int i = 0; i < 5000; ++i) wasm_ += static_cast<char>(i % 7);
        dir_.write("web/index.html", "<!doctype html><title>pairpile</title>");
        dir_.write("web/pairpile.wasm", wasm_);
        dir_.write("web/pairpile.js", "var Module;");
        dir_.write("web/pairpile.data", "assets");
        dir_.write("web/manifest.webmanifest", "{}");
        dir_.write("web/icon.svg", "<svg/>");
        // The log and the dependency file lie inside the web folder but are not part of what may
        // be served; a later test asks for both.
        dir_.write("web/game-configure.log", "build log");
        dir_.write("web/deps/prefix/lib.js", "a dependency's file");
        dir_.write("web/flags/de.png", "a flag");
        dir_.write("web/fonts/fallback.ttf", "a font");
        dir_.write("web/fonts/deeper/inner.ttf", "too deep");
        dir_.write("secret.html", "outside the web folder");
        // Both links carry a served file's extension but lead outside the web folder, so a check
        // of the name alone would let them through.
        std::filesystem::create_symlink(dir_.path() / "secret.html", dir_.path() / "web/linked.html");
        std::filesystem::create_symlink(dir_.path() / "secret.html", dir_.path() / "web/flags/linked.png");
        settings_ = testSettings(dir_);
        settings_.web = (dir_.path() / "web").string();
        server_ = std::make_unique<RunningServer>(settings_);
    }

    // Members are destroyed in reverse order, so the server declared last goes before the settings
    // and the folder it was started with.
    ScratchDir dir_;
    std::string wasm_;
    Settings settings_;
    std::unique_ptr<RunningServer> server_;
};

TEST_F(WebFilesTest, ServesEachFileWithItsType) {
    Client client(server_->port());
    // The query in "/index.html?demo" must not count as part of the file name. No accepted
    // encoding is passed, so even the large wasm is expected plain.
    const std::vector<std::pair<std::string, std::string>> cases{
        {"/", "text/html; charset=utf-8"},
        {"/index.html?demo", "text/html; charset=utf-8"},
        {"/pairpile.wasm", "application/wasm"},
        {"/pairpile.js", "text/javascript; charset=utf-8"},
        {"/pairpile.data", "application/octet-stream"},
        {"/manifest.webmanifest", "application/manifest+json"},
        {"/icon.svg", "image/svg+xml"},
        {"/flags/de.png", "image/png"},
        {"/fonts/fallback.ttf", "font/ttf"}};
    for (const auto& [target, type] : cases) {
        const auto r = client.get(target);
        ASSERT_EQ(r.result(), http::status::ok) << target;
        EXPECT_EQ(r[http::field::content_type], type) << target;
        // With no-cache a browser may keep its copy but must ask again before using it, which is
        // what the ETag test relies on.
        EXPECT_EQ(r[http::field::cache_control], "no-cache") << target;
        EXPECT_EQ(r["X-Content-Type-Options"], "nosniff") << target;
        EXPECT_TRUE(r[http::field::content_encoding].empty()) << target;
    }
    EXPECT_EQ(client.get("/").body(), "<!doctype html><title>pairpile</title>");
    EXPECT_EQ(client.get("/pairpile.wasm").body(), wasm_);
    EXPECT_EQ(client.get("/flags/de.png").body(), "a flag");
}

TEST_F(WebFilesTest, LargeFilesGoGzippedOnlyToClientsThatAcceptIt) {
    Client client(server_->port());
    // This folder holds no brotli copy, so a client naming br first still gets gzip, and "*"
    // covers gzip without naming it.
    for (const std::string accept : {"gzip", "br, gzip;q=0.8", "deflate, *"}) {
        const auto r = client.get("/pairpile.wasm", {{http::field::accept_encoding, accept}});
        ASSERT_EQ(r.result(), http::status::ok) << accept;
        EXPECT_EQ(r[http::field::content_encoding], "gzip") << accept;
        EXPECT_EQ(r[http::field::vary], "Accept-Encoding");
        EXPECT_LT(r.body().size(), wasm_.size() / 2) << accept;
        EXPECT_EQ(gunzip(r.body()), wasm_) << accept;
    }
    // A lone br finds no copy to send, q=0 refuses gzip outright, and identity asks for the plain
    // bytes.
    for (const std::string accept : {"br", "gzip;q=0", "identity"}) {
        const auto r = client.get("/pairpile.wasm", {{http::field::accept_encoding, accept}});
        EXPECT_TRUE(r[http::field::content_encoding].empty()) << accept;
        EXPECT_EQ(r.body(), wasm_) << accept;
    }
    // A small file is not worth compressing.
    EXPECT_TRUE(client.get("/pairpile.js", {{http::field::accept_encoding, "gzip"}})[http::field::content_encoding].empty());
}

TEST_F(WebFilesTest, RevalidatesByContentHash) {
    Client client(server_->port());
    // Copied into a string because the header value is only a view into the temporary response.
    const std::string etag(client.get("/pairpile.wasm")[http::field::etag]);
    ASSERT_GE(etag.size(), 3u);
    EXPECT_NE(etag, client.get("/pairpile.js")[http::field::etag]);
    const auto again = client.get("/pairpile.wasm", {{http::field::if_none_match, etag}});
    EXPECT_EQ(again.result(), http::status::not_modified);
    EXPECT_TRUE(again.body().empty());
    EXPECT_EQ(client.get("/pairpile.wasm", {{http::field::if_none_match, "\"other\""}}).result(), http::status::ok);

    // HEAD must announce the length of the full file, 5000 bytes, while sending no body.
    http::request<http::string_body> head{http::verb::head, "/pairpile.wasm", 11};
    const auto h = client.send(head);
    EXPECT_EQ(h.result(), http::status::ok);
    EXPECT_EQ(h[http::field::content_length], std::to_string(wasm_.size()));
    EXPECT_TRUE(h.body().empty());
}

TEST_F(WebFilesTest, NeverServesAnythingButTheBuildsOwnFiles) {
    // The fixture has already started the server, so the 404 for this file shows that the set of
    // web files is fixed at the start.
    dir_.write("web/later.html", "added after the start");
    Client client(server_->port());
    // Covers plain and percent-encoded climbs out of the folder (%2e is a dot, %2F a slash), a
    // doubled slash, other letter case, an encoded zero byte, links, bare folders and a font one
    // level too deep.
    for (const std::string& target : std::vector<std::string>{"/../secret.html", "/%2e%2e/secret.html",
             "/%2E%2E%2Fsecret.html", "/index.html/../../secret.html", "/linked.html", "/game-configure.log",
             "/deps/prefix/lib.js", "/deps", "/later.html", "//index.html", "/INDEX.HTML", "/index.html%00",
             "/secret.html", "/web/index.html",
             "/flags/linked.png", "/fonts/deeper/inner.ttf", "/flags", "/flags/"}) {
        const auto r = client.get(target);
        EXPECT_EQ(r.result(), http::status::not_found) << target;
        // The word stands only in the secret file's text, so this also catches a 404 that carries
        // its content.
        EXPECT_EQ(r.body().find("outside"), std::string::npos) << target;
    }
    EXPECT_EQ(client.post("/index.html", "x").result(), http::status::method_not_allowed);
}

TEST_F(WebFilesTest, TheOtherEndpointsAnswerBeside) {
    // Written after the server started, yet expected to be found: packs are not bound to the start
    // as the web files are.
    dir_.write("packs/levelPack_21.pak", "pack");
    Client client(server_->port());
    EXPECT_EQ(client.get("/health").body(), healthyBody);
    EXPECT_EQ(client.get("/Plindo/levelPack_21.pak").body(), "pack");
    EXPECT_EQ(client.get("/Plindo/levelPack_22.pak").result(), http::status::not_found);
}

// The build's brotli copies (NAME.br) go to browsers that name br, and only where a copy
// unpacks to its file: one left by another build, or a link, is never sent.
TEST(WebFilesBrotli, TheBuildsCopyGoesOnlyWhereItUnpacksToItsFileAndTheBrowserNamesBr) {
    ScratchDir dir;
    std::string wasm, data, other;
    // The three patterns differ, so a body taken from the wrong file cannot pass the comparison.
    for (int i = 0; i < 6000; ++i) wasm += static_cast<char>(i % 11);
    for (int i = 0; i < 6000; ++i) data += static_cast<char>(i % 13);
    for (int i = 0; i < 6000; ++i) other += static_cast<char>(i % 5);
    dir.write("web/index.html", "<!doctype html>");
    dir.write("web/pairpile.wasm", wasm);
    dir.write("web/pairpile.wasm.br", brotli(wasm));
    dir.write("web/pairpile.data", data);
    dir.write("web/pairpile.data.br", brotli(other));  // another build's
    // The script has the same bytes as the wasm, so the linked copy does unpack to it and being a
    // link is the only reason left to refuse it.
    dir.write("web/pairpile.js", wasm);
    dir.write("copy.br", brotli(wasm));
    std::filesystem::create_symlink(dir.path() / "copy.br", dir.path() / "web/pairpile.js.br");
    auto settings = testSettings(dir);
    settings.web = (dir.path() / "web").string();
    RunningServer server(settings);
    Client client(server.port());

    // Brotli wins over gzip even at q=0.5, but only when named: "*" gives gzip. With br refused
    // and nothing else named, the file goes plain.
    const struct {
        std::string accept, encoding;
    } cases[] = {{"br", "br"}, {"gzip, deflate, br", "br"}, {"br;q=0.5, gzip", "br"}, {"gzip", "gzip"},
                 {"*", "gzip"}, {"br;q=0, gzip", "gzip"}, {"br;q=0", ""}, {"", ""}};
    for (const auto& c : cases) {
        const auto r = client.get("/pairpile.wasm", {{http::field::accept_encoding, c.accept}});
        ASSERT_EQ(r.result(), http::status::ok) << c.accept;
        EXPECT_EQ(r[http::field::content_encoding], c.encoding) << c.accept;
        // Expected on plain answers too, since a cache must not hand one client's encoding to
        // another.
        EXPECT_EQ(r[http::field::vary], "Accept-Encoding") << c.accept;
        const std::string body = r.body();
        EXPECT_EQ(c.encoding == "br" ? unbrotli(body) : c.encoding == "gzip" ? gunzip(body) : body, wasm) << c.accept;
    }
    // Only br is accepted here, so a refused copy leaves the plain file and not a gzipped one.
    for (const char* file : {"/pairpile.data", "/pairpile.js"}) {
        const auto r = client.get(file, {{http::field::accept_encoding, "br"}});
        EXPECT_TRUE(r[http::field::content_encoding].empty()) << file;
        EXPECT_EQ(r.body(), file == std::string("/pairpile.data") ? data : wasm) << file;
    }
    EXPECT_EQ(client.get("/pairpile.wasm.br").result(), http::status::not_found);
}

// No web folder is set in these settings, and the server must still start and answer.
TEST(WebFilesSetup, WithoutAWebFolderNothingIsServedAtTheRoot) {
    ScratchDir dir;
    RunningServer server(testSettings(dir));
    Client client(server.port());
    EXPECT_EQ(client.get("/").result(), http::status::not_found);
    EXPECT_EQ(client.get("/index.html").result(), http::status::not_found);
}

TEST(WebFilesSetup, AFolderWithoutTheBuildDoesNotStart) {
    ScratchDir dir;
    dir.write("web/notes.txt", "no build here");
    // One folder exists without a build and the other does not exist; both must fail in the
    // constructor.
    for (const auto& folder : {dir.path() / "web", dir.path() / "missing"}) {
        auto settings = testSettings(dir);
        settings.web = folder.string();
        EXPECT_THROW(ServerApp{settings}, std::runtime_error) << folder;
    }
}

}  // namespace
}  // namespace pairpile::server::testing
