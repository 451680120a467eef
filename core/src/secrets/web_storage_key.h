#pragma once
// The API key where an earlier version of the page left it: in plain text, in the web engine's
// local storage of the page (a LevelDB folder of the profile). The page moves such a key into
// its protected form by itself, but the storage only appends the new record: the plain one
// stays in its files until the engine happens to rewrite them. So before the engine opens the
// storage, the shell protects a plain key in place and compacts the storage, overwriting every
// file the compaction drops before it goes.
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "secrets/protector.h"

namespace quillmere {

// The page's storage key of the API key.
inline constexpr std::string_view kPageKeyItem = "quil.key";

enum class StoredKey {
    none,              // no key stored, or no storage yet
    already_protected, // the stored value is a protected form
    protected_now,     // a plain key was replaced by its protected form
};

// Looks at item `item` of `origin` (as the page's address gives it: "scheme://host") in the
// storage folder: a plain value is replaced by what `protector` makes of it, trimmed of white
// space as the page reads it; a value that is only white space is left alone. Then the whole
// storage is compacted, also when nothing was replaced: a page that protected a plain key
// itself left the old record behind. A missing folder is no error. On any error the storage's
// rows are left as they were (the page then protects the key itself, as before).
std::expected<StoredKey, std::string>
protect_key_in_web_storage(const std::filesystem::path& folder, std::string_view origin,
                           std::string_view item, SecretProtector& protector);

} // namespace quillmere
