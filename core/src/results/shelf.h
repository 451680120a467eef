#pragma once
// A writer's own keeping of results: a title of their own, removal into the results folder's
// trash, restoring from it, and emptying it. Nothing leaves the disk unless the trash is emptied.
#include <cstdint>
#include <expected>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/seams.h"

namespace quillmere {

// The hidden folder of the results folder where removed results wait, one folder per day. Its
// name is no day name, so the listing and the search pass it by.
inline constexpr std::string_view kTrashFolder = ".trash";

struct SetResultTitleArgs {
    std::string root;
    std::string day;
    std::string name;
    std::string title; // blank removes the writer's title
    static constexpr auto fields() {
        using A = SetResultTitleArgs;
        return std::make_tuple(std::pair{"root", &A::root}, std::pair{"day", &A::day},
                               std::pair{"name", &A::name}, std::pair{"title", &A::title});
    }
};

struct RestoreResultArgs {
    std::string root;
    std::string day;
    std::string name;
    std::string trashed; // the text's name in the day's trash folder, as remove_result answered
    static constexpr auto fields() {
        using A = RestoreResultArgs;
        return std::make_tuple(std::pair{"root", &A::root}, std::pair{"day", &A::day},
                               std::pair{"name", &A::name}, std::pair{"trashed", &A::trashed});
    }
};

// Where a removed result went: its day and name, and its text's name in the trash (the name
// itself, or the stem with "~2", "~3", … when an earlier removal holds that name).
struct TrashedResult {
    std::string day;
    std::string name;
    std::string trashed;
};
inline void to_json(nlohmann::ordered_json& j, const TrashedResult& r) {
    j = {{"day", r.day}, {"name", r.name}, {"trashed", r.trashed}};
}

struct EmptiedTrash {
    std::uint64_t removed = 0; // results (texts) deleted
};
inline void to_json(nlohmann::ordered_json& j, const EmptiedTrash& e) {
    j = {{"removed", e.removed}};
}

struct ReadResultArgs;
struct RootArgs;

// Writes the trimmed title as the member `own_title` of the result's metadata document, after
// its other members (in place when it has one already), or removes it when blank. The document
// is replaced whole or not at all.
std::expected<void, std::string> set_result_title(const SetResultTitleArgs& args,
                                                  const AppPaths& paths);
// Moves the result's text and its metadata document into the trash folder of its day.
std::expected<TrashedResult, std::string> remove_result(const ReadResultArgs& args,
                                                        const AppPaths& paths);
// Moves a removed result back under its name; refused when a result of that name is there.
std::expected<void, std::string> restore_result(const RestoreResultArgs& args,
                                                const AppPaths& paths);
// Deletes the trash folder with everything in it.
std::expected<EmptiedTrash, std::string> empty_trash(const RootArgs& args, const AppPaths& paths);

} // namespace quillmere
