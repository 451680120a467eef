#pragma once
// An opener that keeps what it was asked to open, or fails every time with a given description.
#include <expected>
#include <string>
#include <vector>

#include "platform/seams.h"

namespace quillmere::testing {

class RecordingOpener final : public Opener {
public:
    std::vector<std::string> opened;
    std::string failure; // when set, every open fails with this description

    std::expected<void, std::string> open(const std::string& target) override {
        if (!failure.empty()) {
            return std::unexpected(failure);
        }
        opened.push_back(target);
        return {};
    }
};

} // namespace quillmere::testing
