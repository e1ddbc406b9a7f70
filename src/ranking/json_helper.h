// JsonHelper: the list answers of the ranking server, parsed into the engine's RankingLists,
// from which the ranking board reads them.
//
//   if (JsonHelper::FromJsonSaveToStaticValue<PlayerPosition>(body, rankingLists(engine))) show(...);
//   const auto& rows = rankingLists(engine).playerGlobalPositions;  // absent or rows
//
// An answer that is not JSON, not an object, or holds a list or row of the wrong shape is
// logged and changes nothing.
#pragma once

#include "platform/engine/engine.h"
#include "ranking/ranking_records.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pairpile {

// The two lists of one row type; absent until a list answer arrives. The engine keeps them
// (rankingLists), so they outlive scenes.
template <class T>
struct RankingLists {
    std::optional<std::vector<T>> playerLocalPositions;
    std::optional<std::vector<T>> playerGlobalPositions;
};

inline RankingLists<PlayerPosition>& rankingLists(const pp::Engine& engine) {
    return engine.state<RankingLists<PlayerPosition>>();
}

// The shapes of the answers: {"Items": [...]} and {"Global": [...], "Local": [...]}.
template <class T>
struct Wrapper {
    std::vector<T> Items;
};

template <class T>
struct WrapperArr {
    std::optional<std::vector<T>> Global;
    std::optional<std::vector<T>> Local;
};

class JsonHelper {
public:
    JsonHelper() = delete;

    // Stores "Global" and "Local" of the answer into `into` (each replaced, by absent when
    // the answer lacks it); true when both were present.
    template <class T>
    static bool FromJsonSaveToStaticValue(std::string_view text, RankingLists<T>& into) {
        auto answer = readLists<T>(text);
        return answer && saveLists(std::move(*answer), into);
    }

    // The two steps of it: reading touches nothing shared, so it may run off the main thread
    // (none when unreadable, logged); saving stores what was read, on the main thread.
    template <class T>
    static std::optional<WrapperArr<T>> readLists(std::string_view text) {
        return parse<WrapperArr<T>>(text, [](const nlohmann::json& json) {
            return WrapperArr<T>{listAt<T>(json, "Global"), listAt<T>(json, "Local")};
        });
    }
    template <class T>
    static bool saveLists(WrapperArr<T> answer, RankingLists<T>& into) {
        const bool both = answer.Global && answer.Local;
        into.playerGlobalPositions = std::move(answer.Global);
        into.playerLocalPositions = std::move(answer.Local);
        return both;
    }

    // The "Items" of {"Items": [...]}; empty when the text is not of that form.
    template <class T>
    static std::vector<T> FromJson(std::string_view text) {
        const auto wrapper = parse<Wrapper<T>>(text, [](const nlohmann::json& json) {
            return Wrapper<T>{listAt<T>(json, "Items").value_or(std::vector<T>{})};
        });
        return wrapper ? wrapper->Items : std::vector<T>{};
    }

private:
    template <class T>
    static std::optional<std::vector<T>> listAt(const nlohmann::json& json, const char* key) {
        const auto it = json.find(key);
        if (it == json.end() || it->is_null()) return std::nullopt;
        return it->template get<std::vector<T>>();
    }

    template <class Answer, class Read>
    static std::optional<Answer> parse(std::string_view text, Read read) {
        try {
            const auto json = nlohmann::json::parse(text);
            if (!json.is_object()) throw nlohmann::json::type_error::create(302, "the answer is not an object", &json);
            return read(json);
        } catch (const nlohmann::json::exception& e) {
            spdlog::error("ranking: unreadable list answer: {}", e.what());
            return std::nullopt;
        }
    }
};

} // namespace pairpile
