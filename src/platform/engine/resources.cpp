// Template registry: loaders by path prefix, loaded templates kept for the run.
#include "platform/engine/resources.h"

#include <spdlog/spdlog.h>

namespace pp {

// Registering a prefix again replaces its loader, while templates and misses already remembered
// stay as they are.
void Resources::addLoader(const std::string& prefix, Loader loader) { loaders_[prefix] = std::move(loader); }

Object* Resources::load(std::string_view path) {
    if (auto it = loaded_.find(path); it != loaded_.end()) return it->second;
    const std::string key(path);
    Object* made = nullptr;
    const auto slash = key.find('/');
    // "Levels/7/3" gives "Levels"; a path without a slash is its own prefix, so a loader can serve
    // one bare name.
    const std::string prefix = slash == std::string::npos ? key : key.substr(0, slash);
    if (auto it = loaders_.find(prefix); it != loaders_.end()) {
        try {
            made = it->second(*this, key);
        } catch (const std::exception& e) {
            spdlog::error("loading '{}' failed: {}", key, e.what());
            made = nullptr;
        }
    }
    // A loader may have stored it under the path already.
    auto [it, inserted] = loaded_.emplace(key, made);
    // emplace leaves an existing entry alone, so a non-null result has to be written over it here.
    // A null result keeps whatever the loader stored itself.
    if (!inserted && made) it->second = made;
    return it->second;
}

Object& Resources::createTemplate(std::string name, Object* parent) {
    auto object = std::make_shared<Object>(std::move(name), nullptr);
    // This share keeps the object alive; loaded_ holds only raw pointers.
    owned_.push_back(object);
    if (parent) object->setParent(parent);
    return *object;
}

Object& Resources::createTemplate(const std::string& path, std::string name) {
    Object& object = createTemplate(std::move(name));
    loaded_[path] = &object;
    return object;
}

void Resources::forgetMisses(const std::string& prefix) {
    for (auto it = loaded_.begin(); it != loaded_.end();) {
        // This is a plain text match at position 0, so "Levels/7" also covers "Levels/70". Loaded
        // templates are kept.
        if (!it->second && it->first.rfind(prefix, 0) == 0) it = loaded_.erase(it);
        else ++it;
    }
}

} // namespace pp
