// The backup command's options and its one line of result.
#include "backup_command.h"

#include "player_records.h"

#include <CLI/CLI.hpp>

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace pairpile::server {

// Parses the options, accepts only a sqlite:FILE source and leaves the copying to
// backupSqliteRanking, whose player count goes into the result line. The exit code is 0 after a
// copy, 1 when the copy throws and 2 for a source of another form; parse errors take CLI11's own
// code.
int runBackupCommand(const std::vector<std::string>& arguments) {
    CLI::App app{"pairpile-server backup: a consistent copy of the embedded ranking, also while a server runs "
                 "on it"};
    app.name("pairpile-server backup");
    std::string db;
    std::string to;
    app.add_option("--db", db, "The ranking to copy: sqlite:FILE")->required();
    app.add_option("--to", to, "Where the copy goes; an older copy there is replaced once the new one is whole")
        ->required();
    // CLI11 takes the first entry as the program's name, so without it the first real option would
    // be lost.
    std::vector<const char*> argv{"pairpile-server backup"};
    for (const auto& argument : arguments) argv.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::ParseError& e) {
        // --help also arrives here as an exception; exit() prints the help and returns 0.
        return app.exit(e);
    }
    static constexpr std::string_view sqlite = "sqlite:";
    // A bare "sqlite:" is refused too; "sqlite:a.db" passes, and substr(7) leaves "a.db".
    if (db.compare(0, sqlite.size(), sqlite) != 0 || db.size() == sqlite.size()) {
        std::fprintf(stderr,
                     "pairpile-server backup: --db must be sqlite:FILE (PostgreSQL: pg_dump, see server/README.md)\n");
        return 2;
    }
    try {
        const auto started = std::chrono::steady_clock::now();
        const auto players = backupSqliteRanking(db.substr(sqlite.size()), to);
        std::printf("pairpile-server backup: %lld players copied to %s in %.1f s\n", static_cast<long long>(players),
                    to.c_str(), std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "pairpile-server backup: %s\n", e.what());
        return 1;
    }
}

}  // namespace pairpile::server
