#include "files/group_save.h"

#include <algorithm>
#include <utility>

#include "files/temporary_name.h"

namespace quillmere::files {

void clear_leftovers(SaveFolder& folder) {
    std::vector<std::string> temporaries;
    std::vector<std::pair<std::string, Leftover>> asides;
    const unsigned long self = this_process();
    for (std::string& name : folder.leftover_names()) {
        auto leftover = parse_leftover(name);
        if (!leftover || leftover->writer == self || !process_is_gone(leftover->writer)) {
            continue;
        }
        if (leftover->original.empty()) {
            temporaries.push_back(std::move(name));
        } else {
            asides.emplace_back(std::move(name), std::move(*leftover));
        }
    }
    // An old file goes back while its save's first file is still the old one (the first file's
    // temporary was never renamed), so the old group is whole again; otherwise it belongs to
    // nothing in the folder. A temporary that decides about an aside not put back stays.
    std::vector<std::string> deciding;
    for (const auto& [aside, leftover] : asides) {
        const PutBack put = folder.exists(leftover.first_temporary)
                                ? folder.put_back(aside, leftover.original)
                                : PutBack::taken;
        if (put == PutBack::taken) {
            folder.remove(aside);
        } else if (put == PutBack::failed) {
            deciding.push_back(leftover.first_temporary);
        }
    }
    for (const std::string& name : temporaries) {
        if (std::ranges::find(deciding, name) == deciding.end()) {
            folder.remove(name);
        }
    }
}

std::optional<GroupFailure> save_group(SaveFolder& folder, std::span<const FileContent> files) {
    clear_leftovers(folder);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (files[i].name.find('\0') != std::string::npos) {
            return GroupFailure{i, std::make_error_code(std::errc::invalid_argument)};
        }
        // A target that is a folder would only fail at its rename, after the files before it
        // were replaced; it is refused before anything is written.
        if (folder.is_folder(files[i].name)) {
            return GroupFailure{i, std::make_error_code(std::errc::is_a_directory)};
        }
    }
    if (files.empty()) {
        return std::nullopt;
    }
    std::vector<std::string> temporaries(files.size());
    // Keeps the temporary of the first file when a file moved aside could not go back, so that
    // the cleaning after this process puts it back.
    const auto remove_temporaries = [&](std::size_t from, bool keep_first) {
        for (std::size_t i = from; i < temporaries.size(); ++i) {
            if (!temporaries[i].empty() && !(i == 0 && keep_first)) {
                folder.remove(temporaries[i]);
            }
        }
    };
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (auto written = folder.write_temporary(files[i].bytes, temporaries[i])) {
            remove_temporaries(0, false);
            return GroupFailure{i, written};
        }
    }

    // The old versions of the later files go aside before the first file is replaced, so that
    // a later file never stands beside a first file it does not belong to.
    std::vector<std::string> asides(files.size());
    const auto put_back_asides = [&] {
        bool all = true;
        for (std::size_t i = 1; i < files.size(); ++i) {
            if (!asides[i].empty()) {
                const PutBack put = folder.put_back(asides[i], files[i].name);
                all = all && put != PutBack::failed;
                if (put == PutBack::taken) {
                    folder.remove(asides[i]);
                }
            }
        }
        return all;
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        asides[i] = aside_name(temporaries[0], files[i].name);
        std::error_code moved = folder.rename(files[i].name, asides[i]);
        if (!moved) {
            continue;
        }
        asides[i].clear();
        // A name too long to be kept aside under: the old version is removed instead, so a kill
        // or a failure can leave it missing but never beside another first file.
        if (folder.is_too_long(moved)) {
            moved = folder.remove(files[i].name);
        }
        if (!moved || folder.is_missing(moved)) {
            continue; // no old version left in place
        }
        remove_temporaries(0, !put_back_asides());
        return GroupFailure{i, moved};
    }
    if (auto renamed = folder.rename(temporaries[0], files[0].name)) {
        remove_temporaries(0, !put_back_asides());
        return GroupFailure{0, renamed};
    }
    const auto remove_asides = [&] {
        for (const std::string& aside : asides) {
            if (!aside.empty()) {
                folder.remove(aside);
            }
        }
    };
    for (std::size_t i = 1; i < files.size(); ++i) {
        if (auto renamed = folder.rename(temporaries[i], files[i].name)) {
            // The first file is already the new one: the old later files cannot go back beside
            // it, and the new first file stays without them.
            remove_asides();
            remove_temporaries(i, false);
            return GroupFailure{i, renamed};
        }
    }
    remove_asides();
    // Makes the renames durable; the new files are already in place when this fails, so a
    // failure only weakens what survives a power loss and is not reported as a failed write.
    folder.flush();
    return std::nullopt;
}

} // namespace quillmere::files
