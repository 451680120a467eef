#pragma once
// The writer's draft: the three inputs and the hollowing box, kept in the application's data
// folder so that they survive a restart. The page saves it (debounced) and loads it at start.
#include <expected>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "platform/seams.h"

namespace quillmere {

struct Draft {
    std::string p1;
    std::string p2;
    std::string skel;
    std::string hollow;
    static constexpr auto fields() {
        return std::make_tuple(std::pair{"p1", &Draft::p1}, std::pair{"p2", &Draft::p2},
                               std::pair{"skel", &Draft::skel},
                               std::pair{"hollow", &Draft::hollow});
    }
};
void to_json(nlohmann::ordered_json& j, const Draft& draft);

struct LoadDraftArgs {
    static constexpr auto fields() { return std::make_tuple(); }
};

struct LoadedDraft {
    std::optional<Draft> draft;           // null when there is none (or it was set aside)
    std::optional<std::string> set_aside; // where an unreadable draft was moved to
};
void to_json(nlohmann::ordered_json& j, const LoadedDraft& loaded);

// The folder and name of the draft inside the application's data folder.
inline constexpr std::string_view kDraftFolder = "drafts";
inline constexpr std::string_view kDraftName = "draft.json";

// Written whole or not at all: a crash or a full disk leaves the previous draft.
std::expected<void, std::string> save_draft(const Draft& draft, const AppPaths& paths);
// A draft that cannot be read is renamed aside, never removed, and the answer says where.
std::expected<LoadedDraft, std::string> load_draft(const LoadDraftArgs& args,
                                                   const AppPaths& paths);

} // namespace quillmere
