// Killing the game while it writes preferences every frame: the store always reopens and holds
// the last frame that was flushed (or the one being flushed), never a mix of frames or garbage.
// With the frame's own flush (the store's writer thread) it holds a whole frame too, never one
// older than it held before.
#include "platform/log.h"
#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>  // Required for: waitpid()
#include <unistd.h>    // Required for: fork(), pipe(), _exit()

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

namespace pp {
namespace {

namespace fs = std::filesystem;

constexpr int kKeys = 300;
constexpr int kKills = 50;

// What frame `frame` stores under key `k`: the type turns with the frame, so every flush also
// replaces values across types.
PrefValue valueOf(int frame, int k)
{
    PrefValue value;
    switch ((frame + k) % 3) {
    case 0:
        value.type = PrefType::Int;
        value.i = frame * 1000 + k;
        break;
    case 1:
        value.type = PrefType::Float;
        value.f = static_cast<float>(frame) + static_cast<float>(k) / 1024.0f;
        break;
    default:
        value.type = PrefType::Text;
        value.text = "frame " + std::to_string(frame) + " key " + std::to_string(k) +
                     std::string(static_cast<std::size_t>(k % 50), '.');
        break;
    }
    return value;
}

std::string keyOf(int k)
{
    return "key/" + std::to_string(k);
}

// One frame of the game: every key written, a key that comes and goes, and every tenth frame a
// full clear first, which must land in the same flush as the writes after it.
void writeFrame(Prefs& prefs, int frame)
{
    if (frame % 10 == 0) {
        prefs.removeAll();
    }
    for (int k = 0; k < kKeys; ++k) {
        const PrefValue value = valueOf(frame, k);
        switch (value.type) {
        case PrefType::Int: prefs.setInt(keyOf(k), value.i); break;
        case PrefType::Float: prefs.setFloat(keyOf(k), value.f); break;
        case PrefType::Text: prefs.setText(keyOf(k), value.text); break;
        }
    }
    if (frame % 2 == 0) {
        prefs.setInt("even", frame);
    } else {
        prefs.remove("even");
    }
    prefs.setInt("frame", frame);
}

// The game process: continues from the stored frame, flushes once per frame and reports each
// frame once its flush has returned. Runs until killed.
[[noreturn]] void runGame(const fs::path& file, int reportFd, bool soon)
{
    log::init(true);
    const pid_t parent = getppid();
    const auto prefs = openSqlitePrefs(file);
    for (int frame = prefs->has("frame") ? prefs->getInt("frame") + 1 : 0;; ++frame) {
        writeFrame(*prefs, frame);
        if (soon) {
            prefs->flushSoon();
        } else {
            prefs->flush();
        }
        if (write(reportFd, &frame, sizeof frame) != sizeof frame || getppid() != parent) {
            _exit(0);
        }
    }
}

// The last frame the game reported as flushed, or -1 when it reported none.
int lastReported(int readFd)
{
    int last = -1;
    int frame = 0;
    while (read(readFd, &frame, sizeof frame) == sizeof frame) {
        last = frame;
    }
    return last;
}

void expectWholeFrame(const Prefs& prefs, int frame)
{
    const std::vector<PrefEntry> all = prefs.entries();
    if (frame < 0) {
        EXPECT_TRUE(all.empty()) << all.size() << " values before any frame was written";
        return;
    }
    const std::size_t expectedSize = kKeys + 1 + (frame % 2 == 0 ? 1 : 0);
    EXPECT_EQ(all.size(), expectedSize) << "frame " << frame;
    int wrong = 0;
    std::string firstWrong;
    for (int k = 0; k < kKeys; ++k) {
        const PrefValue want = valueOf(frame, k);
        const std::string key = keyOf(k);
        bool right = prefs.has(key);
        switch (want.type) {
        case PrefType::Int: right = right && prefs.getInt(key) == want.i; break;
        case PrefType::Float: right = right && prefs.getFloat(key) == want.f; break;
        case PrefType::Text: right = right && prefs.getText(key) == want.text; break;
        }
        if (!right && wrong++ == 0) {
            firstWrong = key;
        }
    }
    EXPECT_EQ(wrong, 0) << "keys not holding frame " << frame << ", the first: " << firstWrong;
    EXPECT_EQ(prefs.has("even"), frame % 2 == 0);
    if (frame % 2 == 0) {
        EXPECT_EQ(prefs.getInt("even"), frame);
    }
}

std::vector<fs::path> brokenFiles(const fs::path& dir)
{
    std::vector<fs::path> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".broken-") != std::string::npos) {
            found.push_back(entry.path());
        }
    }
    return found;
}

class PrefsKillTest : public ::testing::TestWithParam<bool> {};

TEST_P(PrefsKillTest, AKilledGameLeavesTheLastFlushedFrame)
{
    const bool soon = GetParam();
    log::init(false);
    std::string pattern = (fs::temp_directory_path() / "pp-prefs-kill-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    const fs::path dir = pattern;
    const fs::path file = dir / "prefs.db";
    const std::unique_ptr<const fs::path, void (*)(const fs::path*)> removeDir(
        &dir, [](const fs::path* path) {
            std::error_code ignored;
            fs::remove_all(*path, ignored);
        });

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delayMs(1, 80);
    int stored = -1;
    for (int n = 0; n < kKills; ++n) {
        SCOPED_TRACE("kill " + std::to_string(n));
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        const pid_t game = fork();
        ASSERT_GE(game, 0);
        if (game == 0) {
            close(fds[0]);
            runGame(file, fds[1], soon);
        }
        close(fds[1]);
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
        ::kill(game, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(game, &status, 0), game);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
            << "the game stopped on its own";
        const int reported = lastReported(fds[0]);
        close(fds[0]);

        log::drain();
        const auto prefs = openSqlitePrefs(file);
        EXPECT_TRUE(log::drain().empty()) << "reopening logged a problem";
        ASSERT_TRUE(brokenFiles(dir).empty()) << "the store was moved aside";
        const int frame = prefs->has("frame") ? prefs->getInt("frame") : -1;
        if (soon) {
            EXPECT_GE(frame, stored) << "an older frame came back";
            EXPECT_LE(frame, std::max(stored, reported) + 1) << "a frame that was never written";
        } else {
            const int flushed = std::max(stored, reported);
            EXPECT_GE(frame, flushed) << "a flushed frame was lost";
            EXPECT_LE(frame, flushed + 1) << "a frame that was never written";
        }
        expectWholeFrame(*prefs, frame);
        if (::testing::Test::HasFailure()) {
            break;
        }
        stored = frame;
    }
    EXPECT_GE(stored, kKills) << "the game wrote too few frames for the kills to mean much";
}

INSTANTIATE_TEST_SUITE_P(Flushes, PrefsKillTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "FrameFlush" : "Flush"; });

} // namespace
} // namespace pp
