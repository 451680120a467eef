#pragma once
// The names of the temporary files a save writes before renaming them over their targets:
// ".quillmere-<process id>-<counter>-<random>.tmp". They cannot be mistaken for a result (they do
// not end in ".txt") and no two writers pick the same one; the process id tells later saves and
// listings whether the writer is still alive.
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::files {

std::string temporary_name(unsigned long process_id);

// The writer's process id of a temporary name; nullopt for any other name.
std::optional<unsigned long> temporary_writer(std::string_view name);

} // namespace quillmere::files
