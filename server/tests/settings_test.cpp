// Settings from the command line and the TOML file, and which one wins.
#include "server_fixture.h"

#include <gtest/gtest.h>

namespace pairpile::server::testing {
namespace {

// Checks how settings are built from command-line arguments and a TOML file, and how listen
// addresses are parsed. The settings tests write any file they need to a scratch folder, pass its
// path with `--config` through one helper, and inspect the variant that comes back: `Settings` on
// success, an `int` on failure. The helper puts a program name in front, so tests list only the
// real arguments. Address parsing is called directly and reports bad input by throwing.
ParsedSettings parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "pairpile-server");
    return parseSettings(arguments);
}

TEST(Settings, FileSetsOptionsAndCommandLineWins) {
    ScratchDir dir;
    // Keys are spelled both with underscores (`access_log`) and with dashes (`id-key-file`), so
    // both forms must keep working.
    const auto file = dir.write("server.toml",
                                "packs = \"/srv/packs\"\n"
                                "db = \"sqlite:/srv/ranking.db\"\n"
                                "threads = 4\n"
                                "access_log = false\n"
                                "id-key-file = \"/etc/pairpile/id.key\"\n"
                                "country = \"DE\"\n"
                                "[rate]\n"
                                "device = 12\n"
                                "address = 900\n");
    // `threads` is 4 in the file and 8 here, so the 8 expected below shows that the command line
    // wins.
    const auto parsed = parse({"--config", file.string(), "--threads", "8"});
    // Stops the test on a failed parse, since `std::get` would throw on the other alternative.
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const auto& s = std::get<Settings>(parsed);
    EXPECT_EQ(s.packs, "/srv/packs");
    EXPECT_EQ(s.db, "sqlite:/srv/ranking.db");
    EXPECT_EQ(s.threads, 8u);
    EXPECT_FALSE(s.accessLog);
    EXPECT_EQ(s.idKeyFile, "/etc/pairpile/id.key");
    EXPECT_EQ(s.country, "DE");
    EXPECT_EQ(s.rateDevice, 12u);
    EXPECT_EQ(s.rateAddress, 900u);
    // Neither source sets `listen`, so this pins the default.
    EXPECT_EQ(s.listen, "127.0.0.1:8642");
}

TEST(Settings, OperatorsOptionsFromTheFile) {
    ScratchDir dir;
    const auto file = dir.write("server.toml",
                                "packs = \"p\"\ndb = \"sqlite:x\"\n"
                                "trusted_proxy = [\"127.0.0.1\", \"10.0.0.0/8\"]\n"
                                "metrics_listen = \"127.0.0.1:9642\"\n"
                                "log_format = \"json\"\nlog_file = \"/var/log/pairpile.log\"\n"
                                "sqlite_cache = 64\n");
    const auto parsed = parse({"--config", file.string()});
    ASSERT_TRUE(std::holds_alternative<Settings>(parsed));
    const auto& s = std::get<Settings>(parsed);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // comma inside the braces.
    EXPECT_EQ(s.trustedProxies, (std::vector<std::string>{"127.0.0.1", "10.0.0.0/8"}));
    EXPECT_EQ(s.metricsListen, "127.0.0.1:9642");
    EXPECT_EQ(s.logFormat, "json");
    EXPECT_EQ(s.logFile, "/var/log/pairpile.log");
    EXPECT_EQ(s.sqliteCache, 64u);
    EXPECT_STREQ(defaultConfigFile, "/etc/pairpile/server.toml");
    EXPECT_TRUE(std::holds_alternative<int>(parse({"--packs", "p", "--db", "sqlite:x", "--log-format", "xml"})));
}

TEST(Settings, BadFilesAndValuesAreErrors) {
    ScratchDir dir;
    // `packs` and `db` are present here so that the unknown key is the only possible cause of the
    // error.
    const auto unknown = dir.write("unknown.toml", "packs = \"p\"\ndb = \"sqlite:x\"\ncolour = \"blue\"\n");
    const auto broken = dir.write("broken.toml", "packs = \n");
    const auto wrongType = dir.write("type.toml", "packs = \"p\"\ndb = \"sqlite:x\"\nthreads = \"many\"\n");
    for (const auto& arguments : std::vector<std::vector<std::string>>{
             {"--config", unknown.string()},
             {"--config", broken.string()},
             {"--config", wrongType.string()},
             {"--config", (dir.path() / "missing.toml").string()},
             {"--db", "sqlite:x"},
             {"--packs", "p", "--db", "sqlite:x", "--threads", "0"},
             {"--packs", "p", "--db", "sqlite:x", "--log-level", "loud"}}) {
        const auto parsed = parse(arguments);
        ASSERT_TRUE(std::holds_alternative<int>(parsed)) << ::testing::PrintToString(arguments);
        // Zero would also be an `int`, so the value is checked as well as the alternative.
        EXPECT_NE(std::get<int>(parsed), 0);
    }
}

TEST(Settings, ListenAddresses) {
    EXPECT_EQ(parseListenAddress("127.0.0.1:8642"), tcp::endpoint(net::ip::make_address("127.0.0.1"), 8642));
    EXPECT_EQ(parseListenAddress("[::1]:80"), tcp::endpoint(net::ip::make_address("::1"), 80));
    // Port 0 is accepted, which the fixture relies on to get a free port.
    EXPECT_EQ(parseListenAddress("localhost:0").port(), 0);
    // Covers a missing or empty port, one above 65535, trailing text after the digits, and a host
    // name other than `localhost`.
    for (const char* bad : {"127.0.0.1", "127.0.0.1:", "127.0.0.1:99999", "host.example:80", ":80x", "[::1]"})
        EXPECT_THROW(parseListenAddress(bad), std::invalid_argument) << bad;
}

}  // namespace
}  // namespace pairpile::server::testing
