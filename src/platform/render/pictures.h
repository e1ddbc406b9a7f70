// Pictures: UI images by resource name ("flags/de", "UI/white_bg"), as RGBA pixels.
//
// A name resolves, in order, to: a picture registered by exact name (a file or a generator),
// then the longest registered folder prefix ("flags" → <dir>/<rest>.png), then
// <asset dir>/pictures/<name>.png (a folder's files are looked up in lower case too, so
// "flags/DE" finds de.png). Built in: "UI/white_bg", plain white, and the icons of
// platform/render/icons.h; the game adds its own.
//
// Names may come from outside (a country code from the server), so only letters, digits,
// '_', '-' and '.' are allowed between the slashes, and no segment may be "." or "..": a name
// can never reach outside its folder. Missing and refused names log one line each.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pp {

struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgba;   // straight alpha, rows from the top
};

class Pictures {
public:
    static Pictures& shared();        // the registry the renderer reads

    Pictures();
    void addFile(const std::string& name, std::string pngPath);
    // keepOnDisk: `make` draws the same pixels at every start of this build (they are kept in
    // the user's cache folder, ~/.cache/pairpile/pictures, and read back at the next start).
    // The built-in pictures are kept.
    void addGenerated(const std::string& name, std::function<Picture()> make, bool keepOnDisk = false);
    void addFolder(const std::string& prefix, std::string dir);

    // The PNG a name maps to, or none for a generated, refused or unmapped name.
    std::optional<std::string> pathOf(const std::string& name) const;
    // Whether load() would find a picture (a valid name with a generator or a file).
    bool exists(const std::string& name) const;
    // Decodes the picture; none (logged once per name) when it is missing or unreadable.
    std::optional<Picture> load(const std::string& name);
    // Whether the last load() of a name found it still on its way (the browser fetches some
    // files on first use): ask again on a later frame.
    bool coming(const std::string& name) const;

    static bool validName(const std::string& name);
    static std::optional<Picture> loadPng(const std::string& path);  // logs failures

private:
    void warnOnce(const std::string& name, const std::string& line);

    std::map<std::string, std::string> files_;
    std::map<std::string, std::function<Picture()>> generated_;
    std::map<std::string, std::string> folders_;
    std::string assetDir_;
    std::set<std::string> warned_;
    std::set<std::string> coming_;
    std::set<std::string> kept_;  // generated names kept on disk between starts
    mutable std::mutex lock_;
};

} // namespace pp
