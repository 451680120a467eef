#pragma once
// The switches the client adds to the web engine's own command line (the text of
// QTWEBENGINE_CHROMIUM_FLAGS), kept alongside whatever the user or a test already put there.
#include <string>
#include <string_view>

namespace quillmere::platform {

// The page's scripts live as long as the window. Chromium compresses their sources a few
// seconds after the load (about 25 ms of CPU for the page's 250 KB) and decompresses them at the
// first click that compiles a function not run yet; the client keeps them as they are.
inline constexpr std::string_view kUncompressedScriptsFeature = "CompressParkableStrings";

// `flags` with `feature` among the disabled features: added to the last --disable-features
// switch (the one the engine reads when there are several), or as a switch of its own. Flags
// that disable it already come back unchanged.
std::string with_disabled_feature(std::string_view flags, std::string_view feature);

} // namespace quillmere::platform
