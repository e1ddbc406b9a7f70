// The preferences store: a durable map from a key string to one int, float or text value.
//
// Reads never fail: a missing key, or one holding another type, reads as 0, 0.0f or "".
// Writes are visible at once; flush() makes every write since the last flush durable in one
// transaction (the engine calls it once per frame and at exit), so a killed game loses at most
// the writes since its last flush and never holds half a frame. A flush that cannot write logs
// once and keeps its writes for the next flush; destroying a store flushes it. Opening a file
// that is not a usable store moves it aside with one log line and starts empty: a profile may
// be lost, the game never crashes on it. A store is used from one thread.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

enum class PrefType { Int, Float, Text };

struct PrefValue {
    PrefType type = PrefType::Int;
    int i = 0;
    float f = 0.0f;
    std::string text;
};

struct PrefEntry {
    std::string key;
    PrefValue value;
};

class Prefs {
public:
    virtual ~Prefs() = default;

    virtual bool has(std::string_view key) const = 0;                 // any type counts
    virtual int getInt(std::string_view key) const = 0;               // 0 unless an int is stored
    virtual float getFloat(std::string_view key) const = 0;           // 0 unless a float is stored
    virtual std::string getText(std::string_view key) const = 0;      // "" unless a text is stored

    virtual void setInt(std::string_view key, int value) = 0;         // replaces any type
    virtual void setFloat(std::string_view key, float value) = 0;
    virtual void setText(std::string_view key, std::string_view value) = 0;
    virtual void remove(std::string_view key) = 0;                    // no-op when missing
    virtual void removeAll() = 0;

    virtual std::vector<PrefEntry> entries() const = 0;               // sorted by key bytes
    virtual void flush() = 0;                                         // durable up to here
};

// A store kept in memory only: for tests, and the fallback when no file can be used.
std::unique_ptr<Prefs> openMemoryPrefs();

// A store in an SQLite file (WAL mode), created with its folder if missing. Every value is
// also kept in memory, so reads never touch the disk. A file that cannot be opened or is not a
// store is renamed to `<file>.broken-<n>` (n the first free number) and a fresh one is made in
// its place. When no file can be used (the folder cannot be made, the file stays locked by
// another process, or even a fresh file fails) the store lives in memory for this run, with an
// error logged. Never throws.
std::unique_ptr<Prefs> openSqlitePrefs(const std::filesystem::path& file);

} // namespace pp
