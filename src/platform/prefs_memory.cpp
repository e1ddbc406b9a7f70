// The preferences store held in a sorted map: the store for tests, the fallback when no file
// can be used, and the read cache under the SQLite store.
#include "platform/prefs.h"

#include <map>      // Required for: std::map (sorted, so entries() needs no sort)
#include <utility>  // Required for: std::move()

namespace pp {
namespace {

class MemoryPrefs final : public Prefs {
public:
    explicit MemoryPrefs(std::string unsavedReason) : unsavedReason_(std::move(unsavedReason)) {}

    std::string unsavedReason() const override { return unsavedReason_; }

    const PrefValue* value(std::string_view key) const override
    {
        const auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }

    // Overwrites in place when the key exists, so a per-frame write of a known key allocates
    // no new key string.
    void put(std::string_view key, PrefValue value) override
    {
        const auto it = values_.find(key);
        if (it != values_.end()) {
            it->second = std::move(value);
            return;
        }
        values_.emplace(std::string(key), std::move(value));
    }

    void remove(std::string_view key) override
    {
        const auto it = values_.find(key);
        if (it != values_.end()) {
            values_.erase(it);
        }
    }

    void removeAll() override { values_.clear(); }

    std::vector<PrefEntry> entries() const override
    {
        std::vector<PrefEntry> all;
        all.reserve(values_.size());
        for (const auto& [key, value] : values_) {
            all.push_back(PrefEntry{key, value});
        }
        return all;
    }

    void flush() override {}

private:
    std::map<std::string, PrefValue, std::less<>> values_;
    std::string unsavedReason_;
};

} // namespace

std::unique_ptr<Prefs> openMemoryPrefs(std::string unsavedReason)
{
    return std::make_unique<MemoryPrefs>(std::move(unsavedReason));
}

} // namespace pp
