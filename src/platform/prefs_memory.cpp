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

    bool has(std::string_view key) const override { return values_.find(key) != values_.end(); }

    int getInt(std::string_view key) const override
    {
        const PrefValue* value = find(key, PrefType::Int);
        return value ? value->i : 0;
    }

    float getFloat(std::string_view key) const override
    {
        const PrefValue* value = find(key, PrefType::Float);
        return value ? value->f : 0.0f;
    }

    std::string getText(std::string_view key) const override
    {
        const PrefValue* value = find(key, PrefType::Text);
        return value ? value->text : std::string();
    }

    void setInt(std::string_view key, int value) override
    {
        PrefValue stored;
        stored.type = PrefType::Int;
        stored.i = value;
        put(key, std::move(stored));
    }

    void setFloat(std::string_view key, float value) override
    {
        PrefValue stored;
        stored.type = PrefType::Float;
        stored.f = value;
        put(key, std::move(stored));
    }

    void setText(std::string_view key, std::string_view value) override
    {
        PrefValue stored;
        stored.type = PrefType::Text;
        stored.text = value;
        put(key, std::move(stored));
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
    const PrefValue* find(std::string_view key, PrefType type) const
    {
        const auto it = values_.find(key);
        if (it == values_.end() || it->second.type != type) {
            return nullptr;
        }
        return &it->second;
    }

    // Overwrites in place when the key exists, so a per-frame write of a known key allocates
    // no new key string.
    void put(std::string_view key, PrefValue value)
    {
        const auto it = values_.find(key);
        if (it != values_.end()) {
            it->second = std::move(value);
            return;
        }
        values_.emplace(std::string(key), std::move(value));
    }

    std::map<std::string, PrefValue, std::less<>> values_;
    std::string unsavedReason_;
};

} // namespace

std::unique_ptr<Prefs> openMemoryPrefs(std::string unsavedReason)
{
    return std::make_unique<MemoryPrefs>(std::move(unsavedReason));
}

} // namespace pp
