// Settings: the TOML file in the config folder, then --server and --set on the command line.
//
// Every key is listed in kSettingKeys with its default and meaning; `pairpile --help` prints
// them. An unknown key or a malformed file is reported in one line and the defaults stand.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace pairpile {

struct SettingKey {
    const char* key;
    const char* defaultValue;
    const char* meaning;
};

extern const std::vector<SettingKey> kSettingKeys;

class Settings {
public:
    Settings();                                    // every default
    // Reads a TOML file of `key = "value"` (numbers and booleans are taken as text too).
    // Returns false with `error` set when the file exists but cannot be used.
    bool loadFile(const std::filesystem::path& file, std::string& error);
    // KEY=VALUE from the command line. Returns false with `error` for an unknown key.
    bool set(const std::string& assignment, std::string& error);
    bool set(const std::string& key, const std::string& value, std::string& error);

    const std::string& get(const std::string& key) const;
    double number(const std::string& key, double fallback) const;
    bool flag(const std::string& key) const;        // "true", "1", "yes", "on"
    const std::map<std::string, std::string>& all() const { return values_; }

private:
    std::map<std::string, std::string> values_;
};

// Where the game asks for the player's country: the "geolocation" setting, or else the "server"'s own
// /country, so that a game pointed at a server needs nothing more.
std::string countryLookupAddress(const Settings& settings);

// The window's multisampling from the "msaa" setting: -1 for auto, else the samples.
int multisampling(const Settings& settings);

// $XDG_DATA_HOME/pairpile (or ~/.local/share/pairpile) and $XDG_CONFIG_HOME/pairpile/pairpile.toml.
std::filesystem::path defaultDataDir();
std::filesystem::path defaultConfigFile();

} // namespace pairpile
