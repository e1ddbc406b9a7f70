// The preferences store of the page: every value in memory, and each flush writes to IndexedDB
// only the keys that changed since the last one, one record per key, except that a three-float
// vector (KEYx, KEYy, KEYz, all floats: a pose of the level snapshot) is one record of three
// 32-bit floats under the key [KEY] (an array: it never meets a key of its own, and an earlier
// version reading the store passes over it). (A database file on the browser's file system
// would be written whole at every flush: megabytes a minute in a big level, where a phone's
// flash and battery pay for it.) The frame's flush writes a vector's new value at most once
// every few seconds, so that a pose that moves every second goes in one write of several;
// everything else (a vector's removal too: a merged pair must not come back beside the stars it
// paid) goes at once, and so does everything at an explicit flush and when the page hides.
//
// A write that fails (the storage quota exceeded arrives as the transaction's abort) leaves
// what is stored as it was; its changes wait, merged under newer ones, and are written again a
// little later, so saving resumes when space returns. The first failure is told once through
// onStorageTrouble(). A profile of an earlier version, an SQLite file in the storage folder, is
// read once into the records and its file removed when they are written.
#ifdef __EMSCRIPTEN__

#include "platform/web/browser.h"

#include <emscripten.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

// Opened by jsMountStorage before the game starts; the records read go to the store once.
EM_JS(void, jsOpenPrefsRecords, (const char* folder), {
    const s = Module.pairpileRecords = { db: null, loaded: [], pending: new Map(), clear: false,
                                         inFlight: false, failing: false, retry: null, migrating: false,
                                         folder: UTF8ToString(folder) };
    let request;
    try {
        request = indexedDB.open(s.folder + "/prefs", 1);
    } catch (e) {
        console.warn("pairpile: the browser's storage cannot be opened: " + e);
        return Module._pairpile_records_opened();
    }
    request.onupgradeneeded = () => request.result.createObjectStore("prefs");
    request.onerror = (event) => {
        console.warn("pairpile: the browser's storage cannot be opened: " + request.error);
        event.preventDefault();
        Module._pairpile_records_opened();
    };
    request.onsuccess = () => {
        s.db = request.result;
        // A later version that needs another layout asks for the store: this page lets go.
        s.db.onversionchange = () => s.db.close();
        const tx = s.db.transaction("prefs", "readonly");
        const store = tx.objectStore("prefs");
        const keys = store.getAllKeys(), values = store.getAll();
        tx.oncomplete = () => {
            s.loaded = [];
            keys.result.forEach((key, i) => {
                const v = values.result[i];
                // A vector (its key in an array) as type 3: the bits of its three floats.
                if (Array.isArray(key)) {
                    if (key.length === 1 && v instanceof Float32Array && v.length === 3)
                        s.loaded.push([key[0], 3, Array.from(new Uint32Array(v.buffer, v.byteOffset, 3))]);
                } else {
                    s.loaded.push([key, v[0], v[1]]);
                }
            });
            Module._pairpile_records_opened();
        };
        tx.onerror = (event) => event.preventDefault();
        tx.onabort = () => {
            console.warn("pairpile: the stored profile cannot be read: " + tx.error);
            Module._pairpile_records_opened();
        };
    };
});

// The records read at start as JSON ([[key, type, value], ...]), or null when no store of the
// page's storage is open for `folder`.
EM_JS(char*, jsTakeLoadedRecords, (const char* folder), {
    const s = Module.pairpileRecords;
    if (!s || !s.db || s.folder !== UTF8ToString(folder)) return 0;
    const text = JSON.stringify(s.loaded);
    s.loaded = [];
    return stringToNewUTF8(text);
});

// One flush's changes ({clear, put: [[key, type, value]], del: [key], vec: [[key, x, y, z]] (the
// bits of three floats), vdel: [key]}) merged under what still waits (by kind and key: "p" and
// "v" before the key). A write starts unless one runs (its end starts the next) or a failed one waits for its
// retry; an urgent one (the page hides) starts at once, beside a running one: IndexedDB runs
// them in the order they were made. What a failed write took goes back under what came since,
// unless a later write holds the key already.
EM_JS(void, jsWriteRecords, (const char* changes, int migrating, int urgent), {
    const s = Module.pairpileRecords;
    const c = JSON.parse(UTF8ToString(changes));
    if (c.clear) {
        s.pending.clear();
        s.clear = true;
    }
    // (No destructuring in these loops: emscripten's minifier drops it.)
    for (const r of c.put) s.pending.set("p" + r[0], [r[1], r[2]]);
    for (const key of c.del) s.pending.set("p" + key, null);
    for (const r of c.vec) s.pending.set("v" + r[0], new Float32Array(new Uint32Array([r[1], r[2], r[3]]).buffer));
    for (const key of c.vdel) s.pending.set("v" + key, null);
    if (migrating) s.migrating = true;
    s.seq = s.seq || 0;
    s.running = s.running || 0;
    s.newest = s.newest || new Map();  // key: the number of the newest write holding it
    const retryIn = 2000;
    const failed = (why) => {
        if (!s.failing) {
            s.failing = true;
            console.warn("pairpile: the profile cannot be stored (" + why + "); retrying");
            Module.ccall("pairpile_storage_trouble", null, ["string"], [String(why)]);
        }
        if (!s.retry) s.retry = setTimeout(() => { s.retry = null; write(true); }, retryIn);
    };
    const write = (now) => {
        if ((s.running && !now) || (!s.pending.size && !s.clear)) return;
        if (!s.db) return failed("no storage");
        const taken = s.pending, clear = s.clear, migrated = s.migrating, n = ++s.seq;
        s.pending = new Map();
        s.clear = false;
        taken.forEach((record, key) => s.newest.set(key, n));
        const putBack = () => {
            taken.forEach((record, key) => {
                if (s.newest.get(key) !== n) return;
                s.newest.delete(key);
                if (!s.clear && !s.pending.has(key)) s.pending.set(key, record);
            });
            // A clear that failed: everything again, from the store's values.
            if (clear) Module._pairpile_records_rewrite();
        };
        let tx;
        try {
            tx = s.db.transaction("prefs", "readwrite");
            const store = tx.objectStore("prefs");
            if (clear) store.clear();
            taken.forEach((record, key) => {
                const name = key[0] === "v" ? [key.substring(1)] : key.substring(1);
                if (record) store.put(record, name);
                else store.delete(name);
            });
        } catch (e) {
            if (tx) try { tx.abort(); } catch (ignored) {}
            putBack();
            return failed(e);
        }
        ++s.running;
        tx.oncomplete = () => {
            --s.running;
            taken.forEach((record, key) => { if (s.newest.get(key) === n) s.newest.delete(key); });
            if (s.failing) console.log("pairpile: the profile is stored again");
            s.failing = false;
            if (migrated && s.migrating) {
                s.migrating = false;
                Module._pairpile_records_migrated();
            }
            write(false);
        };
        // An error in one request aborts the whole transaction: abort is the one event that always comes.
        tx.onerror = (event) => event.preventDefault();
        tx.onabort = () => {
            --s.running;
            putBack();
            failed(tx.error ? tx.error.name + ": " + tx.error.message : "aborted");
        };
    };
    if (!s.failing) write(urgent !== 0);
});

namespace pp::browser {
namespace {

constexpr const char* kOldProfile = "prefs.db";

std::function<void(const std::string&)> troubleHandler;
std::filesystem::path migratedFolder;
bool urgent = false;
class BrowserPrefs;
BrowserPrefs* openStore = nullptr;

// The frame's flush writes vectors' new values (the snapshot's poses, every second while a pile
// moves) at most this often; everything else at once.
constexpr double kPosesEveryMs = 5000.0;

bool sameValue(const PrefValue& a, const PrefValue& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
    case PrefType::Int: return a.i == b.i;
    case PrefType::Float: return std::memcmp(&a.f, &b.f, sizeof a.f) == 0;  // bit for bit: a NaN, -0
    case PrefType::Text: return a.text == b.text;
    }
    return false;
}

std::uint32_t floatBits(float f) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}

class BrowserPrefs final : public Prefs {
public:
    explicit BrowserPrefs(std::unique_ptr<Prefs> values) : values_(std::move(values)) { openStore = this; }
    ~BrowserPrefs() override {
        flush();
        if (openStore == this) openStore = nullptr;
    }

    const PrefValue* value(std::string_view key) const override { return values_->value(key); }
    void put(std::string_view key, PrefValue value) override {
        if (const PrefValue* now = values_->value(key); now && sameValue(*now, value)) return;
        values_->put(key, std::move(value));
        changed_.emplace(key);
    }
    void remove(std::string_view key) override {
        if (!values_->has(key)) return;
        values_->remove(key);
        changed_.emplace(key);
    }
    void removeAll() override {
        values_->removeAll();
        changed_.clear();
        cleared_ = true;
    }
    std::vector<PrefEntry> entries() const override { return values_->entries(); }
    void flush() override { write(false); }
    void flushSoon() override { write(false, emscripten_get_now() - lastPosesMs_ < kPosesEveryMs); }

    // A vector read from its record: its three entries.
    void loadVector(const std::string& key, const std::array<std::uint32_t, 3>& bits) {
        for (int i = 0; i < 3; ++i) {
            PrefValue v;
            v.type = PrefType::Float;
            std::memcpy(&v.f, &bits[static_cast<std::size_t>(i)], sizeof v.f);
            values_->put(key + "xyz"[i], std::move(v));
        }
        vectors_.insert(key);
    }

    // Every value as a change: the records of a profile read from an earlier version's file
    // (`migrating`), or after a failed clear of the records.
    void writeAll(bool migrating) {
        cleared_ = !migrating;
        for (const PrefEntry& e : values_->entries()) changed_.insert(e.key);
        write(migrating);
    }

private:
    // The vector whose entry `key` is (its key without the last letter, x, y or z), when its
    // three entries are floats.
    std::optional<std::string> vectorOf(const std::string& key) const {
        if (key.size() < 2 || (key.back() != 'x' && key.back() != 'y' && key.back() != 'z')) return std::nullopt;
        std::string stem = key.substr(0, key.size() - 1);
        for (const char axis : {'x', 'y', 'z'}) {
            const PrefValue* v = values_->value(stem + axis);
            if (!v || v->type != PrefType::Float) return std::nullopt;
        }
        return stem;
    }

    // `holdPoses`: a vector's new value waits for a later write (what else changed goes now,
    // a vector's removal among it).
    void write(bool migrating, bool holdPoses = false) {
        if (changed_.empty() && !cleared_) return;
        holdPoses = holdPoses && !cleared_ && !migrating;
        if (!holdPoses) lastPosesMs_ = emscripten_get_now();
        if (cleared_) vectors_.clear();
        std::set<std::string, std::less<>> held;
        nlohmann::json put = nlohmann::json::array(), del = nlohmann::json::array();
        nlohmann::json vec = nlohmann::json::array(), vdel = nlohmann::json::array();
        const auto putOne = [&](const std::string& key) {
            const PrefValue* v = values_->value(key);
            if (!v) del.push_back(key);
            else if (v->type == PrefType::Int) put.push_back({key, 0, v->i});
            else if (v->type == PrefType::Float) put.push_back({key, 1, floatBits(v->f)});
            else put.push_back({key, 2, v->text});
        };
        std::set<std::string, std::less<>> vectorsDone;
        for (const std::string& key : changed_) {
            if (const auto stem = vectorOf(key)) {
                if (holdPoses) {
                    held.insert(key);
                    continue;
                }
                if (!vectorsDone.insert(*stem).second) continue;
                vec.push_back({*stem, floatBits(values_->value(*stem + 'x')->f), floatBits(values_->value(*stem + 'y')->f),
                               floatBits(values_->value(*stem + 'z')->f)});
                // Its entries may have been records of their own (an earlier version, or before
                // the three were floats).
                if (vectors_.insert(*stem).second)
                    for (const char axis : {'x', 'y', 'z'}) del.push_back(*stem + axis);
                continue;
            }
            // An entry of a vector no longer whole: the vector's record goes, its entries left
            // become records of their own.
            const bool axis = !key.empty() && (key.back() == 'x' || key.back() == 'y' || key.back() == 'z');
            if (axis && vectors_.erase(key.substr(0, key.size() - 1))) {
                const std::string stem = key.substr(0, key.size() - 1);
                vdel.push_back(stem);
                for (const char axis : {'x', 'y', 'z'})
                    if (stem + axis != key && !changed_.count(stem + axis)) putOne(stem + axis);
            }
            putOne(key);
        }
        changed_ = std::move(held);
        if (put.empty() && del.empty() && vec.empty() && vdel.empty() && !cleared_) return;
        const nlohmann::json changes = {{"clear", cleared_}, {"put", std::move(put)}, {"del", std::move(del)},
                                        {"vec", std::move(vec)}, {"vdel", std::move(vdel)}};
        cleared_ = false;
        jsWriteRecords(changes.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str(), migrating ? 1 : 0,
                       urgent ? 1 : 0);
        persist();  // the files beside the profile (device id, downloaded packs) that changed with it
    }

    std::unique_ptr<Prefs> values_;
    std::set<std::string, std::less<>> changed_;
    std::set<std::string, std::less<>> vectors_;  // stored as a vector's record
    bool cleared_ = false;
    double lastPosesMs_ = -1e300;  // when vectors' new values were last written
};

void removeOldProfile(const std::filesystem::path& folder) {
    std::error_code ignored;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(folder / (std::string(kOldProfile) + suffix), ignored);
    persist();
}

} // namespace

void openPrefsRecords(const std::string& folder) { jsOpenPrefsRecords(folder.c_str()); }

std::unique_ptr<Prefs> openPrefs(const std::filesystem::path& folder) {
    char* text = jsTakeLoadedRecords(folder.string().c_str());
    if (!text) return openMemoryPrefs();  // not the page's storage (the demo's profile): memory only
    const nlohmann::json records = nlohmann::json::parse(text, nullptr, false);
    std::free(text);
    auto values = openMemoryPrefs();
    std::vector<std::pair<std::string, std::array<std::uint32_t, 3>>> vectors;
    if (records.is_array()) {
        for (const auto& r : records) {
            if (!r.is_array() || r.size() != 3 || !r[0].is_string() || !r[1].is_number_integer()) continue;
            PrefValue v;
            const int type = r[1].get<int>();
            if (type == 3 && r[2].is_array() && r[2].size() == 3 &&
                std::all_of(r[2].begin(), r[2].end(), [](const auto& b) { return b.is_number_unsigned(); })) {
                vectors.push_back({r[0].get<std::string>(), {r[2][0].get<std::uint32_t>(), r[2][1].get<std::uint32_t>(),
                                                             r[2][2].get<std::uint32_t>()}});
                continue;
            }
            if (type == 0 && r[2].is_number_integer()) {
                v.type = PrefType::Int;
                v.i = r[2].get<int>();
            } else if (type == 1 && r[2].is_number_unsigned()) {
                v.type = PrefType::Float;
                const std::uint32_t bits = r[2].get<std::uint32_t>();
                std::memcpy(&v.f, &bits, sizeof v.f);
            } else if (type == 2 && r[2].is_string()) {
                v.type = PrefType::Text;
                v.text = r[2].get<std::string>();
            } else {
                continue;
            }
            values->put(r[0].get<std::string>(), std::move(v));
        }
    }
    const bool fresh = values->entries().empty() && vectors.empty();
    auto prefs = std::make_unique<BrowserPrefs>(std::move(values));
    for (const auto& [key, bits] : vectors) prefs->loadVector(key, bits);
    std::error_code ec;
    const std::filesystem::path old = folder / kOldProfile;
    if (std::filesystem::exists(old, ec)) {
        if (fresh) {
            // The earlier version's file: its values become records, and it goes once they are written.
            auto file = openSqlitePrefs(old);
            for (PrefEntry& e : file->entries()) prefs->put(e.key, std::move(e.value));
            file.reset();
            spdlog::info("prefs: the profile in {} moves to the browser's records", old.string());
            migratedFolder = folder;
            prefs->writeAll(true);
        } else {
            removeOldProfile(folder);  // already moved: a copy left by a page closed too early
        }
    }
    return prefs;
}

void flushNow(Prefs& prefs) {
    urgent = true;
    prefs.flush();
    urgent = false;
}

void onStorageTrouble(std::function<void(const std::string&)> handler) { troubleHandler = std::move(handler); }

} // namespace pp::browser

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_storage_trouble(const char* why) {
    if (pp::browser::troubleHandler) pp::browser::troubleHandler(why ? why : "");
}

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_records_rewrite() {
    if (pp::browser::openStore) pp::browser::openStore->writeAll(false);
}

extern "C" EMSCRIPTEN_KEEPALIVE void pairpile_records_migrated() {
    if (!pp::browser::migratedFolder.empty()) pp::browser::removeOldProfile(pp::browser::migratedFolder);
}

#endif
