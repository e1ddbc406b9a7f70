// The test ad's placeholder: a dark full-screen backdrop, a "TEST AD" badge, a close button,
// a video frame with a play mark, the placement's name and kind, and the countdown with its
// progress bar. Laid out on the 720 × 1280 reference canvas around the screen's centre, so it
// fits portrait and landscape windows alike.
#include "platform/ads/test_ad_overlay.h"

#include "platform/ads.h"
#include "platform/engine/scene.h"
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace pp {

namespace {

// Above any canvas a game makes.
constexpr int kSortingOrder = 30000;

// Colours are red, green, blue and alpha in 0..1. The backdrop's 0.96 lets a trace of the game
// through, while kFaint's 0.16 only tints what lies behind it.
const Vec4 kBackdrop{0.06f, 0.07f, 0.13f, 0.96f};
const Vec4 kBadge{1.0f, 0.78f, 0.18f, 1.0f};
const Vec4 kBadgeInk{0.16f, 0.11f, 0.02f, 1.0f};
const Vec4 kVideo{0.22f, 0.36f, 0.86f, 1.0f};
const Vec4 kWhite{1.0f, 1.0f, 1.0f, 1.0f};
const Vec4 kSoft{0.74f, 0.78f, 0.92f, 1.0f};
const Vec4 kFaint{1.0f, 1.0f, 1.0f, 0.16f};

constexpr Vec2 kCentre{0.5f, 0.5f};
// Anchors are fractions of the parent with y going up, so the top edge is 1 and widgets hung from
// it have negative y offsets.
constexpr Vec2 kTopLeft{0.0f, 1.0f};
constexpr Vec2 kTopRight{1.0f, 1.0f};

// Creates a named object under `parent` and gives it an Image. The returned reference lets the
// caller set what the parameters leave out, such as stretching, shadow or fill.
Image& image(Scene& s, const std::string& name, Object* parent, Vec2 anchor, Vec2 position, Vec2 size,
             Vec4 colour, float radius) {
    Object& o = s.create(name, parent);
    auto& i = o.add<Image>();
    i.place(anchor, position, size);
    i.color = colour;
    i.cornerRadius = radius;
    return i;
}

Text& text(Scene& s, const std::string& name, Object* parent, const std::string& content, float fontSize,
           Vec4 colour, Vec2 anchor, Vec2 position, Vec2 size, bool bold = true) {
    Object& o = s.create(name, parent);
    auto& t = o.add<Text>(content);
    t.place(anchor, position, size);
    t.fontSize = fontSize;
    t.color = colour;
    t.bold = bold;
    return t;
}

// A tinted picture centred on its parent, so it follows the shape it is drawn on.
Image& icon(Scene& s, const std::string& name, Object* parent, const std::string& picture, float size, Vec4 colour) {
    Image& i = image(s, name, parent, kCentre, Vec2(0.0f), Vec2(size), colour, 0.0f);
    i.picture = picture;
    return i;
}

// Rounds up, so the count shows 1 until time has run out: 4.2 gives 5 and 0.3 gives 1. The small
// subtraction keeps 3.0000001 from showing as 4, and negative time gives 0.
int wholeSeconds(double seconds) { return std::max(0, static_cast<int>(std::ceil(seconds - 1e-6))); }

} // namespace

// Hangs every widget under one root, so destroying that root is enough to remove the ad. The
// widgets that change later are kept in the Ref members. The countdown and skip texts start empty
// and the close button starts visible, so the owner must call update() right after construction to
// get a correct first frame.
TestAdOverlay::TestAdOverlay(Scene& scene, const std::string& placement, bool rewarded, std::function<void()> onClose)
    : rewarded_(rewarded) {
    Object& root = scene.create(TestAds::kOverlay);
    root_ = &root;
    root.add<Canvas>().sortingOrder = kSortingOrder;

    // The backdrop takes every press, so nothing under the ad is touched.
    Image& backdrop = image(scene, "TestAdBackdrop", &root, kCentre, Vec2(0.0f), Vec2(0.0f), kBackdrop, 0.0f);
    backdrop.stretch();
    backdrop.raycastTarget = true;

    // A corner radius of half the height, 28 of 56, makes a pill. The same rule turns the 84-wide
    // close button and the 140-wide play mark into circles.
    Image& badge = image(scene, "TestAdBadge", &root, kTopLeft, Vec2(128.0f, -64.0f), Vec2(184.0f, 56.0f), kBadge, 28.0f);
    text(scene, "TestAdBadgeText", &badge.object(), "TEST AD", 28.0f, kBadgeInk, kCentre, Vec2(0.0f), Vec2(184.0f, 56.0f));

    Image& closeShape = image(scene, TestAds::kCloseButton, &root, kTopRight, Vec2(-68.0f, -64.0f), Vec2(84.0f), kFaint, 42.0f);
    auto& close = closeShape.object().add<Button>();
    // The button gets the same rectangle as the image on its object, so what can be pressed
    // matches what is drawn.
    close.place(kTopRight, Vec2(-68.0f, -64.0f), Vec2(84.0f));
    close.addListener(std::move(onClose));
    icon(scene, "TestAdCloseIcon", &closeShape.object(), "UI/close", 34.0f, kWhite);
    close_ = &closeShape.object();
    skipIn_ = &text(scene, "TestAdSkipIn", &root, "", 28.0f, kSoft, kTopRight, Vec2(-120.0f, -64.0f), Vec2(220.0f, 56.0f));

    // The "video": a frame with a play mark.
    Image& video = image(scene, "TestAdVideo", &root, kCentre, Vec2(0.0f, 150.0f), Vec2(600.0f, 338.0f), kVideo, 30.0f);
    video.shadow = true;
    Image& play = image(scene, "TestAdPlay", &video.object(), kCentre, Vec2(0.0f), Vec2(140.0f), kWhite, 70.0f);
    icon(scene, "TestAdPlayIcon", &play.object(), "UI/play", 64.0f, kVideo);

    text(scene, TestAds::kPlacementText, &root, placement, 46.0f, kWhite, kCentre, Vec2(0.0f, -72.0f), Vec2(640.0f, 60.0f));
    text(scene, "TestAdKind", &root, rewarded ? "Rewarded video \u00b7 test mode" : "Interstitial \u00b7 test mode", 28.0f,
         kSoft, kCentre, Vec2(0.0f, -124.0f), Vec2(640.0f, 40.0f), false);

    countdown_ = &text(scene, TestAds::kCountdownText, &root, "", 34.0f, kWhite, kCentre, Vec2(0.0f, -206.0f),
                       Vec2(560.0f, 48.0f));
    Image& track = image(scene, "TestAdProgress", &root, kCentre, Vec2(0.0f, -254.0f), Vec2(520.0f, 14.0f), kFaint, 7.0f);
    Image& fill = image(scene, "TestAdProgressFill", &track.object(), kCentre, Vec2(0.0f), Vec2(0.0f), kBadge, 7.0f);
    // The fill is a child of the track and stretches over it, so progress is shown through
    // fillAmount alone and the size never changes.
    fill.stretch();
    fill.fillAmount = 0.0f;
    progress_ = &fill;
    text(scene, "TestAdNote", &root,
         rewarded ? "Watch to the end to earn the reward" : "The game goes on after the ad", 24.0f, kSoft, kCentre,
         Vec2(0.0f, -300.0f), Vec2(640.0f, 36.0f), false);
}

TestAdOverlay::~TestAdOverlay() {
    Object* root = root_.get();
    // The root may already be gone or on its way out, for instance with its scene, and must not be
    // destroyed twice.
    if (!root || root->destroyPending()) return;
    root->setActive(false);  // gone from this frame's drawing already
    if (Scene* scene = root->scene()) scene->destroy(*root);
}

// False once the root is gone, belongs to another scene or has been switched off. The service
// takes false as the signal to build the placeholder again.
bool TestAdOverlay::shownIn(const Scene* scene) const {
    const Object* root = root_.get();
    return root && scene && root->scene() == scene && root->activeSelf();
}

// Sets the widgets from times in seconds and keeps no clock of its own. Each widget is checked
// before use, because it can vanish while this object lives on.
void TestAdOverlay::update(double remaining, double length, double skipIn) {
    const int seconds = wholeSeconds(remaining);
    if (Text* t = countdown_.get())
        t->text = (rewarded_ ? "Reward in " : "Ad ends in ") + std::to_string(seconds) + " s";
    // The bar shows the part already played: with 12 of 30 seconds remaining it is 0.6 full. A
    // zero length would divide by zero, so it counts as complete.
    if (Image* bar = progress_.get())
        bar->fillAmount = length > 0.0 ? static_cast<float>(std::clamp(1.0 - remaining / length, 0.0, 1.0)) : 1.0f;
    // A rewarded ad can be closed from the start, while an interstitial waits until skipIn reaches
    // zero. The close button and the "Skip in" text swap on this flag, so one of them shows at a
    // time.
    const bool canClose = rewarded_ || skipIn <= 0.0;
    if (Object* close = close_.get(); close && close->activeSelf() != canClose) close->setActive(canClose);
    if (Text* t = skipIn_.get()) {
        t->object().setActive(!canClose);
        t->text = canClose ? "" : "Skip in " + std::to_string(wholeSeconds(skipIn));
    }
}

} // namespace pp
