// The game in a browser page: the same session as the window, on the page's animation frame,
// with the profile and the download cache in the browser's storage.
#pragma once

namespace pp {
class Engine;
}

namespace pairpile {

// Starts the game once the stored profile is loaded; returns at once (the page runs it).
int runWebApp();
// From the game's start on: the page hidden pauses the level and stores the profile at once.
void watchPageLife(pp::Engine& engine);
// From the game's start on: a text field of the page under the name entry, for phones' keyboards.
void watchNameField(pp::Engine& engine);

} // namespace pairpile
