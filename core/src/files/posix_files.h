#pragma once
// What the POSIX listing shares with the POSIX file layer.
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "files/files.h"

namespace quillmere::files {

// Reads the open regular file into out (replacing its content) within the limit of its kind:
// a file larger than that, or one that grows past it while read, is the too-large error.
std::error_code read_capped(int fd, const struct stat& st, ReadAs kind, std::string& out);

// Clears up after saves of this program that were killed (their process is gone) in the open
// folder: their temporary files are removed, and a file they moved aside goes back when the
// file it belongs to is still the old one, and is removed otherwise. Anything else, and what
// cannot be removed, stays.
void remove_stale_temporaries(int folder);

} // namespace quillmere::files
