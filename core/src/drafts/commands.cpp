/*
 * Keeps the draft as one JSON file in the data folder. Saving turns a Draft into JSON, checks it
 * against the size limit of reading and hands it to save_files as a group of one. Loading reads
 * the same file back; a missing file is an empty answer, while one that cannot be read or decoded
 * is renamed, so that a later save does not replace it.
 */
#include "drafts/commands.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include <nlohmann/json.hpp>

#include "bridge/args.h"
#include "files/files.h"
#include "platform/error_text.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoDataFolder = "找不到应用数据文件夹";

fs::path data_folder(const AppPaths& paths) {
    return files::path_from_utf8(paths.local_data);
}

// draft.unreadable-<seconds since 1970>.json, numbered when that name is taken.
fs::path aside_name(const fs::path& folder) {
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::system_clock::now().time_since_epoch());
    const std::string stamp = std::to_string(now.count());
    // With 1700000000 as the stamp, the names tried are draft.unreadable-1700000000.json, then
    // draft.unreadable-1700000000-1.json, and so on. The entry itself is examined, so a dangling
    // link counts as taken too.
    for (int n = 0;; ++n) {
        const std::string suffix = n == 0 ? "" : "-" + std::to_string(n);
        fs::path candidate = folder / ("draft.unreadable-" + stamp + suffix + ".json");
        std::error_code ec;
        if (!fs::exists(fs::symlink_status(candidate, ec))) {
            return candidate;
        }
    }
}

std::optional<Draft> parse(const std::string& text) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // check turns into nullopt.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (document.is_discarded() || !document.is_object()) {
        return std::nullopt;
    }
    auto draft = decode_args<Draft>(document, "load_draft");
    if (!draft) {
        return std::nullopt;
    }
    return *draft;
}

} // namespace

// The keys repeat the names in Draft::fields, so the two must change together.
void to_json(nlohmann::ordered_json& j, const Draft& draft) {
    j = nlohmann::ordered_json{
        {"p1", draft.p1}, {"p2", draft.p2}, {"skel", draft.skel}, {"hollow", draft.hollow}};
}

void to_json(nlohmann::ordered_json& j, const LoadedDraft& loaded) {
    j = nlohmann::ordered_json::object();
    // Both keys are present in every answer, with null for a missing value.
    j["draft"] = loaded.draft ? nlohmann::ordered_json(*loaded.draft) : nullptr;
    j["set_aside"] = loaded.set_aside ? nlohmann::ordered_json(*loaded.set_aside) : nullptr;
}

std::expected<void, std::string> save_draft(const Draft& draft, const AppPaths& paths) {
    // An empty folder would turn the path into a relative one, and the draft would land in the
    // working directory.
    if (paths.local_data.empty()) {
        return std::unexpected("保存草稿失败：" + std::string(kNoDataFolder));
    }
    // Invalid UTF-8 cannot come from the page's record, which is JSON; replace all the same.
    const std::string bytes = nlohmann::ordered_json(draft).dump(
        -1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    // What load_draft could not read back is not written.
    if (bytes.size() > files::kTextReadLimit) {
        // Shifting by 20 gives whole MiB, rounded down: 73,400,320 bytes show as 70.
        return std::unexpected("保存草稿失败：草稿太大（" + std::to_string(bytes.size() >> 20) +
                               " MB），最多 " + std::to_string(files::kTextReadLimit >> 20) +
                               " MB");
    }
    const files::FileContent file{std::string(kDraftName), bytes};
    if (auto failed = files::save_files(data_folder(paths), kDraftFolder, {&file, 1})) {
        return std::unexpected("保存草稿失败（" + files::path_to_utf8(failed->path) + "）：" +
                               platform::error_text(failed->error));
    }
    return {};
}

std::expected<LoadedDraft, std::string> load_draft(const LoadDraftArgs&, const AppPaths& paths) {
    if (paths.local_data.empty()) {
        return std::unexpected("读取草稿失败：" + std::string(kNoDataFolder));
    }
    const fs::path folder = data_folder(paths) / files::path_from_utf8(kDraftFolder);
    const fs::path file = folder / files::path_from_utf8(kDraftName);
    auto text =
        files::read_result_file(data_folder(paths), kDraftFolder, kDraftName, files::ReadAs::text);
    if (!text && (text.error() == std::errc::no_such_file_or_directory)) {
        return LoadedDraft{};
    }
    if (text) {
        if (std::optional<Draft> draft = parse(*text)) {
            return LoadedDraft{std::move(draft), std::nullopt};
        }
    }
    // Reached on every failure but a missing file: a read error, invalid UTF-8, a file past the
    // limit, or JSON that parse refuses.
    const fs::path aside = aside_name(folder);
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec) {
        return std::unexpected("草稿无法读取，也无法移到一旁（" + files::path_to_utf8(file) +
                               "）：" + platform::error_text(ec));
    }
    return LoadedDraft{std::nullopt, files::path_to_utf8(aside)};
}

} // namespace quillmere
