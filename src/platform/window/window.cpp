// The SDL window with its GL context, and SdlInput: SDL events turned into Input calls.
#include "platform/window/window.h"

#include <SDL.h>
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <thread>

namespace pp {

// The state a Window shares with the input sources made from it: events set quit here and swap()
// advances lastSwap. SdlInput keeps a plain reference to it, so an input source must not be used
// once its Window is gone.
struct Window::Impl {
    SDL_Window* window = nullptr;
    SDL_GLContext context = nullptr;
    WindowConfig config;
    bool gles = false;
    bool quit = false;
    std::chrono::steady_clock::time_point lastSwap = std::chrono::steady_clock::now();

    // Also runs when open() gives up halfway, so the context and the window may each be null. The
    // context goes before the window it was made for, and the last call balances the
    // SDL_InitSubSystem in open().
    ~Impl() {
        if (context) SDL_GL_DeleteContext(context);
        if (window) SDL_DestroyWindow(window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

namespace {

// Sets SDL_VIDEODRIVER for the duration of SDL's video start only, so that a later windowed
// run in the same process is not forced offscreen too.
class DriverOverride {
public:
    explicit DriverOverride(bool offscreen) : active_(offscreen) {
        if (!active_) return;
        // Copied into a string because setenv may invalidate the pointer getenv returned. If the
        // variable was not set, previous_ stays empty, and the destructor then unsets it instead
        // of leaving an empty value behind.
        if (const char* old = std::getenv("SDL_VIDEODRIVER")) previous_ = old;
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    }
    ~DriverOverride() {
        if (!active_) return;
        if (previous_) setenv("SDL_VIDEODRIVER", previous_->c_str(), 1);
        else unsetenv("SDL_VIDEODRIVER");
    }
    DriverOverride(const DriverOverride&) = delete;
    DriverOverride& operator=(const DriverOverride&) = delete;

private:
    bool active_;
    std::optional<std::string> previous_;
};

// Must run before SDL_CreateWindow, because SDL applies these attributes when it makes the window
// and then the context. The reset clears what an earlier attempt asked for.
void askForContext(bool gles) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, gles ? SDL_GL_CONTEXT_PROFILE_ES : SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, gles ? 0 : 3);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // Everything is drawn into the renderer's own multisampled target, then copied here.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, 0);
}

// Reads the window's events into Input: mouse and first touch as the one pointer, keys by
// SDL key name, typed text, touches with phases, resize and quit.
class SdlInput final : public InputSource {
public:
    explicit SdlInput(Window::Impl& window) : window_(window) {}

    // The order matters: touches from the last poll age first, then new events change them, then
    // the list is copied out. A finger that lands, rests and lifts over three polls reads Began,
    // Stationary, Ended, and is gone in the fourth. One that lands and lifts within a single poll
    // reads only Ended.
    void poll(Input& input) override {
        ageTouches();
        SDL_Event e;
        while (SDL_PollEvent(&e)) handle(e, input);
        std::vector<Touch> list;
        for (const auto& [finger, touch] : touches_) list.push_back(touch);
        // The map is ordered by SDL's finger ids, so the list is sorted again by our own small
        // ids.
        std::sort(list.begin(), list.end(), [](const Touch& a, const Touch& b) { return a.id < b.id; });
        input.setTouches(std::move(list));
    }

private:
    Vec2 drawable() const {
        int w = 0, h = 0;
        SDL_GL_GetDrawableSize(window_.window, &w, &h);
        return {float(w), float(h)};
    }

    // Window points (top-left origin) to drawable pixels (bottom-left origin).
    Vec2 fromMouse(int x, int y) const {
        int ww = 0, wh = 0;
        SDL_GetWindowSize(window_.window, &ww, &wh);
        const Vec2 px = drawable();
        // With a window 720 points wide and a drawable of 1440 pixels the scale is 2, so x = 100
        // becomes 200. For y, 100 points down in a drawable 2560 pixels high becomes 2560 - 200 =
        // 2360. A window of size zero falls back to a scale of 1 rather than dividing by zero.
        const float sx = ww > 0 ? px.x / float(ww) : 1.0f;
        const float sy = wh > 0 ? px.y / float(wh) : 1.0f;
        return {float(x) * sx, px.y - float(y) * sy};
    }

    // Touch coordinates are fractions of the window, top-left origin.
    Vec2 fromTouch(float x, float y) const {
        const Vec2 px = drawable();
        // A touch a quarter of the way down a drawable 2560 pixels high lands at y = 0.75 * 2560 =
        // 1920.
        return {x * px.x, (1.0f - y) * px.y};
    }

    // Drops touches already reported as Ended and sets the others to Stationary, which holds
    // unless an event in this poll says otherwise.
    void ageTouches() {
        for (auto it = touches_.begin(); it != touches_.end();) {
            if (it->second.phase == TouchPhase::Ended) {
                it = touches_.erase(it);
                continue;
            }
            it->second.phase = TouchPhase::Stationary;
            ++it;
        }
    }

    // Returns the lowest id no tracked touch has: with 0 and 2 taken it gives 1. A touch that
    // ended in this poll still holds its id until the next one, so a list never shows the same id
    // twice.
    int freeTouchId() const {
        for (int id = 0;; ++id) {
            bool used = false;
            for (const auto& [finger, touch] : touches_) used = used || touch.id == id;
            if (!used) return id;
        }
    }

    void handle(const SDL_Event& e, Input& input) {
        switch (e.type) {
        case SDL_QUIT:
            window_.quit = true;
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) window_.quit = true;
            // A resize needs nothing here: drawableSize() asks SDL each frame.
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            input.pressPointer(fromMouse(e.button.x, e.button.y));
            break;
        case SDL_MOUSEMOTION:
            // While a finger drives the pointer, mouse motion is ignored so that the pointer does
            // not jump between the two.
            if (e.motion.which == SDL_TOUCH_MOUSEID || pointerFinger_) break;
            input.movePointer(fromMouse(e.motion.x, e.motion.y));
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) break;
            // Moves first, so that the release happens where the button came up, even if no motion
            // event reported that point.
            input.movePointer(fromMouse(e.button.x, e.button.y));
            input.releasePointer();
            break;
        case SDL_MOUSEWHEEL: {
            // A flipped wheel reports its values with the opposite sign, so they are negated to
            // give one direction for both settings.
            const float y = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -float(e.wheel.y) : float(e.wheel.y);
            input.turnWheel(y);
            break;
        }
        case SDL_FINGERDOWN: {
            const Vec2 at = fromTouch(e.tfinger.x, e.tfinger.y);
            const int id = freeTouchId();  // before the map gains this finger's slot
            touches_[e.tfinger.fingerId] = Touch{id, at, TouchPhase::Began};
            // Only one finger at a time drives the pointer. When it lifts, fingers already down do
            // not take over; the next one to land does.
            if (!pointerFinger_) {
                pointerFinger_ = e.tfinger.fingerId;
                input.pressPointer(at);
            }
            break;
        }
        case SDL_FINGERMOTION: {
            const Vec2 at = fromTouch(e.tfinger.x, e.tfinger.y);
            if (auto it = touches_.find(e.tfinger.fingerId); it != touches_.end()) {
                it->second.position = at;
                // A touch that lands and moves within one poll stays Began, otherwise its start
                // would never be reported.
                if (it->second.phase != TouchPhase::Began) it->second.phase = TouchPhase::Moved;
            }
            if (pointerFinger_ == e.tfinger.fingerId) input.movePointer(at);
            break;
        }
        case SDL_FINGERUP: {
            const Vec2 at = fromTouch(e.tfinger.x, e.tfinger.y);
            if (auto it = touches_.find(e.tfinger.fingerId); it != touches_.end()) {
                it->second.position = at;
                // The entry stays in the map so that this poll's list can report the end;
                // ageTouches() erases it in the next poll.
                it->second.phase = TouchPhase::Ended;
            }
            if (pointerFinger_ == e.tfinger.fingerId) {
                pointerFinger_.reset();
                input.movePointer(at);
                input.releasePointer();
            }
            break;
        }
        case SDL_KEYDOWN:
            // Auto-repeat of a held key is dropped, so one physical press gives one pressKey.
            if (e.key.repeat) break;
            // SDL returns an empty string for a key without a name, and such keys are skipped.
            if (const char* name = SDL_GetKeyName(e.key.keysym.sym); name && *name) input.pressKey(name);
            break;
        case SDL_KEYUP:
            if (const char* name = SDL_GetKeyName(e.key.keysym.sym); name && *name) input.releaseKey(name);
            break;
        case SDL_TEXTINPUT:
            input.typeText(e.text.text);
            break;
        default:
            break;
        }
    }

    Window::Impl& window_;
    // Kept between polls, since SDL sends no events for a finger that rests.
    std::map<SDL_FingerID, Touch> touches_;
    // The finger that drives the pointer; empty when none does, and then it compares unequal to
    // every finger id.
    std::optional<SDL_FingerID> pointerFinger_;
};

} // namespace

std::unique_ptr<Window> Window::open(const WindowConfig& config) {
    // Touches arrive as finger events only; SDL's synthesized mouse copies would double them.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    {
        // SDL reads the variable while video starts, so the override needs to live only as long as
        // this block.
        const DriverOverride driver(config.offscreen);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
            spdlog::error("cannot start SDL video ({}): {}", config.offscreen ? "offscreen" : "windowed", SDL_GetError());
            return nullptr;
        }
    }
    // Made only after SDL's video has started, so that each later failure can just return and
    // leave the clean-up to the destructor.
    auto impl = std::make_unique<Impl>();
    impl->config = config;
    const char* driverName = SDL_GetCurrentVideoDriver();
    if (config.offscreen && (!driverName || std::string(driverName) != "offscreen"))
        spdlog::warn("asked for the offscreen video driver but SDL runs '{}'", driverName ? driverName : "none");

    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    if (config.resizable) flags |= SDL_WINDOW_RESIZABLE;
    // Tries the preferred kind of context, then the other: with gles off, 3.3 core and then ES
    // 3.0. The window is made anew for each attempt, as it is created for the attributes set
    // before it.
    for (const bool gles : {config.gles, !config.gles}) {
        askForContext(gles);
        impl->window = SDL_CreateWindow(config.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                        config.width, config.height, flags);
        if (!impl->window) continue;
        impl->context = SDL_GL_CreateContext(impl->window);
        if (impl->context) {
            impl->gles = gles;
            break;
        }
        SDL_DestroyWindow(impl->window);
        // Cleared so that the destructor does not destroy the same window again if no attempt
        // succeeds.
        impl->window = nullptr;
    }
    if (!impl->context) {
        spdlog::error("cannot make an OpenGL 3.3 or ES 3.0 context: {}", SDL_GetError());
        return nullptr;
    }
    SDL_GL_MakeCurrent(impl->window, impl->context);
    if (SDL_GL_SetSwapInterval(config.vsync ? 1 : 0) != 0 && config.vsync)
        spdlog::debug("vsync unavailable ({}); the frame cap alone paces frames", SDL_GetError());
    spdlog::info("window {}x{} on '{}' ({})", config.width, config.height, driverName ? driverName : "?",
                 impl->gles ? "OpenGL ES 3.0" : "OpenGL 3.3 core");
    // The constructor is private, so make_unique cannot call it.
    return std::unique_ptr<Window>(new Window(std::move(impl)));
}

Window::Window(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because unique_ptr needs the complete Impl to delete it.
Window::~Window() = default;

Vec2 Window::drawableSize() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(impl_->window, &w, &h);
    return {float(w), float(h)};
}

Vec2 Window::windowSize() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(impl_->window, &w, &h);
    return {float(w), float(h)};
}

int Window::samples() const { return impl_->config.samples; }
bool Window::offscreen() const { return impl_->config.offscreen; }
bool Window::isGles() const { return impl_->gles; }

void Window::swap() {
    SDL_GL_SwapWindow(impl_->window);
    const int cap = impl_->config.frameCap;
    if (cap <= 0) return;
    using clock = std::chrono::steady_clock;
    // With a cap of 60 the next frame is due about 16.7 ms after the last. An early frame sleeps
    // and records the due time, not the wake-up time, so oversleeping does not add up. A frame
    // that took 30 ms records its own time, and the next is due at about 46.7 ms.
    const auto due = impl_->lastSwap + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(1.0 / cap));
    const auto now = clock::now();
    if (now < due) std::this_thread::sleep_until(due);
    // A long frame does not earn the next ones a burst of catch-up frames.
    impl_->lastSwap = std::max(due, now);
}

void Window::finishDrawing() { glFinish(); }

// SDL has one event queue for the process, so two sources polled side by side would each see only
// part of the events.
std::unique_ptr<InputSource> Window::makeInput() { return std::make_unique<SdlInput>(*impl_); }

bool Window::quitRequested() const { return impl_->quit; }
void Window::requestQuit() { impl_->quit = true; }

bool Window::alert(const std::string& title, const std::string& text)
{
    // The null parent lets the box appear without a window of ours.
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(), nullptr) == 0;
}

} // namespace pp
