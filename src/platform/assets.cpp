// The asset folder, looked up once.
#include "platform/assets.h"

#include <cstdlib>
#include <system_error>

namespace pp {

// Finds the asset folder, reading the environment override on every call but searching only once
// and keeping that result. A program at /usr/bin/x leads to /usr/share/pairpile/assets, accepted
// only if catalogue.json is there; otherwise the compiled-in path is used.
std::filesystem::path assetRoot() {
    if (const char* overridden = std::getenv("PAIRPILE_ASSETS"); overridden && *overridden) return overridden;
    static const std::filesystem::path found = [] {
        std::error_code ec;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (!ec) {
            const auto installed = exe.parent_path().parent_path() / "share" / "pairpile" / "assets";
            if (std::filesystem::is_regular_file(installed / "catalogue.json", ec)) return installed;
        }
        return std::filesystem::path(PAIRPILE_ASSET_DIR);
    }();
    return found;
}

} // namespace pp
