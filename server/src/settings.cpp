// Command line through CLI11; the settings file is read with toml++ and fed to CLI11 as config items,
// so each option is settable in the file by construction.
#include "settings.h"

#include <CLI/CLI.hpp>
#include <toml++/toml.h>

#include <sstream>

namespace pairpile::server {

namespace {

// Lets the file use TOML's usual underscores: tls_cert becomes tls-cert.
std::string optionName(std::string key) {
    for (auto& c : key)
        if (c == '_') c = '-';
    return key;
}

// CLI11 takes its values as text and does the conversion and range checks itself, so a value from
// the file meets the same checks as one from the command line. Dates, tables and nested arrays end
// in the error.
std::string scalarText(const toml::node& node) {
    if (const auto* text = node.as_string()) return text->get();
    if (const auto* integer = node.as_integer()) return std::to_string(integer->get());
    if (const auto* boolean = node.as_boolean()) return boolean->get() ? "true" : "false";
    if (const auto* real = node.as_floating_point()) return std::to_string(real->get());
    throw CLI::ConversionError("settings file: unsupported value type");
}

// Flattens nested tables into option names: cert inside a table [tls] gives tls-cert, the same as
// tls_cert at the top level.
void collect(const toml::table& table, const std::string& prefix, std::vector<CLI::ConfigItem>& items) {
    for (const auto& [key, node] : table) {
        const auto name = prefix + optionName(std::string(key.str()));
        if (const auto* inner = node.as_table()) {
            collect(*inner, name + "-", items);
            continue;
        }
        CLI::ConfigItem item;
        item.name = name;
        if (const auto* array = node.as_array()) {
            // Each element becomes one input of the same option, as if the option had been
            // repeated; an array of two proxies gives two inputs.
            for (const auto& element : *array) item.inputs.push_back(scalarText(element));
        } else {
            item.inputs.push_back(scalarText(node));
        }
        items.push_back(std::move(item));
    }
}

class TomlSettingsFile : public CLI::Config {
public:
    // The base class requires this method; settings are only read here, so it yields an empty
    // text.
    std::string to_config(const CLI::App*, bool, bool, std::string) const override { return {}; }

    std::vector<CLI::ConfigItem> from_config(std::istream& input) const override {
        std::stringstream text;
        text << input.rdbuf();
        std::vector<CLI::ConfigItem> items;
        try {
            // A syntax error is turned into a CLI11 error, so that parseSettings() reports it like
            // a bad argument, with the line in the file.
            collect(toml::parse(text.str()), "", items);
        } catch (const toml::parse_error& e) {
            std::ostringstream message;
            message << "settings file, line " << e.source().begin.line << ": " << e.description();
            throw CLI::ConversionError(message.str());
        }
        return items;
    }
};

}  // namespace

const char* const defaultConfigFile = "/etc/pairpile/server.toml";

ParsedSettings parseSettings(const std::vector<std::string>& arguments) {
    Settings s;
    CLI::App app{"pairpile-server: level packs, the online ranking and country lookup for pairpile"};
    app.config_formatter(std::make_shared<TomlSettingsFile>());
    // An option given on the command line wins over the same one in the file, since CLI11 uses the
    // file only for options not yet set.
    app.set_config("--config", defaultConfigFile, "Settings file (TOML); every option below may be set there. "
                   "Read when present if not given");
    // A misspelt key in the file is thus an error instead of being silently ignored.
    app.allow_config_extras(CLI::config_extras_mode::error);
    // Applies only to options added after it, so it has to stay above them. The help then shows
    // the values that Settings starts with as defaults.
    app.option_defaults()->always_capture_default();

    // Each option is bound by reference to a field of s, which parse() fills in; a field whose
    // option is given nowhere keeps its initial value.
    app.add_option("--listen", s.listen, "Address and port to listen on; port 0 picks a free one");
    app.add_option("--packs", s.packs, "Folder holding levelPack_<p>.pak")->required();
    app.add_option("--web", s.web, "Folder holding the game's browser build (make web), served at /");
    app.add_option("--db", s.db, "Ranking storage: sqlite:FILE, or postgresql://... for several processes")
        ->required();
    app.add_option("--rank", s.rank, "Rank index shared by several processes: redis://host:port[/db]");
    app.add_option("--threads", s.threads, "Connection threads")->check(CLI::Range(1u, 256u));
    app.add_option("--port-file", s.portFile, "Write the bound port to this file once listening");
    app.add_option("--log-level", s.logLevel, "trace, debug, info, warn, error or off")
        ->check(CLI::IsMember({"trace", "debug", "info", "warn", "error", "off"}));
    app.add_option("--log-format", s.logFormat, "text, or json: one JSON object a line; times are UTC")
        ->check(CLI::IsMember({"text", "json"}));
    app.add_option("--log-file", s.logFile, "Log to this file instead of stderr; SIGHUP reopens it");
    app.add_option("--access-log", s.accessLog, "One log line per request (true or false)");
    auto* tlsCert = app.add_option("--tls-cert", s.tlsCert, "Serve HTTPS with this PEM certificate (chain)");
    auto* tlsKey = app.add_option("--tls-key", s.tlsKey, "The PEM private key of --tls-cert");
    // Tied both ways, so either option without the other is refused while parsing.
    tlsCert->needs(tlsKey);
    tlsKey->needs(tlsCert);

    // The upper bound, 1 shifted by 20, is 1048576 bytes or 1 MiB.
    app.add_option("--header-limit", s.headerLimit, "Largest request header, bytes")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 20));
    app.add_option("--body-limit", s.bodyLimit, "Largest request body, bytes")
        ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 20));
    app.add_option("--idle-timeout", s.idleTimeout, "Seconds an open connection may wait for a request")
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--request-timeout", s.requestTimeout, "Seconds to receive a request body")
        ->check(CLI::Range(1u, 3600u));
    app.add_option("--send-timeout", s.sendTimeout, "Seconds to send one reply")->check(CLI::Range(1u, 3600u));
    // Unlike the other timeouts this one may be 0, which leaves requests under way no extra time.
    app.add_option("--shutdown-grace", s.shutdownGrace, "Seconds given to requests under way at shutdown")
        ->check(CLI::Range(0u, 3600u));
    app.add_option("--max-connections", s.maxConnections, "Open connections at most")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    app.add_option("--max-connections-per-address", s.maxConnectionsPerAddress,
                   "Open connections one address (IPv6: one /64) may hold")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));

    // Keeps the values of every repetition instead of accepting just one.
    app.add_option("--trusted-proxy", s.trustedProxies,
                   "Proxy address or network (10.0.0.0/8) whose X-Forwarded-For names the client; repeatable")
        ->take_all();
    app.add_option("--metrics-listen", s.metricsListen,
                   "Address and port serving GET /metrics (Prometheus text); off when not given");

    app.add_option("--country", s.country, "Country code answered to loopback and private callers, e.g. DE");
    app.add_option("--geoip", s.geoip, "GeoIP country database for IPv4");
    app.add_option("--geoip6", s.geoip6, "GeoIP country database for IPv6");

    app.add_option("--id-key", s.idKey,
                   "Hex key for the ids shown in other players' rows (better kept in the settings file)");
    app.add_option("--id-key-file", s.idKeyFile, "File holding that hex key");
    app.add_option("--rate-device", s.rateDevice, "Ranking requests per device and minute")
        ->check(CLI::Range(1u, 1000000u));
    app.add_option("--rate-address", s.rateAddress, "Requests per caller address (IPv6: /64) and minute")
        ->check(CLI::Range(1u, 100000000u));
    app.add_option("--rate-new-players", s.rateNewPlayers,
                   "New players per caller address (IPv6: /64) and hour")
        ->check(CLI::Range(1u, 100000000u));
    app.add_option("--max-players", s.maxPlayers,
                   "Players the embedded (sqlite:) ranking holds at most; more are refused")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 32));
    // Counted in MiB; openRanking() shifts it by 20 to bytes, so the largest value allowed here
    // comes to 2^40 bytes.
    app.add_option("--sqlite-cache", s.sqliteCache,
                   "MiB of page cache of the embedded (sqlite:) ranking, on top of the players held")
        ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 20));
    app.add_option("--seed-players", s.seedPlayers,
                   "Developer option (benchmarks): put N made-up players into an empty ranking at start")
        ->check(CLI::Range(0u, 100000000u));

    std::vector<const char*> argv;
    // The pointers refer to the caller's strings, which outlive the parse. CLI11 takes the first
    // entry as the program name, so the arguments must begin with it.
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // Asking for --help also arrives here as an exception: exit() prints the help or the error
        // and returns the exit code. The result therefore holds either that code or the settings.
        return app.exit(e);
    }
    return s;
}

boost::asio::ip::tcp::endpoint parseListenAddress(const std::string& text) {
    // Searches from the end because an IPv6 host contains colons itself: "[::1]:8080" splits into
    // "[::1]" and "8080", and the brackets are then taken off.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon + 1 == text.size())
        throw std::invalid_argument("listen address '" + text + "' has no port");
    auto host = text.substr(0, colon);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    // make_address() reads numeric addresses only and resolves no names, so this one name is
    // translated by hand, to IPv4 loopback.
    if (host == "localhost") host = "127.0.0.1";
    const auto portText = text.substr(colon + 1);
    // Digits only, five at most and, by the check above, at least one: std::stoul() can then
    // neither throw nor overflow. What still gets through, such as 99999, is caught by the range
    // test.
    if (portText.find_first_not_of("0123456789") != std::string::npos || portText.size() > 5)
        throw std::invalid_argument("listen address '" + text + "' has a bad port");
    const auto port = std::stoul(portText);
    if (port > 65535) throw std::invalid_argument("listen address '" + text + "' has a bad port");
    boost::system::error_code ec;
    // The overload with an error code doesn't throw, so a bad host ends in the same exception type
    // as a bad port. An empty host, as in ":8080", is refused here too.
    const auto address = boost::asio::ip::make_address(host, ec);
    if (ec) throw std::invalid_argument("listen address '" + text + "' has a bad host");
    return {address, static_cast<unsigned short>(port)};
}

}  // namespace pairpile::server
