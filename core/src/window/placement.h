#pragma once
// Where the window opens: where the user left it when a screen still shows it there, else at
// its usual size fitted into the primary screen's available area and centred. The placement is
// kept in the application's data folder when the window closes.
#include <optional>
#include <span>
#include <string>

#include "platform/seams.h"

namespace quillmere {

struct WindowRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

struct WindowPlacement {
    WindowRect frame; // the normal (not maximised) geometry
    bool maximized = false;
    friend bool operator==(const WindowPlacement&, const WindowPlacement&) = default;
};

// The usual size, and the smallest: narrow enough for the page's stacked layout (900 px wide).
inline constexpr int kWindowWidth = 1280;
inline constexpr int kWindowHeight = 860;
inline constexpr int kMinimumWidth = 860;
inline constexpr int kMinimumHeight = 600;

// screens: the available areas of every screen, the primary one first (none: nothing known).
WindowPlacement initial_placement(const std::optional<WindowPlacement>& saved,
                                  std::span<const WindowRect> screens);

// The kept placement; nullopt when there is none or it cannot be read.
std::optional<WindowPlacement> read_placement(const AppPaths& paths);
std::optional<std::string> write_placement(const WindowPlacement& placement, const AppPaths& paths);

} // namespace quillmere
