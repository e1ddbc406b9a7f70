// The preferences store: a durable map from a key string to one int, float or text value.
//
// Reads never fail: a missing key, or one holding another type, reads as 0, 0.0f or "".
// Writes are visible at once; flush() makes every write since the last flush durable in one
// transaction (the engine calls it once per frame and at exit). Opening a file that is not a
// usable store moves it aside with one log line and starts empty: a profile may be lost, the
// game never crashes on it.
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

    virtual std::vector<PrefEntry> entries() const = 0;               // sorted by key
    virtual void flush() = 0;                                         // durable up to here
};

// A store kept in memory only, for tests.
std::unique_ptr<Prefs> openMemoryPrefs();

// A store in an SQLite file (WAL mode), created if missing. A file that cannot be opened or
// is not a store is renamed to `<file>.broken-<n>` and a fresh one is made in its place.
std::unique_ptr<Prefs> openSqlitePrefs(const std::filesystem::path& file);

} // namespace pp
