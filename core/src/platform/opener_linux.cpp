#include "platform/system.h"

namespace quillmere {
namespace {

class XdgOpener final : public Opener {
public:
    std::expected<void, std::string> open(const std::string&) override {
        return std::unexpected("not available yet");
    }
};

} // namespace

std::unique_ptr<Opener> make_system_opener() { return std::make_unique<XdgOpener>(); }

} // namespace quillmere
