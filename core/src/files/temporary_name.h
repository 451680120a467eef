#pragma once
// The names of what a save keeps in the day folder while it runs. A temporary file
// ".quillmere-<process id>-<counter>-<random>.tmp" holds a new file before it is renamed over its
// target; it cannot be mistaken for a result (it does not end in ".txt") and no two writers pick
// the same one. An old file is kept aside while the group's first file is replaced as
// ".quillmere-<pid>-<n>-<random>.<its own name>.aside", where ".quillmere-<pid>-<n>-<random>.tmp"
// is the first file's temporary: it says where the file goes back to, and whether it may (only
// while that temporary is still there is the first file in place the old one it belongs to).
// The process id tells later saves and listings whether the writer is still alive.
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::files {

inline constexpr std::string_view kLeftoverHead = ".quillmere-";

std::string temporary_name(unsigned long process_id);

std::string aside_name(std::string_view first_temporary, std::string_view original);

// A temporary or a file moved aside by a save of this program.
struct Leftover {
    unsigned long writer = 0;
    std::string first_temporary; // of the same save; for an aside, the one deciding its fate
    std::string original;        // an aside's own name; empty for a temporary
};

// nullopt for any name that is neither.
std::optional<Leftover> parse_leftover(std::string_view name);

} // namespace quillmere::files
