#pragma once
// The steps of a group save (see save_files) and of the clearing up after killed ones, shared by
// the platforms over the few operations each gives on one day folder. Names are UTF-8 names
// inside that folder.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/files.h"

namespace quillmere::files {

enum class PutBack { restored, taken, failed };

class SaveFolder {
public:
    virtual ~SaveFolder() = default;

    // Writes a new temporary file (temporary_name) whole and flushed; its name is set even on
    // failure once the file exists, so that the caller removes it.
    virtual std::error_code write_temporary(std::string_view bytes, std::string& name) = 0;
    // Renames from to to, replacing what is there.
    virtual std::error_code rename(const std::string& from, const std::string& to) = 0;
    // Renames aside back to original unless something has taken that name.
    virtual PutBack put_back(const std::string& aside, const std::string& original) = 0;
    virtual std::error_code remove(const std::string& name) = 0;
    // Whether the name is there, or a folder, itself (a link is not followed).
    virtual bool exists(const std::string& name) = 0;
    virtual bool is_folder(const std::string& name) = 0;
    // Makes the renames durable.
    virtual void flush() = 0;
    // The names in the folder that begin with kLeftoverHead.
    virtual std::vector<std::string> leftover_names() = 0;

    // What the rename of a missing file, and of a name too long for the aside name, answer.
    virtual bool is_missing(const std::error_code& ec) const = 0;
    virtual bool is_too_long(const std::error_code& ec) const = 0;
};

// This process, and whether another process of that id is gone; each platform's own.
unsigned long this_process();
bool process_is_gone(unsigned long id);

struct GroupFailure {
    std::size_t file; // index of the file the failure names
    std::error_code error;
};

// Saves the group into the folder as save_files says, after clearing up; nullopt when saved.
std::optional<GroupFailure> save_group(SaveFolder& folder, std::span<const FileContent> files);

// Clears up after saves of this program that were killed (their process is gone): their
// temporary files are removed, and a file they moved aside goes back when the file it belongs to
// is still the old one and no other has taken its name, and is removed otherwise. Anything else,
// and what cannot be removed, stays.
void clear_leftovers(SaveFolder& folder);

} // namespace quillmere::files
