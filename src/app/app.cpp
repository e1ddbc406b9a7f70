// Command line and mode selection: the window, or the headless driver.
#include "app/app.h"

#include "app/demo.h"
#include "app/driver.h"
#include "app/settings.h"
#include "app/soak.h"
#include "app/window_app.h"
#include "platform/log.h"

#include <pairpile/version.h>

#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <iostream>

namespace pairpile {

namespace {
// Reads the command line and the settings, then hands over to one mode: the demo, the soak player,
// the headless driver or the window. The modes are tested in that order and the first one asked
// for wins. Settings build up from the file, then --server, then --set, each replacing what came
// before. The result is the chosen mode's own exit code, or 2 when an option's value or
// combination is refused here. The help footer is built from the same key table that names the
// settings.
std::string settingsHelp() {
    std::string text = "\nSettings (in the settings file as key = \"value\", or --set key=value):\n";
    for (const auto& k : kSettingKeys) {
        text += "  ";
        text += k.key;
        text += std::string(std::max<std::size_t>(2, 18 - std::string(k.key).size()), ' ');
        text += k.meaning;
        text += " [";
        text += k.defaultValue;
        text += "]\n";
    }
    return text;
}
} // namespace

int runApp(int argc, char** argv) {
    CLI::App app{"pairpile: a pile of objects, two doors, find the pairs before the time runs out."};
    // The defaults must be in place before the options are added, because capture_default_str
    // copies the current value into the help text.
    std::string dataDir = defaultDataDir().string();
    std::string configFile = defaultConfigFile().string();
    std::string server;
    std::vector<std::string> assignments;
    bool headless = false;
    std::string script;
    // Optional, since scene 0 is the menu and seed 0 is a usable number; only an empty optional
    // means the option was not given.
    std::optional<int> scene;
    std::optional<std::uint64_t> seed;
    app.add_option("--data-dir", dataDir, "folder of the profile and the download cache")->capture_default_str();
    app.add_option("--config", configFile, "the settings file")->capture_default_str();
    app.add_option("--server", server, "the game server's root address (the 'server' setting)");
    app.add_option("--set", assignments, "a setting, KEY=VALUE (repeatable)");
    app.add_flag("--headless", headless, "run the headless driver: null drawing and audio, fixed frame time");
    app.add_option("--script", script, "with --headless: the JSON script to play ('-' reads standard input)");
    app.add_option("--scene", scene, "the scene to start in (0 menu, 2 game)");
    app.add_option("--seed", seed, "with --headless: fixes the random draws");
    bool demo = false;
    std::string demoShots;
    app.add_flag("--demo", demo, "the bot plays the first five levels from a fresh profile (in the window when there is a display)");
    app.add_option("--demo-screenshots", demoShots,
                   "with --demo: folder for one screenshot per level [default: demo-screenshots in the data folder]");
    std::optional<std::uint64_t> soak;
    int soakLevels = 10;
    std::optional<int> soakFrom;
    app.add_option("--soak", soak, "the soak player plays from this seed, headless, checking the game's invariants every frame");
    app.add_option("--levels", soakLevels, "with --soak: the levels to win")->capture_default_str();
    app.add_option("--from", soakFrom, "with --soak: a profile still at level 1 starts at this level");
    std::vector<std::string> soakWithout;
    std::string actions;
    // The help text and the check below use the same list, so an action added to it is both shown
    // and accepted. The comma is left out before the first name.
    for (const auto& a : kSoakActions) actions += (actions.empty() ? "" : ", ") + a;
    app.add_option("--without", soakWithout, "with --soak: an action left out of the mix (repeatable): " + actions)
        ->check(CLI::IsMember(kSoakActions));
    bool keepGoing = false;
    app.add_flag("--keep-going", keepGoing, "with --soak: report each kind of broken invariant once and play on");
    WindowOptions window;
    app.add_flag("--offscreen", window.offscreen, "draw without a display (for screenshots)");
    app.add_option("--screenshot", window.screenshot, "save the last frame as a PNG before quitting");
    app.add_option("--quit-after", window.quitAfter, "quit after this many seconds of play");
    app.add_option("--size", window.width, "window width in points (the height follows a phone's 9:16)");
    bool landscape = false;
    app.add_flag("--landscape", landscape, "a desktop's 16:9 window: the height follows the width as 9:16 of it");
    std::string logLevel = "info";
    app.add_option("--log-level", logLevel, "the lines written to standard error: trace, debug, info, warn, error or off")
        ->capture_default_str()
        ->check(CLI::IsMember(pp::log::kLevelNames));
    app.set_version_flag("--version", std::string("pairpile ") + kVersion);
    app.footer(settingsHelp() + "\nThe headless driver's script format is in docs/driver.md.");
    // This macro returns from runApp itself on a parse error and also for --help and --version, so
    // nothing below runs then.
    CLI11_PARSE(app, argc, argv);

    // Logging starts only after parsing because its level comes from the command line.
    pp::log::init(true, spdlog::level::from_str(logLevel));
    spdlog::info("pairpile {} starting", kVersion);
    Settings settings;
    std::string error;
    if (!settings.loadFile(configFile, error)) {
        std::cerr << "pairpile: " << error << " (using the defaults)\n";
        // Starts over from the defaults so that nothing read before the error stays in force. A
        // bad file does not stop the program, unlike a bad assignment below.
        settings = Settings{};
    }
    // An empty address counts as not given and leaves the file's value alone.
    if (!server.empty() && !settings.set("server", server, error)) return 2;
    // Applied in the order given and after --server, so a later assignment to the same key wins,
    // and the first bad one ends the run.
    for (const auto& a : assignments) {
        if (!settings.set(a, error)) {
            std::cerr << "pairpile: " << error << "\n";
            return 2;
        }
    }
    spdlog::debug("data folder {}, settings file {}, server {}", dataDir, configFile, settings.get("server"));

    if (demo) {
        DemoOptions options;
        options.dataDir = dataDir;
        // Never the working folder: a demo started from the source tree would litter it.
        options.screenshots = demoShots.empty() ? std::filesystem::path(dataDir) / "demo-screenshots"
                                                : std::filesystem::path(demoShots);
        options.settings = settings;
        // A window needs one of the two display variables to be set and --offscreen to be absent;
        // otherwise the same demo runs without one.
        options.window = !window.offscreen && (std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY"));
        std::printf("demo: screenshots go to %s\n", options.screenshots.string().c_str());
        return runDemo(options);
    }
    // Tests whether the option was given and not its value, so --soak 0 plays from seed 0.
    if (soak) {
        SoakOptions options;
        options.dataDir = dataDir;
        options.seed = *soak;
        options.levels = soakLevels;
        options.fromLevel = soakFrom;
        options.settings = settings;
        options.keepGoing = keepGoing;
        options.without = {soakWithout.begin(), soakWithout.end()};
        return runSoak(options, std::cout);
    }
    if (headless) {
        // A missing script is an error and not a silent wait on standard input, which has to be
        // asked for with "-".
        if (script.empty()) {
            std::cerr << "pairpile: --headless needs --script FILE (or - for standard input)\n";
            return 2;
        }
        // The values go in by position, so this order has to match DriverOptions.
        DriverOptions options{dataDir, script, scene, seed, settings};
        return runDriver(options, std::cin, std::cout, std::cerr);
    }
    window.dataDir = dataDir;
    window.settings = settings;
    window.scene = scene;
    // Multiplies before dividing, as 9 / 16 alone is 0 in integers. A width of 1280 gives 720 in
    // landscape, and 360 gives 640 in portrait.
    window.height = landscape ? window.width * 9 / 16 : window.width * 16 / 9;
    return runWindow(window);
}

} // namespace pairpile
