// The game in a browser page: the same session as the window, on the page's animation frame,
// with the profile and the download cache in the browser's storage.
#pragma once

namespace pairpile {

// Starts the game once the stored profile is loaded; returns at once (the page runs it).
int runWebApp();

} // namespace pairpile
