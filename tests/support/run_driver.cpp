// Spawns the game binary in driver mode; the script goes in on standard input.
#include "support/run_driver.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {

std::filesystem::path freshDataDir(const std::string& name) {
    // The process id keeps test processes running side by side apart: "menu" in process 4242 gets
    // test-data/menu-4242. A second call with the same name in one process empties the first
    // folder.
    auto dir = std::filesystem::path(PAIRPILE_BUILD_DIR) / "test-data" / (name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

DriverRun runDriver(const std::filesystem::path& dataDir, const nlohmann::json& script,
                    const std::vector<std::string>& extraArgs, long memoryLimitKiB) {
    const auto scriptFile = dataDir / "script.json";
    const auto errFile = dataDir / "stderr.txt";
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before the game starts.
    std::ofstream(scriptFile) << script.dump();
    // The limit is set in the shell that popen starts, and exec puts the game in that shell's
    // place. With && a limit that cannot be set means no run at all.
    std::string command = memoryLimitKiB > 0 ? "ulimit -v " + std::to_string(memoryLimitKiB) + " && exec " : "";
    command += std::string(PAIRPILE_BINARY) + " --headless --data-dir '" + dataDir.string() +
                          "' --script '" + scriptFile.string() + "'";
    for (const auto& a : extraArgs) command += " " + a;
    command += " 2>'" + errFile.string() + "'";
    DriverRun run;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return run;
    std::string out;
    char buffer[65536];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    // Output is read to its end before this wait, so the game cannot hang on a full pipe.
    const int raw = ::pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::istringstream lines(out);
    // Blank lines are skipped because parse throws on empty text.
    for (std::string line; std::getline(lines, line);)
        if (!line.empty()) run.dumps.push_back(nlohmann::json::parse(line));
    std::ifstream errIn(errFile);
    run.err.assign(std::istreambuf_iterator<char>(errIn), {});
    return run;
}

bool shown(const nlohmann::json& dump, const std::string& name) {
    for (const auto& n : dump["ui"]["shown"])
        if (n == name) return true;
    return false;
}

int pileCount(const nlohmann::json& dump) {
    int n = 0;
    for (const auto& o : dump["objects"]) n += o["tag"] == "object" && o["active"].get<bool>();
    return n;
}

} // namespace testing_support
