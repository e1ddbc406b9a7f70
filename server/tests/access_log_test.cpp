// One access-log line per request: method, path, status, bytes, time; no query, no body.
#include "server_fixture.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

namespace pairpile::server::testing {
namespace {

// Puts a logger named "access" that writes to memory in place of the process-wide one, sends three
// requests to a running server, and checks the lines they left. The logger is registered before
// the server starts, and the lines are read after the server's scope has ended. Each line belongs
// to the request of the same position.
TEST(AccessLog, OneLinePerRequestWithoutQueryOrBody) {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(64);
    sink->set_pattern("%v");
    // Registering a name that is already taken throws in spdlog, while dropping an unknown one
    // does nothing.
    spdlog::drop("access");
    spdlog::register_logger(std::make_shared<spdlog::logger>("access", sink));

    ScratchDir dir;
    dir.write("packs/levelPack_1.pak", "0123456789");
    auto settings = testSettings(dir);
    settings.accessLog = true;
    {
        RunningServer server(settings);
        Client client(server.port());
        client.get("/Plindo/levelPack_1.pak?token=secret-value");
        client.post("/handler_api.php/", "Player=%7B%22playerId%22%3A%22hidden-device%22%7D");
        client.get("/caf\xc3\xa9");
    }
    spdlog::drop("access");

    const auto lines = sink->last_formatted();
    ASSERT_EQ(lines.size(), 3u);
    // The 10 is the length of the pack written above.
    EXPECT_NE(lines[0].find("127.0.0.1 GET /Plindo/levelPack_1.pak 200 10 "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("ms"), std::string::npos);
    EXPECT_NE(lines[1].find("POST /handler_api.php/ 400 "), std::string::npos) << lines[1];
    // The raw UTF-8 bytes of the target come out percent-encoded.
    EXPECT_NE(lines[2].find("GET /caf%C3%A9 404 "), std::string::npos) << lines[2];
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("secret-value"), std::string::npos) << line;
        EXPECT_EQ(line.find("hidden-device"), std::string::npos) << line;
    }
}

}  // namespace
}  // namespace pairpile::server::testing
