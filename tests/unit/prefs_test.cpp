// The preferences store: typed defaults, replacement, removal and order on both stores; for the
// SQLite file also persistence, files it cannot use, and writes that fail.
#include "platform/log.h"
#include "platform/prefs.h"

#include <gtest/gtest.h>

#include <sched.h>         // Required for: unshare() (a mount namespace of the test's own)
#include <sys/mount.h>     // Required for: mount() (a read-only tmpfs)
#include <sqlite3.h>       // Required for: a second connection holding the write lock
#include <sys/resource.h>  // Required for: setrlimit() (a file size limit makes writes fail)
#include <sys/wait.h>      // Required for: waitpid()
#include <unistd.h>        // Required for: fork(), pipe()

#include <bit>
#include <climits>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

namespace pp {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test, removed afterwards.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (fs::temp_directory_path() / "pp-prefs-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path_ = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

std::vector<std::string> linesOfLevel(const std::vector<std::string>& lines, const std::string& level)
{
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        if (line.starts_with(level + ": ")) {
            found.push_back(line);
        }
    }
    return found;
}

std::string bytes(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const fs::path& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
}

// ---- Both stores

enum class Store { Memory, Sqlite };

class PrefsTest : public ::testing::TestWithParam<Store> {
protected:
    void SetUp() override
    {
        log::init(false);
        log::drain();
        prefs_ = open();
    }

    std::unique_ptr<Prefs> open() const
    {
        return GetParam() == Store::Memory ? openMemoryPrefs() : openSqlitePrefs(file());
    }

    // Runs the check on the live store, then on the store as the next run of the game reads it.
    void checkNowAndAfterReopen(const std::function<void(const Prefs&)>& check)
    {
        {
            SCOPED_TRACE("before reopen");
            check(*prefs_);
        }
        if (GetParam() == Store::Sqlite) {
            prefs_->flush();
            prefs_.reset();
            prefs_ = open();
        }
        SCOPED_TRACE("after reopen");
        check(*prefs_);
    }

    fs::path file() const { return dir_.path() / "prefs.db"; }

    TempDir dir_;
    std::unique_ptr<Prefs> prefs_;
};

INSTANTIATE_TEST_SUITE_P(Stores, PrefsTest, ::testing::Values(Store::Memory, Store::Sqlite),
                         [](const auto& info) {
                             return info.param == Store::Memory ? "Memory" : "Sqlite";
                         });

TEST_P(PrefsTest, MissingKeysAndKeysOfAnotherTypeReadAsDefaults)
{
    prefs_->setInt("int", 7);
    prefs_->setInt("zero", 0);
    prefs_->setFloat("float", 2.5f);
    prefs_->setText("text", "hi");
    prefs_->setText("empty", "");

    struct Case {
        const char* key;
        bool has;
        int i;
        float f;
        const char* text;
    };
    const Case cases[] = {
        {"missing", false, 0, 0.0f, ""},
        {"int", true, 7, 0.0f, ""},
        {"zero", true, 0, 0.0f, ""},
        {"float", true, 0, 2.5f, ""},
        {"text", true, 0, 0.0f, "hi"},
        {"empty", true, 0, 0.0f, ""},
    };
    checkNowAndAfterReopen([&](const Prefs& prefs) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            EXPECT_EQ(prefs.has(c.key), c.has);
            EXPECT_EQ(prefs.getInt(c.key), c.i);
            EXPECT_EQ(prefs.getFloat(c.key), c.f);
            EXPECT_EQ(prefs.getText(c.key), c.text);
        }
    });
}

TEST_P(PrefsTest, ASetReplacesAValueOfAnyType)
{
    const PrefType types[] = {PrefType::Int, PrefType::Float, PrefType::Text};
    const auto set = [&](const std::string& key, PrefType type) {
        switch (type) {
        case PrefType::Int: prefs_->setInt(key, 41); break;
        case PrefType::Float: prefs_->setFloat(key, 4.5f); break;
        case PrefType::Text: prefs_->setText(key, "forty"); break;
        }
    };
    const auto keyOf = [](PrefType from, PrefType to) {
        return "from" + std::to_string(static_cast<int>(from)) + "to" +
               std::to_string(static_cast<int>(to));
    };
    for (const PrefType from : types) {
        for (const PrefType to : types) {
            set(keyOf(from, to), from);
        }
    }
    prefs_->flush();  // the replacement then meets a stored row, not only a queued one
    for (const PrefType from : types) {
        for (const PrefType to : types) {
            set(keyOf(from, to), to);
        }
    }
    // Several changes to one key before a flush: the last one counts.
    prefs_->setInt("twice", 1);
    prefs_->setText("twice", "x");
    prefs_->setFloat("twice", 3.0f);

    checkNowAndAfterReopen([&](const Prefs& prefs) {
        for (const PrefType from : types) {
            for (const PrefType to : types) {
                const std::string key = keyOf(from, to);
                SCOPED_TRACE(key);
                EXPECT_EQ(prefs.getInt(key), to == PrefType::Int ? 41 : 0);
                EXPECT_EQ(prefs.getFloat(key), to == PrefType::Float ? 4.5f : 0.0f);
                EXPECT_EQ(prefs.getText(key), to == PrefType::Text ? "forty" : "");
            }
        }
        EXPECT_EQ(prefs.getFloat("twice"), 3.0f);
        EXPECT_EQ(prefs.getText("twice"), "");
        EXPECT_EQ(prefs.entries().size(), 10u);
    });
}

TEST_P(PrefsTest, RemoveDeletesOneKeyAndIgnoresMissingOnes)
{
    prefs_->setInt("gone", 1);
    prefs_->setText("kept", "yes");
    prefs_->setInt("back", 1);
    prefs_->flush();
    prefs_->remove("gone");
    prefs_->remove("missing");
    prefs_->remove("back");
    prefs_->setFloat("back", 2.0f);
    prefs_->setInt("neverStored", 5);
    prefs_->remove("neverStored");

    checkNowAndAfterReopen([](const Prefs& prefs) {
        EXPECT_FALSE(prefs.has("gone"));
        EXPECT_EQ(prefs.getInt("gone"), 0);
        EXPECT_FALSE(prefs.has("missing"));
        EXPECT_FALSE(prefs.has("neverStored"));
        EXPECT_EQ(prefs.getText("kept"), "yes");
        EXPECT_EQ(prefs.getFloat("back"), 2.0f);
        EXPECT_EQ(prefs.entries().size(), 2u);
    });
}

TEST_P(PrefsTest, RemoveAllClearsEverythingButLaterWritesStay)
{
    prefs_->setInt("a", 1);
    prefs_->setText("b", "two");
    prefs_->flush();
    prefs_->setFloat("c", 3.0f);  // queued, then cleared with the rest
    prefs_->removeAll();
    prefs_->setInt("after", 9);

    checkNowAndAfterReopen([](const Prefs& prefs) {
        const std::vector<PrefEntry> all = prefs.entries();
        ASSERT_EQ(all.size(), 1u);
        EXPECT_EQ(all[0].key, "after");
        EXPECT_EQ(all[0].value.i, 9);
        EXPECT_FALSE(prefs.has("a"));
        EXPECT_FALSE(prefs.has("c"));
    });
}

TEST_P(PrefsTest, EntriesAreSortedByKeyBytesWithTheirTypedValues)
{
    prefs_->setInt("b", 2);
    prefs_->setText("\xc3\xa9", "e acute");
    prefs_->setFloat("ab", 0.5f);
    prefs_->setInt("a/b", 3);
    prefs_->setText("A", "upper");
    prefs_->setInt("", 4);
    prefs_->setInt("a", 1);

    checkNowAndAfterReopen([](const Prefs& prefs) {
        const std::vector<PrefEntry> all = prefs.entries();
        std::vector<std::string> keys;
        for (const PrefEntry& entry : all) {
            keys.push_back(entry.key);
        }
        EXPECT_EQ(keys, (std::vector<std::string>{"", "A", "a", "a/b", "ab", "b", "\xc3\xa9"}));
        ASSERT_EQ(all.size(), 7u);
        EXPECT_EQ(all[1].value.type, PrefType::Text);
        EXPECT_EQ(all[1].value.text, "upper");
        EXPECT_EQ(all[4].value.type, PrefType::Float);
        EXPECT_EQ(all[4].value.f, 0.5f);
        EXPECT_EQ(all[5].value.type, PrefType::Int);
        EXPECT_EQ(all[5].value.i, 2);
    });
}

TEST_P(PrefsTest, ValuesReadBackExactly)
{
    const std::uint32_t floatBits[] = {
        std::bit_cast<std::uint32_t>(0.1f),
        std::bit_cast<std::uint32_t>(-0.0f),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::denorm_min()),
        std::bit_cast<std::uint32_t>(std::numeric_limits<float>::max()),
        std::bit_cast<std::uint32_t>(-std::numeric_limits<float>::infinity()),
        0x7fc01234u,  // a quiet NaN with a payload
        0xffc00000u,  // a negative NaN
    };
    const std::string texts[] = {
        "",
        "\xc3\xbc\x6e\xc3\xaf \xe2\x9c\x93",
        std::string("nul\0inside", 10),
        "'; DROP TABLE prefs; --",
        std::string(100000, 'x'),
    };
    const int ints[] = {INT_MIN, -1, 0, INT_MAX};
    for (std::size_t n = 0; n < std::size(floatBits); ++n) {
        prefs_->setFloat("f" + std::to_string(n), std::bit_cast<float>(floatBits[n]));
    }
    for (std::size_t n = 0; n < std::size(texts); ++n) {
        prefs_->setText("t" + std::to_string(n), texts[n]);
    }
    for (std::size_t n = 0; n < std::size(ints); ++n) {
        prefs_->setInt("i" + std::to_string(n), ints[n]);
    }

    checkNowAndAfterReopen([&](const Prefs& prefs) {
        for (std::size_t n = 0; n < std::size(floatBits); ++n) {
            EXPECT_EQ(std::bit_cast<std::uint32_t>(prefs.getFloat("f" + std::to_string(n))),
                      floatBits[n])
                << "float " << n;
        }
        for (std::size_t n = 0; n < std::size(texts); ++n) {
            EXPECT_EQ(prefs.getText("t" + std::to_string(n)), texts[n]) << "text " << n;
        }
        for (std::size_t n = 0; n < std::size(ints); ++n) {
            EXPECT_EQ(prefs.getInt("i" + std::to_string(n)), ints[n]) << "int " << n;
        }
    });
}

// ---- The SQLite file

class SqlitePrefsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        log::init(false);
        log::drain();
    }

    fs::path file() const { return dir_.path() / "prefs.db"; }
    fs::path broken(int n) const { return file().string() + ".broken-" + std::to_string(n); }

    TempDir dir_;
};

TEST_F(SqlitePrefsTest, ChangesNotFlushedAreWrittenWhenTheStoreCloses)
{
    {
        const auto prefs = openSqlitePrefs(file());
        prefs->setInt("old", 1);
        prefs->flush();
        prefs->removeAll();
        prefs->setText("level", "12");
        prefs->setFloat("time", 61.5f);
    }
    const auto reopened = openSqlitePrefs(file());
    EXPECT_FALSE(reopened->has("old"));
    EXPECT_EQ(reopened->getText("level"), "12");
    EXPECT_EQ(reopened->getFloat("time"), 61.5f);
    EXPECT_TRUE(log::drain().empty());
}

// The snapshot writes every object every second and most of a pile lies still: a value equal
// to the stored one is no change and the flush has nothing to write (it does not even take
// the file's write lock), while a changed one, a float by its bits, still lands.
TEST_F(SqlitePrefsTest, AFlushOfUnchangedValuesWritesNothing)
{
    auto prefs = openSqlitePrefs(file());
    const auto write = [&](float moved, float zero) {
        for (int n = 0; n < 200; ++n) {
            prefs->setFloat("5_" + std::to_string(n) + "_position", n == 7 ? moved : float(n));
        }
        prefs->setFloat("zero", zero);
        prefs->setInt("level", 5);
        prefs->setText("name", "Ann");
        prefs->flush();
    };
    write(7.0f, 0.0f);
    ASSERT_TRUE(log::drain().empty());

    sqlite3* other = nullptr;  // another process writing the file holds its write lock
    ASSERT_EQ(sqlite3_open(file().c_str(), &other), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    write(7.0f, 0.0f);
    EXPECT_TRUE(log::drain().empty()) << "unchanged values were written again";
    write(7.5f, -0.0f);
    EXPECT_EQ(linesOfLevel(log::drain(), "error").size(), 1u) << "the lock did not hold a write back";
    sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(other);

    prefs.reset();
    prefs = openSqlitePrefs(file());
    EXPECT_EQ(prefs->getFloat("5_7_position"), 7.5f);
    EXPECT_TRUE(std::signbit(prefs->getFloat("zero")));
    EXPECT_EQ(prefs->getFloat("5_8_position"), 8.0f);
    EXPECT_EQ(prefs->getText("name"), "Ann");
}

// A store with enough values to span many pages, closed so the file holds all of it.
void fillStore(const fs::path& file)
{
    const auto prefs = openSqlitePrefs(file);
    for (int n = 0; n < 3000; ++n) {
        prefs->setText("key" + std::to_string(n), std::string(40, 'v'));
    }
}

TEST_F(SqlitePrefsTest, UnusableFilesAreMovedAsideAndTheStoreStartsEmpty)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"garbage", [](const fs::path& f) { writeBytes(f, std::string(5000, '\x5a')); }},
        {"text file", [](const fs::path& f) { writeBytes(f, "level=3\ncoins=20\n"); }},
        {"database truncated to half",
         [](const fs::path& f) {
             fillStore(f);
             ASSERT_FALSE(fs::exists(f.string() + "-wal"));
             fs::resize_file(f, fs::file_size(f) / 2);
         }},
        {"database truncated inside its header",
         [](const fs::path& f) {
             fillStore(f);
             fs::resize_file(f, 50);
         }},
        {"database of another program",
         [](const fs::path& f) {
             fillStore(f);
             std::string content = bytes(f);
             content[68] = 'X';  // the header's application id
             writeBytes(f, content);
         }},
        {"folder in its place",
         [](const fs::path& f) {
             fs::create_directories(f / "inside");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        fs::remove_all(file(), ignored);
        fs::remove_all(broken(1), ignored);
        c.make(file());
        const std::string before = fs::is_regular_file(file()) ? bytes(file()) : "";
        log::drain();

        auto prefs = openSqlitePrefs(file());
        EXPECT_TRUE(prefs->entries().empty());
        const std::vector<std::string> lines = log::drain();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_TRUE(lines[0].starts_with("warning: ")) << lines[0];
        EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(broken(1).string()), std::string::npos) << lines[0];
        ASSERT_TRUE(fs::exists(broken(1)));
        if (!before.empty()) {
            EXPECT_EQ(bytes(broken(1)), before) << "the broken file is kept as it was";
        }

        prefs->setInt("coins", 20);
        prefs.reset();
        prefs = openSqlitePrefs(file());
        EXPECT_EQ(prefs->getInt("coins"), 20);
        EXPECT_TRUE(log::drain().empty());
        EXPECT_FALSE(fs::exists(broken(2)));
    }
}

TEST_F(SqlitePrefsTest, ABrokenFileTakesTheFirstFreeNumber)
{
    writeBytes(broken(1), "an older one");
    writeBytes(broken(3), "a later one");
    writeBytes(file(), std::string(5000, '\x01'));

    const auto prefs = openSqlitePrefs(file());
    EXPECT_TRUE(prefs->entries().empty());
    EXPECT_EQ(bytes(broken(1)), "an older one");
    EXPECT_EQ(bytes(broken(2)), std::string(5000, '\x01'));
    EXPECT_EQ(bytes(broken(3)), "a later one");
}

// A game killed after a flush leaves its last writes in the WAL beside the file. When the file
// cannot be opened at all, that WAL goes aside with it rather than being dropped by the fresh
// file.
TEST_F(SqlitePrefsTest, TheWalOfAFileThatCannotBeOpenedGoesAsideWithIt)
{
    const fs::path wal = file().string() + "-wal";
    std::string walOfKilledGame;
    {
        const auto prefs = openSqlitePrefs(file());
        for (int n = 0; n < 50; ++n) {
            prefs->setInt("old" + std::to_string(n), n);
        }
        prefs->flush();
        walOfKilledGame = bytes(wal);
    }
    ASSERT_FALSE(walOfKilledGame.empty());
    fs::remove(file());
    fs::create_directory(file());
    writeBytes(wal, walOfKilledGame);

    auto prefs = openSqlitePrefs(file());
    EXPECT_TRUE(prefs->entries().empty());
    EXPECT_TRUE(bytes(broken(1).string() + "-wal") == walOfKilledGame);
    prefs->setInt("new", 1);
    prefs.reset();
    prefs = openSqlitePrefs(file());
    EXPECT_EQ(prefs->entries().size(), 1u);
    EXPECT_FALSE(fs::exists(broken(2)));
}

TEST_F(SqlitePrefsTest, AFolderThatCannotBeCreatedFallsBackToMemory)
{
    const fs::path blocker = dir_.path() / "notAFolder";
    writeBytes(blocker, "a file where a folder should be");
    const fs::path file = blocker / "pairpile" / "prefs.db";

    const auto prefs = openSqlitePrefs(file);
    const std::vector<std::string> lines = log::drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("error: ")) << lines[0];
    EXPECT_NE(lines[0].find(file.string()), std::string::npos) << lines[0];

    prefs->setInt("coins", 20);
    prefs->flush();
    EXPECT_EQ(prefs->getInt("coins"), 20);
    EXPECT_TRUE(fs::is_regular_file(blocker));
}

// Lowers the process's file size limit for its lifetime, so writes past it fail with EFBIG.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved_);
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previousHandler_)(int) = SIG_DFL;
};

TEST_F(SqlitePrefsTest, AFailedFlushIsLoggedOnceAndRetriedLater)
{
    auto prefs = openSqlitePrefs(file());
    prefs->setInt("level", 3);
    prefs->flush();
    const std::string big(1 << 20, 'b');
    {
        const FileSizeLimit limit(256 * 1024);
        prefs->setText("big", big);
        prefs->flush();
        prefs->setInt("level", 4);
        prefs->flush();
        const std::vector<std::string> lines = log::drain();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].starts_with("error: ")) << lines[0];
        EXPECT_NE(lines[0].find(file().string()), std::string::npos) << lines[0];
        EXPECT_EQ(prefs->getInt("level"), 4) << "reads keep the unwritten values";
    }
    prefs->flush();
    EXPECT_EQ(linesOfLevel(log::drain(), "error").size(), 0u);

    prefs.reset();
    prefs = openSqlitePrefs(file());
    EXPECT_EQ(prefs->getInt("level"), 4);
    EXPECT_EQ(prefs->getText("big"), big);
    EXPECT_TRUE(log::drain().empty());
}

// The frame's flush writes from a thread of the store's own. A write that fails there comes back
// into the queue, under whatever changed since: a newer value wins, a delete is retried, and a
// clear of everything afterwards is not undone by the retry, whether the failure came back
// before the clear or after it.
TEST_F(SqlitePrefsTest, AFrameFlushThatFailsIsRetriedWithTheNewestValues)
{
    auto prefs = openSqlitePrefs(file());
    prefs->setInt("level", 3);
    prefs->setInt("gone", 1);
    prefs->setInt("kept", 7);
    prefs->flushSoon();
    prefs->flush();
    ASSERT_TRUE(log::drain().empty());
    const std::string big(1 << 20, 'b');
    {
        const FileSizeLimit limit(256 * 1024);
        prefs->setText("big", big);
        prefs->setInt("level", 4);
        prefs->remove("gone");
        prefs->flushSoon();
        prefs->setInt("level", 5);  // while the writer still fails, or after
        prefs->flushSoon();
        prefs->flush();  // waits for the writer, retries, fails again
        const std::vector<std::string> errors = linesOfLevel(log::drain(), "error");
        EXPECT_EQ(errors.size(), 1u) << "one line per failing spell";
        EXPECT_EQ(prefs->getInt("level"), 5);
        EXPECT_FALSE(prefs->has("gone"));
    }
    prefs->flushSoon();
    prefs->flush();
    EXPECT_EQ(linesOfLevel(log::drain(), "error").size(), 0u);
    prefs.reset();
    prefs = openSqlitePrefs(file());
    EXPECT_EQ(prefs->getInt("level"), 5);
    EXPECT_EQ(prefs->getText("big"), big);
    EXPECT_FALSE(prefs->has("gone")) << "the failed delete was lost";
    EXPECT_EQ(prefs->getInt("kept"), 7);

    {
        const FileSizeLimit limit(256 * 1024);
        prefs->setText("big2", big);
        prefs->flushSoon();
        prefs->removeAll();
        prefs->setInt("after", 1);
        prefs->flush();
        log::drain();
    }
    prefs->flush();
    prefs.reset();
    prefs = openSqlitePrefs(file());
    EXPECT_FALSE(prefs->has("big2")) << "the retry undid the clear";
    EXPECT_FALSE(prefs->has("level"));
    EXPECT_EQ(prefs->getInt("after"), 1);
    EXPECT_TRUE(linesOfLevel(log::drain(), "error").empty());
}

// A disk that is full or failing, or a file or folder made read-only, is passing: the healthy
// profile stays where it is, this run plays from what it holds and saves nothing, and the next
// run with the disk back finds all of it. (A file size limit below the shared-memory file
// makes every write fail as a full disk would: "disk I/O error".)
TEST_F(SqlitePrefsTest, AFileThatCannotBeWrittenNowIsLeftAloneAndThisRunPlaysFromIt)
{
    {
        const auto prefs = openSqlitePrefs(file());
        prefs->setInt("level", 7);
        prefs->setText("name", "Ada");
    }
    const std::string before = bytes(file());
    log::drain();
    {
        const FileSizeLimit limit(1024);
        auto prefs = openSqlitePrefs(file());
        const std::vector<std::string> lines = log::drain();
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
        EXPECT_TRUE(lines[0].starts_with("error: ")) << lines[0];
        EXPECT_NE(lines[0].find("left as it is"), std::string::npos) << lines[0];
        EXPECT_FALSE(prefs->unsavedReason().empty());
        EXPECT_EQ(prefs->getInt("level"), 7) << "this run plays the stored profile";
        EXPECT_EQ(prefs->getText("name"), "Ada");
        prefs->setInt("level", 8);
        prefs->flush();
        EXPECT_FALSE(fs::exists(broken(1))) << "a healthy profile was moved aside";
    }
    EXPECT_EQ(bytes(file()), before) << "the file was changed";
    log::drain();

    const auto later = openSqlitePrefs(file());
    EXPECT_EQ(later->getInt("level"), 7);
    EXPECT_TRUE(later->unsavedReason().empty());
    EXPECT_TRUE(log::drain().empty());
}

// Runs `body` in a child process with a mount namespace of its own, so it can mount a tmpfs
// and make it read-only without touching the machine. "" when the body passed, else what
// failed; none when this machine gives no mount namespaces.
std::optional<std::string> inMountNamespace(const std::function<std::string()>& body)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        std::string result = "\x01";
        if (::unshare(CLONE_NEWNS) == 0 && ::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0) {
            result = body();
        }
        (void)!::write(pipeEnds[1], result.data(), result.size());
        ::_exit(0);
    }
    ::close(pipeEnds[1]);
    std::string result;
    char buffer[4096];
    for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) {
        result.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (result == "\x01") {
        return std::nullopt;
    }
    return result;
}

TEST_F(SqlitePrefsTest, AProfileOnAReadOnlyFolderPlaysFromWhatItHoldsAndIsLeftAlone)
{
    const fs::path folder = dir_.path() / "mounted";
    fs::create_directories(folder);
    const auto outcome = inMountNamespace([&]() -> std::string {
        if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=4m") != 0) {
            return "cannot mount a tmpfs";
        }
        const fs::path file = folder / "prefs.db";
        openSqlitePrefs(file)->setInt("level", 7);
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            return "cannot make it read-only";
        }
        log::drain();
        const auto prefs = openSqlitePrefs(file);
        const std::vector<std::string> lines = log::drain();
        std::string failed;
        if (lines.size() != 1 || !lines[0].starts_with("error: ")) {
            failed += "not one error line; ";
        }
        if (prefs->getInt("level") != 7) {
            failed += "level " + std::to_string(prefs->getInt("level")) + " instead of the stored 7; ";
        }
        if (prefs->unsavedReason().empty()) {
            failed += "no reason given for not saving; ";
        }
        prefs->setInt("level", 8);
        prefs->flush();
        if (fs::exists(file.string() + ".broken-1") || !fs::exists(file)) {
            failed += "the profile was moved; ";
        }
        return failed;
    });
    if (!outcome) {
        GTEST_SKIP() << "no mount namespaces here";
    }
    EXPECT_EQ(*outcome, "");
}

// A zero-length file is taken as no profile at all, but never silently.
TEST_F(SqlitePrefsTest, AnEmptyFileStartsAFreshProfileWithAWarning)
{
    writeBytes(file(), "");
    auto prefs = openSqlitePrefs(file());
    const std::vector<std::string> lines = log::drain();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("warning: ")) << lines[0];
    EXPECT_NE(lines[0].find("empty"), std::string::npos) << lines[0];
    EXPECT_TRUE(prefs->entries().empty());
    EXPECT_TRUE(prefs->unsavedReason().empty());
    prefs->setInt("level", 2);
    prefs.reset();
    EXPECT_EQ(openSqlitePrefs(file())->getInt("level"), 2);
}

} // namespace
} // namespace pp
