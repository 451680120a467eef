/*
 * Restores, checks and saves the window's position. read_placement turns the stored JSON into a
 * placement or nothing, initial_placement fits that to the screens present now, and
 * write_placement stores the same five keys that the reader demands. A damaged file therefore only
 * costs the remembered position.
 */
#include "window/placement.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "files/files.h"
#include "platform/error_text.h"

namespace quillmere {
namespace {

constexpr std::string_view kFolder = "window";
constexpr std::string_view kName = "placement.json";

// The band along the window's top edge that must lie on a screen for the window to be reached:
// its title bar, at least this wide.
constexpr int kTitleBand = 32;
constexpr int kReachableWidth = 120;

// On a 1920x1080 screen at 0,0 a frame at x = 1800 still shows 120 px and passes, while x = 1801
// fails. Likewise y = 1048 passes (1048 + 32 = 1080) and y = 1049 does not.
bool shows_title_bar(const WindowRect& frame, const WindowRect& screen) {
    const int left = std::max(frame.x, screen.x);
    const int right = std::min(frame.x + frame.width, screen.x + screen.width);
    const int top = frame.y;
    return right - left >= kReachableWidth && top >= screen.y &&
           top + kTitleBand <= screen.y + screen.height;
}

// The frame no larger than the screen and moved inside it as far as needed.
WindowRect fit_into(WindowRect frame, const WindowRect& screen) {
    // std::clamp needs its lower bound no larger than its upper one, hence the inner min: on a
    // screen 800 wide both become 800. The size is settled before the position, because the
    // position's upper bound is computed from it.
    frame.width = std::clamp(frame.width, std::min(kMinimumWidth, screen.width), screen.width);
    frame.height = std::clamp(frame.height, std::min(kMinimumHeight, screen.height), screen.height);
    frame.x = std::clamp(frame.x, screen.x, screen.x + screen.width - frame.width);
    frame.y = std::clamp(frame.y, screen.y, screen.y + screen.height - frame.height);
    return frame;
}

// A 1920x1080 area gives 1280x860 at 320,110.
WindowRect centred(const WindowRect& screen) {
    const int width = std::min(kWindowWidth, screen.width);
    const int height = std::min(kWindowHeight, screen.height);
    return {screen.x + (screen.width - width) / 2, screen.y + (screen.height - height) / 2, width,
            height};
}

} // namespace

WindowPlacement initial_placement(const std::optional<WindowPlacement>& saved,
                                  std::span<const WindowRect> screens) {
    if (screens.empty()) {
        // With no screens to compare against, a saved frame is returned unchanged.
        return saved.value_or(WindowPlacement{{0, 0, kWindowWidth, kWindowHeight}, false});
    }
    if (saved) {
        for (const WindowRect& screen : screens) {
            if (shows_title_bar(saved->frame, screen)) {
                return {fit_into(saved->frame, screen), saved->maximized};
            }
        }
    }
    // The saved frame is unreachable or absent, but a saved maximised state is still kept.
    return {centred(screens.front()), saved && saved->maximized};
}

std::optional<WindowPlacement> read_placement(const AppPaths& paths) {
    if (paths.local_data.empty()) {
        return std::nullopt;
    }
    auto text = files::read_result_file(files::path_from_utf8(paths.local_data), kFolder, kName,
                                        files::ReadAs::meta);
    if (!text) {
        return std::nullopt;
    }
    // With exceptions off, bad JSON gives a discarded value, which is no object. number("x") then
    // fails first, so the later doc.contains and doc[...] run only on an object that has the key.
    const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
    const auto number = [&](const char* key) {
        return doc.is_object() && doc.contains(key) && doc[key].is_number_integer();
    };
    if (!number("x") || !number("y") || !number("width") || !number("height") ||
        !doc.contains("maximized") || !doc["maximized"].is_boolean()) {
        return std::nullopt;
    }
    const WindowRect frame{doc["x"].get<int>(), doc["y"].get<int>(), doc["width"].get<int>(),
                           doc["height"].get<int>()};
    if (frame.width <= 0 || frame.height <= 0) {
        return std::nullopt;
    }
    return WindowPlacement{frame, doc["maximized"].get<bool>()};
}

std::optional<std::string> write_placement(const WindowPlacement& placement,
                                           const AppPaths& paths) {
    if (paths.local_data.empty()) {
        return "找不到应用数据文件夹";
    }
    const std::string bytes = nlohmann::ordered_json{
        {"x", placement.frame.x},
        {"y", placement.frame.y},
        {"width", placement.frame.width},
        {"height", placement.frame.height},
        {"maximized",
         placement.maximized}}.dump();
    const files::FileContent file{std::string(kName), bytes};
    if (auto failed =
            files::save_files(files::path_from_utf8(paths.local_data), kFolder, {&file, 1})) {
        return files::path_to_utf8(failed->path) + "：" + platform::error_text(failed->error);
    }
    // Here nullopt means success; a text is the failure.
    return std::nullopt;
}

} // namespace quillmere
