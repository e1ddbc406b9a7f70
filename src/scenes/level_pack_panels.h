// The game scene's level-pack panels: the download panel with its progress bar, the error
// panel with try-again and inform-support, the alert panel, and the panel that says the last
// level there is has been reached; and the components that run
// them and the new-pack panel. game_hud.cpp lays the panels out, game_scene.cpp adds the
// components.
#pragma once

namespace pp {
class Button;
class Object;
class Scene;
class Slider;
class Text;
} // namespace pp

namespace pairpile {

struct GameHud;
class LoadLevelAssetByUrl;
class Player;
class SaveCurrentLevel;

struct LevelPackPanels {
    pp::Object* LoadNewLevels = nullptr;      // also GameControls' PanelNewLevelPack
    pp::Slider* slider = nullptr;
    pp::Text* progressBarText = nullptr;
    pp::Button* DownloadAssetBtn = nullptr;
    pp::Button* menu = nullptr;               // goMainMenu, for a player who cannot download now

    pp::Object* ErroPanel = nullptr;
    pp::Button* TryAgainBtn = nullptr;
    pp::Button* InformSupportBtn = nullptr;
    pp::Text* errorNote = nullptr;
    pp::Button* errorMenu = nullptr;          // goMainMenu

    pp::Object* AlertPanel = nullptr;
    pp::Button* closeAlert = nullptr;

    pp::Object* EndOfLevelsPanel = nullptr;
    pp::Button* endMenu = nullptr;            // goMainMenu: nothing more to play here for now
};

// Lays the panels out under `canvas`, hidden, the error panel over the download panel;
// fills hud.levelPacks, hud.PanelNewLevelPack and hud.newLevelPackMenu.
void buildLevelPackPanels(pp::Scene& s, pp::Object& canvas, GameHud& hud);

// Adds SupportMail and LoadLevelAssetByUrl to the controller with the panels' fields set, and
// NewPacks with its OK button to the new-pack panel.
LoadLevelAssetByUrl& addLevelPackComponents(pp::Object& controller, const GameHud& hud, Player& player,
                                            SaveCurrentLevel& save);

} // namespace pairpile
