/*
 * Decides which folder results go to and which day and file names are acceptable. A root setting
 * is trimmed and tested as text before it becomes a path; a blank one leads to a folder beside the
 * executable, then to one under the local data or temp folder. Refusals come back as message text
 * in the unexpected side, not as exceptions. The functions share no state, but picking the default
 * folder touches the disk.
 */
#include "results/paths.h"

#include "files/files.h"
#include "platform/error_text.h"
#include "text/unicode.h"

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif

bool is_windows_separator(char c) {
    return c == '/' || c == '\\';
}

bool is_ascii_letter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// One path component starting at text[at]: its length (0 when it is empty).
std::size_t component_length(std::string_view text, std::size_t at) {
    // A start equal to the size is fine and gives 0, which the share test below relies on.
    std::size_t end = at;
    while (end < text.size() && !is_windows_separator(text[end])) {
        ++end;
    }
    return end - at;
}

// "C:\x" passes by its first three characters, while "C:x" fails because it depends on the drive's
// current folder. For "\\srv\share" the server is 3 long, so the share starts at index 6 and its
// length 5 makes the path absolute; "\\srv\" has an empty share and fails.
bool is_windows_absolute(std::string_view t) {
    if (t.size() >= 3 && is_ascii_letter(t[0]) && t[1] == ':' && is_windows_separator(t[2])) {
        return true;
    }
    if (t.size() < 2 || !is_windows_separator(t[0]) || !is_windows_separator(t[1])) {
        return false;
    }
    // Verbatim (\\?\...) and device (\\.\...) paths name their target after the prefix.
    if (t.size() >= 4 && (t[2] == '?' || t[2] == '.') && is_windows_separator(t[3])) {
        // The four-character prefix alone names no target.
        return t.size() > 4;
    }
    const std::size_t server = component_length(t, 2);
    if (server == 0 || 2 + server >= t.size()) {
        return false;
    }
    return component_length(t, 2 + server + 1) > 0;
}

std::expected<fs::path, std::string> default_results_root(const AppPaths& paths) {
    if (!paths.executable.empty()) {
        const fs::path exe_dir = files::path_from_utf8(paths.executable).parent_path();
        // A bare or relative executable path gives no dependable folder, so the fallback is used.
        if (!exe_dir.empty() &&
            is_absolute_path_text(files::path_to_utf8(exe_dir), kWindowsPaths)) {
            fs::path beside = exe_dir / "output";
            // An "output" folder there that this user may not write to is as good as none.
            if (!files::make_directories(beside) && files::is_writable_folder(beside)) {
                return beside;
            }
        }
    }
    const fs::path fallback = !paths.local_data.empty()
                                  ? files::path_from_utf8(paths.local_data) / "output"
                                  : files::path_from_utf8(paths.temp) / "Quillmere" / "output";
    // Only when the platform could tell none of its folders; a relative folder would land
    // wherever the process happens to run.
    if (!is_absolute_path_text(files::path_to_utf8(fallback), kWindowsPaths)) {
        return std::unexpected("成果文件夹必须是绝对路径：" + files::path_to_utf8(fallback));
    }
    // The folder is handed out even when it cannot be created: the command that writes into it
    // then reports the failure with the path.
    files::make_directories(fallback);
    return fallback;
}

} // namespace

bool is_absolute_path_text(std::string_view text, bool windows) {
    if (windows) {
        return is_windows_absolute(text);
    }
    return !text.empty() && text.front() == '/';
}

std::expected<fs::path, std::string> results_root(std::string_view root, const AppPaths& paths) {
    const std::string_view trimmed = text::trim_white_space(root);
    if (trimmed.empty()) {
        return default_results_root(paths);
    }
    if (!is_absolute_path_text(trimmed, kWindowsPaths)) {
        return std::unexpected("成果文件夹必须是绝对路径：" + std::string(trimmed));
    }
    // A configured folder is neither created nor tested for writing here, unlike the default one.
    return files::path_from_utf8(trimmed);
}

bool is_day_name(std::string_view day) {
    if (day.size() != 10) {
        return false;
    }
    for (std::size_t i = 0; i < day.size(); ++i) {
        // Only the shape counts, so "2026-13-99" passes. The fixed width lets the search sort day
        // names as plain text to get the newest first.
        const bool ok = (i == 4 || i == 7) ? day[i] == '-' : (day[i] >= '0' && day[i] <= '9');
        if (!ok) {
            return false;
        }
    }
    return true;
}

std::expected<std::string, std::string> clean_result_name(std::string_view name) {
    if (auto slash = name.rfind('/'); slash != std::string_view::npos) {
        name.remove_prefix(slash + 1);
    }
    if (auto backslash = name.rfind('\\'); backslash != std::string_view::npos) {
        name.remove_prefix(backslash + 1);
    }
    name = text::trim_white_space(name);
    if (name.empty() || name == "." || name == "..") {
        return std::unexpected("文件名无效");
    }
    return std::string(name);
}

// "a.txt.txt" gives "a" and ".txt" gives an empty stem. The result points into the caller's text
// and must not outlive it.
std::string_view result_stem(std::string_view name) {
    constexpr std::string_view kTxt = ".txt";
    while (name.ends_with(kTxt)) {
        name.remove_suffix(kTxt.size());
    }
    return name;
}

std::string meta_name(std::string_view name) {
    return std::string(result_stem(name)) + ".meta.json";
}

std::string bad_day_error(std::string_view day) {
    return "日期目录名无效：" + std::string(day) + "（形如2026-10-28）";
}

// Two dots are refused anywhere, even in "a..b.txt", and the ending is case-sensitive, so "a.TXT"
// fails.
std::expected<void, std::string> check_result_name(const std::string& name) {
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        name.find("..") != std::string::npos) {
        return std::unexpected("非法文件名：" + name);
    }
    if (!name.ends_with(".txt")) {
        return std::unexpected("只认 .txt：" + name);
    }
    return {};
}

std::string path_failure(std::string_view phrase, const std::filesystem::path& path,
                         const std::error_code& ec) {
    return std::string(phrase) + files::path_to_utf8(path) + "）：" + platform::error_text(ec);
}

} // namespace quillmere::results
