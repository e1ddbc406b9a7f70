// The server's settings: command-line options and, for every one of them, the same key in a TOML file.
//
// A TOML key is the option's long name with '-' or '_' ("id_key_file" sets --id-key-file); tables nest
// with '-' too ([rate] device = 30 sets --rate-device). The command line wins over the file, unknown keys
// are errors.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>
#include <vector>

namespace pairpile::server {

struct Settings {
    std::string listen = "127.0.0.1:8642";
    std::string packs;                  // folder holding levelPack_<p>.pak
    std::string web;                    // folder holding the browser build, served at "/"; empty: none
    std::string db;                     // "sqlite:FILE" or "postgresql://..."
    std::string rank;                   // "redis://..." shared rank index; empty: in-process
    unsigned threads = 2;               // event loops; as many more, at least 2, for requests awaiting a store
    std::string portFile;               // written with the bound port once listening
    std::string logLevel = "info";
    std::string logFormat = "text";     // text or json
    std::string logFile;                // empty: stderr; reopened on SIGHUP
    bool accessLog = true;
    std::string tlsCert;                // PEM certificate chain; with tlsKey, every connection is TLS
    std::string tlsKey;                 // PEM private key of that certificate

    std::size_t headerLimit = 8 * 1024;
    std::size_t bodyLimit = 16 * 1024;
    unsigned idleTimeout = 30;          // seconds
    unsigned requestTimeout = 15;       // seconds
    unsigned sendTimeout = 120;         // seconds
    unsigned shutdownGrace = 10;        // seconds
    std::size_t maxConnections = 10000;
    std::size_t maxConnectionsPerAddress = 64;  // IPv6 counted by /64
    std::vector<std::string> trustedProxies;    // addresses or networks whose X-Forwarded-For counts
    std::string metricsListen;                  // address of GET /metrics; empty: none

    std::string country;                // answered to loopback and private callers, e.g. "DE"
    std::string geoip = "/usr/share/GeoIP/GeoIP.dat";
    std::string geoip6 = "/usr/share/GeoIP/GeoIPv6.dat";

    std::string idKey;                  // hex HMAC key for the ids shown in other players' rows
    std::string idKeyFile;              // file holding that hex key
    unsigned rateDevice = 30;           // ranking requests per device identifier and minute
    unsigned rateAddress = 6000;        // requests per caller address (IPv6: /64) and minute
    unsigned rateNewPlayers = 60;       // new players per caller address (IPv6: /64) and hour
    std::size_t maxPlayers = 2000000;   // the embedded store's bound: rows held in memory
    std::size_t sqliteCache = 256;      // MiB of SQLite page cache for the embedded store

    unsigned seedPlayers = 0;           // developer option: made-up players put into an empty ranking
};

// Either the settings to run with, or the exit code when the command line asked for --help or was wrong
// (the message has been printed then).
using ParsedSettings = std::variant<Settings, int>;
// Read when present and no --config is given.
extern const char* const defaultConfigFile;
ParsedSettings parseSettings(const std::vector<std::string>& arguments);

// "127.0.0.1:8642", "[::1]:8642", "0.0.0.0:80". Throws std::invalid_argument on anything else.
boost::asio::ip::tcp::endpoint parseListenAddress(const std::string& text);

}  // namespace pairpile::server
