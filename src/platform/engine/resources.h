// Resources: object templates by path ("Levels/7/3", "Templates/starEffect"). A template is
// made on its first load by the loader registered for the path's first segment, and stays
// loaded (and mutable) for the run: renaming it or moving it changes later copies. A path no
// loader knows reads as none, and the miss is remembered too, so probing is cheap.
#pragma once

#include "platform/engine/object.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pp {

class Resources {
public:
    // Makes a template for `path`, or leaves it missing by returning nullptr.
    using Loader = std::function<Object*(Resources&, const std::string& path)>;

    // The loader for paths that begin with `prefix` + "/" ("Levels", "New_Packs").
    void addLoader(const std::string& prefix, Loader loader);
    Object* load(std::string_view path);
    bool exists(std::string_view path) { return load(path) != nullptr; }

    // A new template object outside every scene; children via parent. With a path, it is
    // what load(path) returns from now on.
    Object& createTemplate(std::string name, Object* parent = nullptr);
    Object& createTemplate(const std::string& path, std::string name);
    // Forgets a remembered miss (new content arrived, such as a downloaded pack).
    void forgetMisses(const std::string& prefix);

private:
    std::map<std::string, Loader, std::less<>> loaders_;
    std::map<std::string, Object*, std::less<>> loaded_;  // nullptr marks a miss
    std::vector<std::shared_ptr<Object>> owned_;
};

} // namespace pp
