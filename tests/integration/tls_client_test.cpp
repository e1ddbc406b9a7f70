// The game's HTTP client against pairpile-server serving TLS with a throw-away certificate:
// the certificate checks stay on, so the answer comes only when the client trusts that
// certificate (the ca_file setting), and never from the system's authorities alone.
#include "platform/http.h"
#include "platform/log.h"

#include "support/game_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>

namespace {

namespace fs = std::filesystem;

// Each test gets its own temporary folder, a self-signed certificate made there by the openssl
// tool, and a game server started with it. The test then asks the same address twice, first with a
// client given that certificate as its authority file and then with a default client, and compares
// the outcomes. TearDown also runs after a skipped SetUp, so it copes with a server that was never
// made.
struct TlsClient : ::testing::Test {
    void SetUp() override {
        pp::log::init(false);
        if (const auto why = testing_support::GameServer::missing(); !why.empty()) GTEST_SKIP() << why;
        std::random_device random;
        dir = fs::temp_directory_path() / ("pairpile-tls-" + std::to_string(random()));
        fs::create_directories(dir / "packs");
        cert = dir / "server.crt";
        const fs::path key = dir / "server.key";
        const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1"
                                    " -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout '" +
                                    key.string() + "' -out '" + cert.string() + "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) GTEST_SKIP() << "the openssl tool is not installed";
        server = std::make_unique<testing_support::GameServer>(dir / "packs", dir / "server");
        // Set before start(), which copies the options into the command line.
        server->options = {"--tls-cert", cert.string(), "--tls-key", key.string()};
        ASSERT_TRUE(server->start());
        url = "https://127.0.0.1:" + std::to_string(server->port()) + "/health";
    }
    void TearDown() override {
        // Stops the process before its working folder is deleted.
        server.reset();
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
    static pp::HttpReply fetch(pp::Http& http, const std::string& url) {
        pp::HttpReply reply = http.get(url);
        // At most 5000 polls a millisecond apart, so five seconds or a little more. The reply may
        // come back unfinished, and callers have to check it.
        for (int i = 0; i < 5000 && !reply->done(); ++i) {
            http.poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return reply;
    }

    fs::path dir, cert;
    std::unique_ptr<testing_support::GameServer> server;
    std::string url;
};

TEST_F(TlsClient, AnswersOnlyWhenTheCertificateIsTrusted) {
    pp::HttpOptions trusting;
    trusting.caFile = cert.string();
    const auto trusted = fetch(*pp::openCurlHttp(trusting), url);
    EXPECT_TRUE(trusted->ok()) << trusted->error();

    const auto system = fetch(*pp::openCurlHttp(), url);
    // Tells a refusal from a request that was still running when fetch gave up.
    EXPECT_TRUE(system->done());
    EXPECT_FALSE(system->ok()) << "a self-signed certificate passed the system's checks";
}

} // namespace
