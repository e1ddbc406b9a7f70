// The main menu scene (0), laid out as an editor would: the camera, the widgets
// (scenes/menu_layout.cpp), the counters with their flights, and the objects that carry the
// menu's components, with the editor fields and the control bindings set.
#include "scenes/scenes.h"

#include "content/game_content.h"
#include "level/support_mail.h"
#include "platform/audio.h"
#include "platform/engine/engine.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "profile/player.h"
#include "ranking/network.h"
#include "ranking/ui_ranking.h"
#include "rewards/chests.h"
#include "rewards/coins_manager.h"
#include "rewards/free_coin.h"
#include "rewards/reward_chests.h"
#include "rewards/store_coin.h"
#include "rewards/ui_main_display_values.h"
#include "scenes/canvas_flight.h"
#include "scenes/menu_layout.h"
#include "settings/click_sound.h"
#include "settings/developer_access.h"
#include "settings/load_scene.h"
#include "settings/name_content.h"
#include "settings/panel_keys.h"
#include "settings/developer_panel.h"
#include "settings/ui_settings.h"

#include <functional>
#include <map>
#include <string>

namespace pairpile {

namespace {

constexpr int kMenuFlyers = 56;      // both chests' claims at once (26 coins each), or 20 stars
const FlightSettings kMenuFlight{0.55f, 1.0f, pp::Ease::InOutCubic, 40.0f};  // spread in canvas pixels

// A point in canvas space at a widget, for flights to start or end on.
pp::Object& pointAt(pp::Scene& s, const char* name, pp::Widget* widget, pp::Object* parent = nullptr) {
    pp::Object& o = s.create(name, parent);
    o.add<CanvasPoint>().widget = widget;
    return o;
}

// A root with a canvas drawn over the menu's, holding the idle and flying objects of a counter.
pp::Object& flightLayer(pp::Scene& s, const char* name) {
    pp::Object& o = s.create(name);
    o.add<pp::Canvas>().sortingOrder = 5;
    return o;
}

void showsOnly(pp::Object* shown, pp::Object* hidden) {
    if (hidden) hidden->setActive(false);
    if (shown) shown->setActive(true);
}

} // namespace

void buildMenuScene(pp::Scene& s) {
    addGameContent(s.engine());
    pp::Object& camera = s.create("Main Camera");
    camera.setTag("MainCamera");
    camera.add<pp::Camera>().background = pp::Vec4(0.49f, 0.77f, 0.96f, 1.0f);

    // The profile comes first: it gives an empty profile its start before anyone reads it.
    pp::Object& controller = s.create("MenuController");
    auto& player = controller.add<Player>();
    auto& scenes = controller.add<LoadScene>();
    auto& common = controller.add<SupportMail>();

    MainMenu m = buildMainMenu(s);

    pp::Object& targetCoins = pointAt(s, "targetCoins", m.coinIcon, &m.coinIcon->object());
    pp::Object& targetStars = pointAt(s, "targetStars", m.starIcon, &m.starIcon->object());
    pp::Object& starStart = pointAt(s, "Star_Start_Position", m.play, &m.play->object());
    // A chest panel's parts; the coins manager, made below, joins them there.
    const auto chestParts = [&](const MainMenu::Chest& c) {
        ChestPanel::Parts parts;
        parts.openingSound = &c.panel->add<pp::AudioSource>("chest");
        parts.coinStart = &pointAt(s, "Coin_Star_position", c.coinIcon, &c.coinIcon->object());
        parts.claim = c.Claim;
        parts.boosterText = c.boosterText;
        parts.coinText = c.TextCoin;
        parts.player = &player;
        return parts;
    };
    ChestPanel::Parts levelChest = chestParts(m.RewardLevel);
    ChestPanel::Parts starChest = chestParts(m.RewardStar);

    // The free-coin buttons start their flights from their own place.
    m.FreeCoin->object().add<CanvasPoint>().widget = m.FreeCoin;
    m.FreeCoin->object().add<FreeCoin>();
    m.RewardCoin->object().add<CanvasPoint>().widget = m.RewardCoin;
    m.RewardCoin->object().add<RewardCoin>();

    // The counters read their targets when they start, so they come after the points.
    pp::Object& coinLayer = flightLayer(s, "CoinsManager");
    auto& coins = coinLayer.add<CoinsManager>();
    coins.animatedCoinTemplate = menuFlyerTemplate(s, false);
    coins.animatedStarTemplate = menuFlyerTemplate(s, true);
    coins.targetCoins = &targetCoins;
    coins.targetStars = &targetStars;
    coins.coinUIText = m.TextCoins;
    coins.starUIText = m.TextStarChest;
    coins.SliderStar = m.SliderStar;
    coins.maxCoins = kMenuFlyers;
    coins.flight = kMenuFlight;
    pp::Object& storeLayer = flightLayer(s, "StoreCoin");
    auto& store = storeLayer.add<StoreCoin>();
    store.animatedCoinTemplate = menuFlyerTemplate(s, false);
    store.targetCoins = &targetCoins;
    store.coinUIText = m.TextCoins;
    store.maxCoins = 20;
    store.flight = kMenuFlight;
    levelChest.coins = starChest.coins = &coins;
    m.RewardLevel.panel->add<ChestPanel>(Chest::level(), levelChest);
    m.RewardStar.panel->add<ChestPanel>(Chest::star(), starChest);

    // Network and the display start after the counters, in this order.
    pp::Object& network = s.create("Network");
    auto& server = network.add<Network>();
    server.rankingNote = m.RankingNote;
    auto& ranking = s.create("UIRanking").add<UIRanking>(server, player, UIRanking::Widgets{
        .btnRanking = m.btnRanking,
        .rankingPanel = m.rankingPanel,
        .noInternetPanel = m.noInternetPanel,
        .rankingNote = m.RankingNote,
        .LeaderBoardContent = m.LeaderBoardContent,
        .btnGlobal = m.btnGlobal,
        .btnLocal = m.btnLocal,
        .Loader = m.Loader,
        .ItemTemplate = rankingRowTemplate(s),
        .Up_pointer = rankingMarkerTemplate(s),
    });
    pp::Object& display = s.create("UIMainDisplayValues");
    display.add<UIMainDisplayValues>(player, server, coins, UIMainDisplayValues::Widgets{
        .TextCoins = m.TextCoins,
        .TextLevelChest = m.TextLevelChest,
        .TextStarChest = m.TextStarChest,
        .SliderLevel = m.SliderLevel,
        .SliderStar = m.SliderStar,
        .TextLevel = m.TextLevel,
        .NoteFreeCoin = m.NoteFreeCoin,
        .RankingNote = m.RankingNote,
        .LevelProgress = m.LevelProgress,
        .Star_Start_Position = &starStart,
        .RewardLevel = m.RewardLevel.panel,
        .RewardStar = m.RewardStar.panel,
    });

    // Settings and the name entry.
    auto& settings = m.PanelSettings->add<UISettings>();
    settings.VibrateEnable = m.VibrateEnable;
    settings.VibrateTurnOff = m.VibrateTurnOff;
    settings.VolumeUp = m.VolumeUp;
    settings.VolumeMute = m.VolumeMute;
    settings.Message = m.Message;
    settings.NameContent = m.NameContent;
    auto& name = m.NameContent->add<NameContent>();
    name.InputText = m.InputText;
    name.Placeholder = m.Placeholder;
    name.Confirm = m.Confirm;

    // The developer panel.
    auto& developer = m.developerPanel->add<DeveloperPanel>();
    developer.textLevel = m.textLevel;
    developer.textPosition = m.textPosition;
    developer.rankingNote = m.RankingNote;
    auto& access = display.add<DeveloperAccess>();
    access.panel = m.developerPanel;
    access.button = &m.BtnDeveloper->object();

    // The controls, bound as the editor binds them. The ranking board binds its own button
    // when it starts; its close control forgets the lists, so the next opening shows fresh ones.
    m.play->addListener([&scenes] { scenes.LoadSceneByNum(kGameScene); });
    pp::Object* panelSettings = m.PanelSettings;
    pp::Object* nameContent = m.NameContent;
    pp::Text* nameCaption = m.nameCaption;
    m.BtnSettings->addListener([panelSettings, nameCaption] {
        const auto stored = Player{}.name();
        nameCaption->text = stored ? *stored : "SET YOUR NAME";
        panelSettings->setActive(true);
    });
    m.closeSettings->addListener([panelSettings] { panelSettings->setActive(false); });
    m.VolumeUp->addListener([&settings] { settings.onClickVolume(); });
    m.VolumeMute->addListener([&settings] { settings.onClickVolume(); });
    m.VibrateEnable->addListener([&settings] { settings.onClickVibrate(); });
    m.VibrateTurnOff->addListener([&settings] { settings.onClickVibrate(); });
    m.checkName->addListener([&settings] { settings.checkName(); });
    m.Message->addListener([&common] { common.sendMail("Level: " + std::to_string(Player{}.level()), "Pair Pile support"); });
    m.Confirm->addListener([&name] { name.RegName(); });
    m.Confirm->addListener([nameContent, panelSettings, nameCaption] {
        const auto stored = Player{}.name();
        if (!stored) return;  // nothing typed: the entry stays up
        nameCaption->text = *stored;
        showsOnly(panelSettings, nameContent);
    });
    m.closeName->addListener([nameContent, panelSettings] { showsOnly(panelSettings, nameContent); });
    m.btnGlobal->addListener([&ranking] { ranking.getGlobalRanking(); });
    m.btnLocal->addListener([&ranking] { ranking.getLocalRanking(); });
    pp::Object* rankingPanel = m.rankingPanel;
    m.closeRanking->addListener([&ranking, rankingPanel] {
        ranking.clearValues();
        rankingPanel->setActive(false);
    });
    pp::Object* offline = m.noInternetPanel;
    for (pp::Button* close : {m.closeNoInternet, m.okNoInternet})
        close->addListener([offline] { offline->setActive(false); });

    pp::Object* devPanel = m.developerPanel;
    m.BtnDeveloper->addListener([devPanel] { devPanel->setActive(true); });
    // Closing reloads the menu, so it shows what the operations changed.
    m.closeDeveloper->addListener([devPanel, &scenes] {
        devPanel->setActive(false);
        scenes.LoadSceneByNum(kMenuScene);
    });
    const std::map<std::string, std::function<void()>> operations = {
        {"addLevel", [&developer] { developer.addLevel(); }},
        {"removeLevel", [&developer] { developer.removeLevel(); }},
        {"addCoin", [&developer] { developer.addCoin(); }},
        {"removeCoin", [&developer] { developer.removeCoin(); }},
        {"addStar", [&developer] { developer.addStar(); }},
        {"removeStar", [&developer] { developer.removeStar(); }},
        {"getFreeCoin", [&developer] { developer.getFreeCoin(); }},
        {"onClickRanking", [&developer] { developer.onClickRanking(); }},
        {"removedSavedLevels", [&developer] { developer.removedSavedLevels(); }},
        {"showSavedLevels", [&developer] { developer.showSavedLevels(); }},
    };
    for (const auto& [name, operation] : operations)
        m.developerPanel->findDescendant(name)->get<pp::Button>()->addListener(operation);
    // DELETE ALL wipes the profile only once confirmed.
    pp::Object* confirmDelete = m.ConfirmDeleteAll;
    m.developerPanel->findDescendant("removeValues")->get<pp::Button>()->addListener([confirmDelete] {
        confirmDelete->setActive(true);
    });
    m.cancelDeleteAll->addListener([confirmDelete] { confirmDelete->setActive(false); });
    m.confirmDeleteAll->addListener([&developer, confirmDelete] {
        developer.removeValues();
        confirmDelete->setActive(false);
    });

    // The keyboard: Esc closes the panel on top, Return presses its main button.
    auto& keys = controller.add<PanelKeys>();
    keys.panels = {
        {m.RewardLevel.panel, m.RewardLevel.Claim, m.RewardLevel.Claim},
        {m.RewardStar.panel, m.RewardStar.Claim, m.RewardStar.Claim},
        {m.PanelSettings, m.closeSettings, nullptr},
        {m.NameContent, m.closeName, nullptr},  // the entry presses its own OK on Return
        {m.rankingPanel, m.closeRanking, nullptr},
        {m.noInternetPanel, m.closeNoInternet, m.okNoInternet},
        {m.developerPanel, m.closeDeveloper, nullptr},
        {m.ConfirmDeleteAll, m.cancelDeleteAll, nullptr},
    };

    clickOnEveryButton(s);
}

} // namespace pairpile
