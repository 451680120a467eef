#include <windows.h>

#include <objbase.h>
#include <shellapi.h>

#include "platform/system.h"
#include "platform/win_error.h"
#include "text/wide.h"

namespace quillmere {
namespace {

// Some shell handlers need COM on the calling thread; a thread that already has it in another
// mode keeps it.
class ComScope {
public:
    ComScope()
        : owned_(SUCCEEDED(
              CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
    ComScope(const ComScope&) = delete;
    ComScope& operator=(const ComScope&) = delete;
    ~ComScope() {
        if (owned_) {
            CoUninitialize();
        }
    }

private:
    bool owned_;
};

// The shell's default action for the target, which is the file the shell opens, so no command
// interpreter reads it; the started program is not waited for.
class ShellOpener final : public Opener {
public:
    std::expected<void, std::string> open(const std::string& target) override {
        if (target.find('\0') != std::string::npos) {
            return std::unexpected(platform::windows_error_text(ERROR_INVALID_PARAMETER));
        }
        const ComScope com;
        const std::wstring file = text::to_wide(target);
        SHELLEXECUTEINFOW info{};
        info.cbSize = sizeof(info);
        // No message box of the shell's own: the failure comes back as the command's text.
        info.fMask = SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
        info.lpVerb = nullptr; // the default verb
        info.lpFile = file.c_str();
        info.nShow = SW_SHOWNORMAL;
        if (!ShellExecuteExW(&info)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_ASSOCIATION) {
                return std::unexpected("系统没有能打开它的程序（" +
                                       platform::windows_error_text(error) + "）");
            }
            return std::unexpected(platform::windows_error_text(error));
        }
        return {};
    }
};

} // namespace

std::unique_ptr<Opener> make_system_opener() {
    return std::make_unique<ShellOpener>();
}

} // namespace quillmere
