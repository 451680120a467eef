/*
 * Keeps a writer's own title in a result's metadata document, and moves results into a per-day
 * trash folder, back out of it, or deletes that trash. A result is a pair of files, a text and its
 * metadata document, and move_pair carries both for removal and restoring. Commands that name a
 * result go through checked_root before they build a path from its day and name. remove_result
 * answers the name the text took in the trash, and restore_result needs that name to find it
 * again. No state is held between calls except what lies on disk.
 */
#include "results/shelf.h"

#include <array>
#include <filesystem>
#include <string_view>

#include "files/files.h"
#include "results/commands.h"
#include "results/paths.h"
#include "text/unicode.h"

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using results::path_failure;

constexpr std::string_view kOwnTitle = "own_title";

// The results folder after the checks every command here shares.
std::expected<fs::path, std::string> checked_root(const std::string& root, const std::string& day,
                                                  const std::string& name, const AppPaths& paths) {
    // The callers join day and name to the root as path parts, so both must pass before a root is
    // handed back.
    if (!results::is_day_name(day)) {
        return std::unexpected(results::bad_day_error(day));
    }
    if (auto ok = results::check_result_name(name); !ok) {
        return std::unexpected(ok.error());
    }
    return results::results_root(root, paths);
}

// A regular file itself, not through a link.
bool is_plain_file(const fs::path& path) {
    std::error_code ec;
    // symlink_status looks at the link itself. A missing or unreadable path gives some other type,
    // so the answer is false and nothing is thrown.
    return fs::symlink_status(path, ec).type() == fs::file_type::regular;
}

bool is_plain_folder(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() == fs::file_type::directory;
}

bool exists_at_all(const fs::path& path) {
    std::error_code ec;
    // A link whose target is gone still counts as existing, and so does a path whose status cannot
    // be read. Callers therefore treat a name as free only when nothing is known to be there.
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

std::string stem_of(const std::string& name) {
    return std::string(results::result_stem(name));
}

// The day's trash folder, created, refusing a trash folder or day folder that is a link.
std::expected<fs::path, std::string> trash_day(const fs::path& root, const std::string& day) {
    const fs::path trash = root / files::path_from_utf8(kTrashFolder);
    const fs::path folder = trash / files::path_from_utf8(day);
    // The trash folder is checked and made before the day folder inside it. In the other order, a
    // link standing at the trash's place would be followed while the day folder is created.
    for (const fs::path& f : {trash, folder}) {
        if (exists_at_all(f) && !is_plain_folder(f)) {
            return std::unexpected(
                path_failure("建目录失败（", f, std::make_error_code(std::errc::not_a_directory)));
        }
        if (auto ec = files::make_directories(f)) {
            return std::unexpected(path_failure("建目录失败（", f, ec));
        }
    }
    return folder;
}

// The first name of the pattern stem.txt, stem~2.txt, … whose pair is free in the folder.
std::string free_name(const fs::path& folder, const std::string& name) {
    const std::string stem = stem_of(name);
    // Both names of the pair must be free, since move_pair renames both files. With "a.txt" taken
    // and only the metadata document of "a~2.txt" left behind, the answer is "a~3.txt".
    for (int n = 1;; ++n) {
        const std::string candidate = n == 1 ? name : stem + "~" + std::to_string(n) + ".txt";
        if (!exists_at_all(folder / files::path_from_utf8(candidate)) &&
            !exists_at_all(folder / files::path_from_utf8(results::meta_name(candidate)))) {
            return candidate;
        }
    }
}

// A rename replaces a file already at the target, so the target names must be known to be free:
// free_name sees to that for removal, and the checks in restore_result do for restoring.
std::error_code move(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

// Moves a result's pair from one folder to another, the text last when it arrives (restore) and
// first when it leaves (removal), so that a result is never listed without its document; a
// failed second move puts the first back.
std::expected<void, std::string> move_pair(const fs::path& from_dir, const std::string& from_name,
                                           const fs::path& to_dir, const std::string& to_name,
                                           bool text_first, std::string_view phrase) {
    const fs::path text_from = from_dir / files::path_from_utf8(from_name);
    const fs::path text_to = to_dir / files::path_from_utf8(to_name);
    const fs::path meta_from = from_dir / files::path_from_utf8(results::meta_name(from_name));
    const fs::path meta_to = to_dir / files::path_from_utf8(results::meta_name(to_name));
    // A missing metadata document is no failure: the text then moves alone, whichever order was
    // asked for.
    const bool has_meta = is_plain_file(meta_from);
    if (!has_meta || !text_first) {
        if (has_meta) {
            if (auto ec = move(meta_from, meta_to)) {
                return std::unexpected(path_failure(phrase, meta_from, ec));
            }
        }
        if (auto ec = move(text_from, text_to)) {
            // The undo is needed only if the document went first. The error returned is that of
            // the text's move, not of the undo.
            if (has_meta) {
                move(meta_to, meta_from);
            }
            return std::unexpected(path_failure(phrase, text_from, ec));
        }
        return {};
    }
    if (auto ec = move(text_from, text_to)) {
        return std::unexpected(path_failure(phrase, text_from, ec));
    }
    if (auto ec = move(meta_from, meta_to)) {
        // Puts the text back beside its document, so that a failed removal leaves the result
        // listed under its day.
        move(text_to, text_from);
        return std::unexpected(path_failure(phrase, meta_from, ec));
    }
    return {};
}

} // namespace

std::expected<void, std::string> set_result_title(const SetResultTitleArgs& args,
                                                  const AppPaths& paths) {
    auto root = checked_root(args.root, args.day, args.name, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    const std::string meta = results::meta_name(args.name);
    const fs::path meta_path =
        *root / files::path_from_utf8(args.day) / files::path_from_utf8(meta);
    // The title is added to the document as it stands, so a failed read ends the command before
    // anything is written.
    auto text = files::read_result_file(*root, args.day, meta, files::ReadAs::meta);
    if (!text) {
        return std::unexpected(path_failure("读取失败（", meta_path, text.error()));
    }
    // With exceptions switched off, broken JSON comes back as a discarded value. An array or a
    // number parses but can hold no named member, so it is refused as well.
    auto doc = nlohmann::ordered_json::parse(*text, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        return std::unexpected("元数据文档不是 JSON 对象（" + files::path_to_utf8(meta_path) +
                               "）");
    }
    const std::string_view title = text::trim_white_space(args.title);
    // Erasing a member that is not there does nothing, so clearing a title twice succeeds, though
    // the document is written again.
    if (title.empty()) {
        doc.erase(std::string(kOwnTitle));
    } else {
        doc[std::string(kOwnTitle)] = std::string(title);
    }
    // The page writes its documents with two spaces per level and characters as they are.
    const std::string bytes = doc.dump(2);
    const std::array<files::FileContent, 1> file{files::FileContent{meta, bytes}};
    // `folder` tells a day folder that could not be made from a file that could not be written,
    // and picks the wording of the message.
    if (auto failed = files::save_files(*root, args.day, file)) {
        return std::unexpected(path_failure(failed->folder ? "建目录失败（" : "写入失败（",
                                            failed->path, failed->error));
    }
    return {};
}

std::expected<TrashedResult, std::string> remove_result(const ReadResultArgs& args,
                                                        const AppPaths& paths) {
    auto root = checked_root(args.root, args.day, args.name, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    const fs::path day = *root / files::path_from_utf8(args.day);
    const fs::path text_path = day / files::path_from_utf8(args.name);
    // Checked before trash_day, so that asking for a result that is not there creates no trash
    // folders.
    if (!is_plain_folder(day) || !is_plain_file(text_path)) {
        return std::unexpected("成果不存在：" + args.day + "/" + args.name);
    }
    auto trash = trash_day(*root, args.day);
    if (!trash) {
        return std::unexpected(trash.error());
    }
    // Removing a second "a.txt" of the same day, while the first is still in the trash, stores it
    // as "a~2.txt".
    const std::string trashed = free_name(*trash, args.name);
    if (auto moved = move_pair(day, args.name, *trash, trashed, true, "移入回收站失败（"); !moved) {
        return std::unexpected(moved.error());
    }
    // The original name travels with the trashed one, because restore_result needs both: one to
    // find the text, the other to put it back.
    return TrashedResult{args.day, args.name, trashed};
}

std::expected<void, std::string> restore_result(const RestoreResultArgs& args,
                                                const AppPaths& paths) {
    auto root = checked_root(args.root, args.day, args.name, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    // checked_root does not look at `trashed`, which also becomes a path part below, so it gets
    // the same check as a name.
    if (auto ok = results::check_result_name(args.trashed); !ok) {
        return std::unexpected(ok.error());
    }
    const fs::path trash =
        *root / files::path_from_utf8(kTrashFolder) / files::path_from_utf8(args.day);
    if (!is_plain_folder(trash) || !is_plain_file(trash / files::path_from_utf8(args.trashed))) {
        return std::unexpected("回收站里没有这个成果：" + args.day + "/" + args.trashed);
    }
    const fs::path day = *root / files::path_from_utf8(args.day);
    // Either half of a pair blocks the restore. A metadata document left there without its text
    // would otherwise be replaced by the rename.
    if (exists_at_all(day / files::path_from_utf8(args.name)) ||
        exists_at_all(day / files::path_from_utf8(results::meta_name(args.name)))) {
        return std::unexpected("已有同名成果，未恢复：" + args.day + "/" + args.name);
    }
    // The day folder may have gone since the removal and is then made again, but a link or a file
    // in its place is refused.
    if (exists_at_all(day) && !is_plain_folder(day)) {
        return std::unexpected(
            path_failure("建目录失败（", day, std::make_error_code(std::errc::not_a_directory)));
    }
    if (auto ec = files::make_directories(day)) {
        return std::unexpected(path_failure("建目录失败（", day, ec));
    }
    // The document arrives first, and each file's metadata name follows from its own text name:
    // "a~2.txt" in the trash returns as "a.txt", with its document renamed to match.
    return move_pair(trash, args.trashed, day, args.name, false, "恢复失败（");
}

std::expected<EmptiedTrash, std::string> empty_trash(const RootArgs& args, const AppPaths& paths) {
    auto root = results::results_root(args.root, paths);
    if (!root) {
        return std::unexpected(root.error());
    }
    const fs::path trash = *root / files::path_from_utf8(kTrashFolder);
    EmptiedTrash emptied;
    // With no trash folder there is nothing to delete, which is a success with a count of 0.
    if (!exists_at_all(trash)) {
        return emptied;
    }
    // When a link stands at the trash's place nothing is counted, and remove_all below deletes the
    // link itself without following it.
    if (is_plain_folder(trash)) {
        // Counted before they go, for the writer's message; an unreadable folder counts nothing.
        std::error_code ec;
        // The outer level walks the day folders and the inner one their files. The inner loop has
        // its own error code, so one unreadable day, or a stray file among the days, adds nothing
        // and the count goes on with the next.
        for (fs::directory_iterator day(trash, ec), end; !ec && day != end; day.increment(ec)) {
            std::error_code inner;
            for (fs::directory_iterator entry(day->path(), inner); !inner && entry != end;
                 entry.increment(inner)) {
                // Only names ending in ".txt" count: a folder with "a.txt" and "a~2.txt" adds 2,
                // whatever else lies beside them.
                emptied.removed +=
                    files::path_to_utf8(entry->path().filename()).ends_with(".txt") ? 1 : 0;
            }
        }
    }
    std::error_code ec;
    fs::remove_all(trash, ec);
    // Part of the trash may already be deleted when this fails; the count is dropped and only the
    // error is returned.
    if (ec) {
        return std::unexpected(path_failure("清空回收站失败（", trash, ec));
    }
    return emptied;
}

} // namespace quillmere
