// Files that the browser build leaves out of its first download (the flags, the names' fallback
// font) and fetches from the page's server the first time something asks for them.
//
// The browser build ships each such file empty, at the path where the desktop finds it; the
// first ask starts one fetch of its address (relative to the page), and the file is written in
// place when it arrives. On the desktop every file is simply there or not.
#pragma once

#include <string>

namespace pp::on_demand {

enum class State { Ready, Coming, Missing };

// Whether `path` can be read now; a file shipped empty is asked for from `url` (once) and is
// Coming until it has arrived, Missing when it could not be had.
State file(const std::string& path, const std::string& url);
// Counts the files that have arrived, so that what was drawn without them can be drawn again.
int arrivals();

} // namespace pp::on_demand
