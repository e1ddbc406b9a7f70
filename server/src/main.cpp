// pairpile-server: reads its settings, serves until SIGTERM or SIGINT, exits 0 once drained with every
// answered save stored, 1 otherwise.
#include "server_app.h"
#include "server_log.h"
#include "settings.h"

#include <spdlog/spdlog.h>

#include <sys/stat.h>  // Required for: umask()

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    using namespace pairpile::server;
    // The ranking's files (and the log) hold players' records: readable by this user only.
    ::umask(0077);
    const auto parsed = parseSettings(std::vector<std::string>(argv, argv + argc));
    if (const auto* code = std::get_if<int>(&parsed)) return *code;
    const auto& settings = std::get<Settings>(parsed);

    try {
        setUpLog({settings.logLevel, settings.logFormat, settings.logFile});
        ServerApp app(settings);
        if (!settings.portFile.empty()) {
            // Written whole under a temporary name, so whoever waits for the file never reads half of it.
            const auto temporary = settings.portFile + ".tmp";
            std::ofstream(temporary) << app.endpoint().port() << '\n';
            std::filesystem::rename(temporary, settings.portFile);
        }
        app.stopOnSignals();
        if (!app.run()) return 1;
    } catch (const std::exception& e) {
        spdlog::error("pairpile-server: {}", e.what());
        return 1;
    }
    spdlog::info("pairpile-server: stopped");
    return 0;
}
