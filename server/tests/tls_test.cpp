// HTTPS: the server with a throw-away certificate, a client that checks it, and the settings for it.
#include "server_fixture.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <gtest/gtest.h>

#include <cstdlib>

namespace pairpile::server::testing {
namespace {

namespace ssl = net::ssl;

// A self-signed certificate for 127.0.0.1, made fresh by the openssl tool.
struct Certificate {
    std::filesystem::path cert;
    std::filesystem::path key;
};

// The name picks the file stem, so one directory can hold several pairs: the default gives
// server.crt and server.key, "other" gives other.crt and other.key. Empty when the command fails,
// so callers check before using the paths.
std::optional<Certificate> makeCertificate(const ScratchDir& dir, const std::string& name = "server") {
    Certificate made{dir.path() / (name + ".crt"), dir.path() / (name + ".key")};
    // The address has to be in subjectAltName, because a host check for an IP address does not
    // look at the CN. With -nodes the key is stored without a passphrase, so nothing has to be
    // typed to load it.
    const auto command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                         " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                         made.key.string() + "' -out '" + made.cert.string() + "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return std::nullopt;
    return made;
}

// One HTTPS GET with peer and host checks on. `caFile` empty: the system's trust store only.
// Returns the answer's body, or the error text.
std::string httpsGet(unsigned short port, const std::string& target, const std::string& caFile) {
    ssl::context context(ssl::context::tls_client);
    context.set_verify_mode(ssl::verify_peer);
    if (caFile.empty()) context.set_default_verify_paths();
    else context.load_verify_file(caFile);
    net::io_context ioc;
    beast::ssl_stream<beast::tcp_stream> stream(ioc, context);
    // Chain verification alone would accept a trusted certificate issued for any host; this also
    // ties it to the address.
    stream.set_verify_callback(ssl::host_name_verification("127.0.0.1"));
    // Failures from here on become text the tests can compare; a CA file that cannot be loaded
    // throws to the caller instead.
    try {
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(10));
        beast::get_lowest_layer(stream).connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
        stream.handshake(ssl::stream_base::client);
        http::request<http::string_body> request{http::verb::get, target, 11};
        request.set(http::field::host, "127.0.0.1");
        http::write(stream, request);
        beast::flat_buffer buffer;
        Response response;
        http::read(stream, buffer, response);
        // Status and body in one string: 200 with the body "ok" gives "200 ok".
        return std::to_string(response.result_int()) + " " + response.body();
    } catch (const boost::system::system_error& e) {
        return "error: " + e.code().message();
    }
}

class Tls : public ::testing::Test {
protected:
    // A skip in SetUp() keeps the test body from running, so the tests can dereference
    // certificate_ unchecked.
    void SetUp() override {
        certificate_ = makeCertificate(dir_);
        if (!certificate_) GTEST_SKIP() << "the openssl tool is not installed";
    }
    // Settings carry paths, not contents, so a test can change the files behind them later. Needs
    // certificate_ to be set.
    Settings tlsSettings() const {
        auto s = testSettings(dir_);
        s.tlsCert = certificate_->cert.string();
        s.tlsKey = certificate_->key.string();
        return s;
    }

    ScratchDir dir_;
    std::optional<Certificate> certificate_;
};

TEST_F(Tls, AClientTrustingTheCertificateIsServedAndOneThatDoesNotIsRefused) {
    RunningServer server(tlsSettings());
    EXPECT_EQ(httpsGet(server.port(), "/health", certificate_->cert.string()), "200 ok");
    const auto untrusted = httpsGet(server.port(), "/health", "");
    EXPECT_NE(untrusted.find("error: certificate verify failed"), std::string::npos) << untrusted;
    // Another self-signed certificate for the same address is no proof either.
    const auto other = makeCertificate(dir_, "other");
    ASSERT_TRUE(other);
    // rfind with position 0 matches only at the start: 0 when the text begins with "error:", npos
    // otherwise.
    EXPECT_NE(httpsGet(server.port(), "/health", other->cert.string()).rfind("error:", 0), std::string::npos);
    // Plain HTTP on the TLS port gets no answer; the port keeps serving TLS afterwards.
    EXPECT_EQ(rawExchange(server.port(), "GET /health HTTP/1.1\r\nHost: x\r\n\r\n").find("200"), std::string::npos);
    EXPECT_EQ(httpsGet(server.port(), "/health", certificate_->cert.string()), "200 ok");
}

TEST_F(Tls, MissingOrMismatchedFilesStopTheServerFromStarting) {
    const auto other = makeCertificate(dir_, "other");
    ASSERT_TRUE(other);
    auto missing = tlsSettings();
    missing.tlsKey = (dir_.path() / "nothing.key").string();
    EXPECT_THROW(ServerApp{missing}, std::runtime_error);
    auto mismatched = tlsSettings();
    // Both files are well formed here; only comparing the key with the certificate shows that they
    // do not belong together.
    mismatched.tlsKey = other->key.string();
    EXPECT_THROW(ServerApp{mismatched}, std::runtime_error);
    auto halfSet = tlsSettings();
    halfSet.tlsKey.clear();
    EXPECT_THROW(ServerApp{halfSet}, std::runtime_error);
}

TEST_F(Tls, AReloadServesTheRenewedCertificateAndKeepsTheOldWhenTheNewIsBroken) {
    RunningServer server(tlsSettings());
    // The original path is overwritten below, so the first certificate is kept here for the client
    // to trust later.
    const auto first = dir_.path() / "first.crt";
    std::filesystem::copy_file(certificate_->cert, first);
    ASSERT_EQ(httpsGet(server.port(), "/health", first.string()), "200 ok");

    const auto renewed = makeCertificate(dir_, "renewed");
    ASSERT_TRUE(renewed);
    const auto over = std::filesystem::copy_options::overwrite_existing;
    // The server knows only the paths it was started with, so the renewed pair has to replace the
    // files in place.
    std::filesystem::copy_file(renewed->cert, certificate_->cert, over);
    std::filesystem::copy_file(renewed->key, certificate_->key, over);
    // New files on disk change nothing by themselves: the old certificate is still served, and a
    // client trusting only the renewed one refuses it.
    EXPECT_EQ(httpsGet(server.port(), "/health", renewed->cert.string()).rfind("error:", 0), 0u) << "before the reload";
    server.app().reload();
    EXPECT_EQ(httpsGet(server.port(), "/health", renewed->cert.string()), "200 ok");
    EXPECT_EQ(httpsGet(server.port(), "/health", first.string()).rfind("error:", 0), 0u);

    // Half-written files (a renewal under way) leave the certificate in use as it is.
    dir_.write("server.key", "not a key");
    server.app().reload();
    EXPECT_EQ(httpsGet(server.port(), "/health", renewed->cert.string()), "200 ok");
}

TEST(TlsSettings, CertificateAndKeyComeTogether) {
    // The test creates neither c.pem nor k.pem: parsing is expected to take the paths without
    // opening them.
    const auto both = parseSettings({"pairpile-server", "--packs", "p", "--db", "sqlite:x", "--tls-cert", "c.pem",
                                     "--tls-key", "k.pem"});
    ASSERT_TRUE(std::holds_alternative<Settings>(both));
    EXPECT_EQ(std::get<Settings>(both).tlsCert, "c.pem");
    EXPECT_EQ(std::get<Settings>(both).tlsKey, "k.pem");
    // With one half of the pair missing, the result holds the int alternative and no Settings.
    const auto alone = parseSettings({"pairpile-server", "--packs", "p", "--db", "sqlite:x", "--tls-cert", "c.pem"});
    EXPECT_TRUE(std::holds_alternative<int>(alone));
}

}  // namespace
}  // namespace pairpile::server::testing
