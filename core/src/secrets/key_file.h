#pragma once
// The master key in a file that only the user may read: "master.key" in the user's config folder
// for this application, created with mode 0600 inside a folder created with mode 0700.
#include <string>

#include "secrets/sodium_protector.h"

namespace quillmere {

class KeyFileSource final : public MasterKeySource {
public:
    explicit KeyFileSource(std::string path);

    std::expected<std::optional<MasterKey>, std::string> load() override;
    std::expected<MasterKey, std::string> load_or_create() override;

    const std::string& path() const { return path_; }

private:
    std::string path_;
};

// "$XDG_CONFIG_HOME/com.quillmere.client/master.key", or under "~/.config" when XDG_CONFIG_HOME
// is not an absolute path; empty when neither can be told.
std::string default_key_file_path();

} // namespace quillmere
