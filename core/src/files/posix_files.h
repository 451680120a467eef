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

// Removes the temporary files that saves of this program left in the open folder when their
// process was killed (their process is gone). Anything else, and what cannot be removed, stays.
void remove_stale_temporaries(int folder);

} // namespace quillmere::files
