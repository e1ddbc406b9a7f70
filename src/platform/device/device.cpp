// Device services: random draws, the scripted device and the machine's own.
#include "platform/device.h"

#include <spdlog/spdlog.h>

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#else
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <optional>
#include <sstream>

namespace pp {

// Draws random numbers from one shared generator, runs the scripted clock, and builds the
// machine's device, which keeps its identifier on disk. The identifier is resolved on the first
// request: the id file wins, then the copy, then a fresh id, and the result stays in memory for
// later calls. Both files go through the same read check and the same write-then-rename step.
// Reachability and URL opening have separate browser and native branches.
int Device::randomInt(int lo, int hiInclusive) {
    if (hiInclusive <= lo) return lo;
    return std::uniform_int_distribution<int>(lo, hiInclusive)(random_);
}

float Device::randomFloat(float lo, float hi) {
    // An empty or reversed range gives lo without drawing, so the generator does not advance.
    // Otherwise the range is half open: 0 and 1 give values from 0 up to, but not including, 1.
    if (hi <= lo) return lo;
    return std::uniform_real_distribution<float>(lo, hi)(random_);
}

Clock::time_point ScriptedDevice::now() { return clock_ ? *clock_ : Clock::now(); }

void ScriptedDevice::setClockMs(double ms) {
    // Fractions survive down to the clock's tick: 1500.5 becomes 1.5005 seconds after the epoch.
    clock_ = Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms)));
}

void ScriptedDevice::advanceMs(double ms) {
    // Going through now() means an unset clock starts from the real time; from then on it stands
    // still between calls.
    clock_ = now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double, std::milli>(ms));
}

namespace {

std::string makeId() {
    std::random_device rd;
    std::ostringstream out;
    // setw lasts for one output only, so it is set again for each word. Padding keeps the length
    // fixed: 0x2a is written as 0000002a, and four words give 32 characters, within the range
    // readId() accepts.
    for (int i = 0; i < 4; ++i) out << std::hex << std::setw(8) << std::setfill('0') << rd();
    return out.str();
}

class SystemDevice final : public Device {
public:
    explicit SystemDevice(std::string idFile) : idFile_(std::move(idFile)) {}

    // The id file, else its copy beside it (restored into the id file), else a new id. A new
    // id leaves the player's ranking row behind, so every replacement is logged.
    std::string deviceId() override {
        if (!id_.empty()) return id_;
        const std::string copyFile = idFile_ + kCopySuffix;
        const std::optional<std::string> stored = readId(idFile_);
        const std::optional<std::string> copy = readId(copyFile);
        if (stored) {
            id_ = *stored;
            // Covers a copy that is absent, unreadable or different; the id file's value replaces
            // it.
            if (copy != stored) keep(copyFile, id_);
            return id_;
        }
        if (copy) {
            id_ = *copy;
            spdlog::warn("device id: {} is missing or unreadable; restored the id from {}", idFile_, copyFile);
            keep(idFile_, id_);
            return id_;
        }
        id_ = makeId();
        std::error_code ec;
        if (std::filesystem::exists(idFile_, ec))
            spdlog::warn("device id: {} is unreadable and has no copy; made a new id (the ranking knows this "
                         "device as a new player)",
                         idFile_);
        else
            spdlog::info("device id: made a new id in {}", idFile_);
        keep(idFile_, id_);
        keep(copyFile, id_);
        return id_;
    }

    Clock::time_point now() override { return Clock::now(); }

    bool networkReachable() override {
#ifdef __EMSCRIPTEN__
        return EM_ASM_INT({ return navigator.onLine ? 1 : 0; }) != 0;
#else
        ifaddrs* list = nullptr;
        if (getifaddrs(&list) != 0) return false;
        bool up = false;
        for (ifaddrs* a = list; a && !up; a = a->ifa_next)
            up = a->ifa_addr && (a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK);
        freeifaddrs(list);
        return up;
#endif
    }

    bool openUrl(const std::string& url) override {
#ifdef __EMSCRIPTEN__
        // A mailto: or web address opens in the browser's own handler; the address is data.
        EM_ASM({ window.open(UTF8ToString($0), "_blank"); }, url.c_str());
        return true;
#else
        // Passed as one argument to xdg-open, never through a shell.
        const pid_t pid = fork();
        if (pid < 0) return false;
        if (pid == 0) {
            execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
            // Reached only when execlp fails. _exit ends the child without running the parent's
            // exit handlers or flushing its copied buffers a second time.
            _exit(127);
        }
        return true;
#endif
    }

private:
    static constexpr const char* kCopySuffix = ".copy";

    static std::optional<std::string> readId(const std::string& file) {
        std::ifstream in(file);
        std::string stored;
        // Extraction stops at whitespace, so the newline keep() adds is not part of the id. A
        // token of 15 characters reads as no id, just like a missing file.
        if (in >> stored && stored.size() >= 16 && stored.size() <= 64) return stored;
        return std::nullopt;
    }

    // Written beside and renamed over, so a cut write never leaves half an id.
    static void keep(const std::string& file, const std::string& id) {
        std::error_code ec;
        std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ec);
        const std::string tmp = file + ".tmp";
        {
            std::ofstream out(tmp, std::ios::trunc);
            out << id << '\n';
        }
        std::filesystem::rename(tmp, file, ec);
        if (ec) spdlog::warn("device id: could not keep the id in {}: {}", file, ec.message());
    }

    std::string idFile_;
    std::string id_;
};

} // namespace

std::unique_ptr<Device> makeSystemDevice(const std::string& idFile) { return std::make_unique<SystemDevice>(idFile); }

} // namespace pp
