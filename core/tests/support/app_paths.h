#pragma once
// The app's folders inside a test's scratch folder.
#include "platform/seams.h"
#include "test_support.h"

namespace quillmere::testing {

// The executable as "app/quillmere" (its folder not created), no local data folder, and the
// scratch folder as the temporary one.
inline AppPaths scratch_app_paths(const TempDir& tmp) {
    return {(tmp.path() / "app" / "quillmere").string(), "", tmp.text()};
}

} // namespace quillmere::testing
