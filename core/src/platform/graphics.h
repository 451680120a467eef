#pragma once
// Whether the window should draw without the GPU. Qt Quick composites the web view's frames with
// OpenGL; on a software rasterizer that costs more CPU than the page itself (a blinking caret
// alone about 100 ms a second), where Qt Quick's own software backend draws the same frames at a
// tenth of it.
#include <span>
#include <string_view>

namespace quillmere::platform {

// Whether an OpenGL renderer string (GL_RENDERER) names a rasterizer in software: Mesa's
// llvmpipe, softpipe and swrast, OpenSWR, Windows' generic one. An empty string (no context
// could be made) counts as one.
bool is_software_renderer(std::string_view renderer);

// Whether the user chose how to draw: QT_QUICK_BACKEND or QSG_RHI_BACKEND set (their values are
// passed here), or an OpenGL implementation named on the command line or in the web engine's
// flags (--use-gl=…, --use-angle=…). --disable-gpu is no such choice: it keeps the page's own
// drawing off the GPU, not the window's.
bool user_chose_graphics(std::string_view quick_backend, std::string_view rhi_backend,
                         std::span<const std::string_view> switches);

} // namespace quillmere::platform
