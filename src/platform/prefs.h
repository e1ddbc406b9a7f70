// The preferences store: a durable map from a key string to one int, float or text value.
//
// Reads never fail: a missing key, or one holding another type, reads as 0, 0.0f or "".
// Writes are visible at once; flush() makes every write since the last flush durable in one
// transaction (the engine calls it once per frame and at exit), so a killed game loses at most
// the writes since its last flush and never holds half a frame. A flush that cannot write logs
// once and keeps its writes for the next flush; destroying a store flushes it. Opening a file
// that SQLite finds damaged moves it aside with one log line and starts empty; a file that
// only cannot be used now (full disk, read-only, locked) is left as it is and this run plays
// from memory. The game never crashes on it. A store is used from one thread.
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

    bool has(std::string_view key) const { return value(key) != nullptr; }  // any type counts
    int getInt(std::string_view key) const;                           // 0 unless an int is stored
    float getFloat(std::string_view key) const;                       // 0 unless a float is stored
    std::string getText(std::string_view key) const;                  // "" unless a text is stored

    void setInt(std::string_view key, int value);                     // replaces any type
    void setFloat(std::string_view key, float value);
    void setText(std::string_view key, std::string_view value);
    virtual void remove(std::string_view key) = 0;                    // no-op when missing
    virtual void removeAll() = 0;

    virtual std::vector<PrefEntry> entries() const = 0;               // sorted by key bytes
    virtual void flush() = 0;                                         // durable up to here
    // The frame's flush: durable a moment later, without the frame waiting on the disk where
    // the store can write from a thread of its own. A failure is reported by a later flush.
    virtual void flushSoon() { flush(); }

    // Why nothing written in this run will be kept ("" when it will): for the player's notice.
    virtual std::string unsavedReason() const { return {}; }

    // What the typed calls above read and write; a store implements these.
    virtual const PrefValue* value(std::string_view key) const = 0;   // null when missing
    virtual void put(std::string_view key, PrefValue value) = 0;      // replaces any type
};

// A store kept in memory only: for tests, and (with the reason) the fallback when no file can
// be used.
std::unique_ptr<Prefs> openMemoryPrefs(std::string unsavedReason = {});

// A store in an SQLite file (WAL mode), created with its folder if missing. Every value is
// also kept in memory, so reads never touch the disk. A file that SQLite confirms damaged (not
// a database, corrupt, failing its check) or that is not a preferences file is renamed to
// `<file>.broken-<n>` (n the first free number) and a fresh one is made in its place. Any
// other failure (disk full or failing, read-only file or folder, locked by another process,
// the folder cannot be made) leaves the file untouched: the store lives in memory for this run,
// loaded from a read-only look at the file when one is possible, with one error logged and
// unsavedReason() set. An empty (zero-length) file starts a fresh profile with a warning.
// Never throws.
std::unique_ptr<Prefs> openSqlitePrefs(const std::filesystem::path& file);

} // namespace pp
