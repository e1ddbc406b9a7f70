// Settings keys, defaults and the TOML reader.
#include "app/settings.h"

#include <spdlog/spdlog.h>
#include <toml++/toml.h>

#include <cstdlib>

namespace pairpile {

// Keeps settings as text under a fixed list of keys and turns them into numbers or flags only when
// they are read. The constructor fills in the defaults; the file reader and the KEY=VALUE form
// both end in the same set function, which refuses keys outside this list. A later write replaces
// an earlier one, so the order in which a caller loads the file and applies assignments decides
// which wins. Reading does not fail: an unusable value gives the caller's fallback, false or an
// empty text.
const std::vector<SettingKey> kSettingKeys = {
    {"server", "http://127.0.0.1:8642/", "the game server's root address (level packs, ranking)"},
    {"cache_folder", "/pairpile-cache/", "folder of downloaded level packs, under the data folder"},
    {"support_mail", "support@pairpile.invalid", "address of the support mail"},
    {"ads_game_id", "pairpile-desktop-test", "the ads service's game identifier"},
    {"ads_test_mode", "true", "show test ads"},
    {"ads_ready_delay", "0.5", "seconds until a test ad is ready"},
    {"ads_length", "5", "seconds a test ad runs"},
    {"ads_result", "finished", "how a test ad ends: finished, skipped or failed"},
    {"geolocation", "", "the country lookup service's address; empty: the server's own /country"},
    {"ca_file", "", "PEM bundle of the authorities trusted for https:// servers instead of the system's; empty: the system's"},
    {"developer_panel", "false", "reach the developer panel: its menu button and Ctrl+Shift+D"},
    {"msaa", "auto", "multisampling: auto (4x, none where the renderer is software), or the samples (0, 2, 4, 8)"},
};

// An address given outright wins; otherwise "country" is appended to the server's root, with a
// slash added only if the root lacks one.
std::string countryLookupAddress(const Settings& settings) {
    if (const std::string& given = settings.get("geolocation"); !given.empty()) return given;
    const std::string& server = settings.get("server");
    return server + (server.ends_with('/') ? "" : "/") + "country";
}

// Returns -1 for auto, also when the value is refused.
int multisampling(const Settings& settings) {
    const std::string& value = settings.get("msaa");
    if (value == "auto") return -1;
    // The fallback of -1 lies outside the accepted range, so text such as "4x" ends in the error
    // below.
    const double samples = settings.number("msaa", -1.0);
    // The range is tested before the conversion to int, which would be undefined for a huge value.
    // "4.0" passes as 4, while "2.5" fails because its whole part differs.
    if (samples >= 0.0 && samples <= 16.0 && samples == double(int(samples))) return int(samples);
    spdlog::error("setting msaa: '{}' is not auto or a number of samples from 0 to 16; using auto", value);
    return -1;
}

// Reads kSettingKeys, which is itself built at start-up, so a Settings object should not be a
// global in another source file: it might be constructed first.
Settings::Settings() {
    for (const auto& k : kSettingKeys) values_[k.key] = k.defaultValue;
}

// Looks the key up rather than indexing the map, so a misspelt key is an error and not a new
// entry. The value is not checked here; a bad number is noticed only when it is read.
bool Settings::set(const std::string& key, const std::string& value, std::string& error) {
    auto it = values_.find(key);
    if (it == values_.end()) {
        error = "unknown setting '" + key + "' (see --help for the list)";
        return false;
    }
    it->second = value;
    return true;
}

bool Settings::set(const std::string& assignment, std::string& error) {
    // Splits at the first equals sign, so the value may contain more of them: "server=a=b" sets
    // server to "a=b". "server=" sets an empty value, but "=x" is refused for having no key.
    const auto eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        error = "--set takes KEY=VALUE, got '" + assignment + "'";
        return false;
    }
    return set(assignment.substr(0, eq), assignment.substr(eq + 1), error);
}

bool Settings::loadFile(const std::filesystem::path& file, std::string& error) {
    std::error_code ec;
    // A missing file is no error and leaves the values as they are. A path that cannot be examined
    // counts as missing too.
    if (!std::filesystem::exists(file, ec)) return true;
    toml::table table;
    try {
        table = toml::parse_file(file.string());
    } catch (const toml::parse_error& e) {
        error = file.string() + ": " + std::string(e.description());
        return false;
    }
    // Entries are applied as they are met, so a failure leaves the ones before it set.
    for (const auto& [key, node] : table) {
        std::string value;
        if (auto s = node.value<std::string>()) value = *s;
        else if (auto b = node.value<bool>()) value = *b ? "true" : "false";
        else if (auto i = node.value<std::int64_t>()) value = std::to_string(*i);
        else if (auto d = node.value<double>()) value = std::to_string(*d);
        else {
            // Arrays and nested tables end here, so the file has to be flat.
            error = file.string() + ": setting '" + std::string(key.str()) + "' is not a plain value";
            return false;
        }
        if (!set(std::string(key.str()), value, error)) {
            error = file.string() + ": " + error;
            return false;
        }
    }
    return true;
}

const std::string& Settings::get(const std::string& key) const {
    // The function returns a reference, so an unknown key needs an empty string that outlives the
    // call.
    static const std::string empty;
    auto it = values_.find(key);
    return it == values_.end() ? empty : it->second;
}

double Settings::number(const std::string& key, double fallback) const {
    const std::string& v = get(key);
    char* end = nullptr;
    const double d = std::strtod(v.c_str(), &end);
    // The whole text has to be a number: "5" gives 5, "5s" gives the fallback. Empty text needs
    // its own test, because strtod then stops at the terminator as if all had been read.
    return end && *end == '\0' && !v.empty() ? d : fallback;
}

bool Settings::flag(const std::string& key) const {
    const std::string& v = get(key);
    // The match is exact, so "True" and "ON" count as false.
    return v == "true" || v == "1" || v == "yes" || v == "on";
}

namespace {
std::filesystem::path xdg(const char* var, const char* fallback) {
    // A variable that is set but empty counts as unset. Without HOME the path becomes relative to
    // the current directory.
    if (const char* v = std::getenv(var); v && *v) return v;
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / fallback;
}
} // namespace

std::filesystem::path defaultDataDir() { return xdg("XDG_DATA_HOME", ".local/share") / "pairpile"; }
std::filesystem::path defaultConfigFile() { return xdg("XDG_CONFIG_HOME", ".config") / "pairpile" / "pairpile.toml"; }

} // namespace pairpile
