/*
 * Gives the tests scratch folders that live as long as a TempDir object, and child processes whose
 * output lands in a file descriptor of the caller's. spawn_process joins its UTF-8 arguments into
 * one quoted UTF-16 command line, prepares inheritable handles for the standard streams, and names
 * exactly those handles for inheritance. It hands back the process id without waiting for the
 * child.
 */
#include <windows.h>

#include <io.h>

#include <atomic>
#include <random>
#include <string>

#include "test_support.h"

namespace quillmere::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    // create_directory returns false with no error when the folder already exists. The loop then
    // draws a new name, so two objects cannot share a folder.
    for (;;) {
        path_ = fs::temp_directory_path() /
                ("qm-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter) + "-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) {
            return;
        }
        if (ec) {
            throw std::system_error(ec, "cannot make a scratch folder");
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error code overload keeps the destructor from throwing. A file that cannot be removed is
    // left behind without a word.
    fs::remove_all(path_, ec);
}

unsigned long dead_process_id() {
    return 4294967292ul;
}

namespace {

std::wstring wide(const std::string& utf8) {
    // The first call measures and the second fills. An explicit length means no terminator is
    // counted: the three bytes of 你 give n = 1, and an empty string gives 0.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

// One argument as CommandLineToArgvW reads it back.
std::wstring quoted(const std::wstring& argument) {
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are plain text unless a quote follows. One backslash before a quote becomes
        // three: two for the backslash, one to escape the quote.
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // Trailing backslashes are doubled, or the last one would escape the closing quote.
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

} // namespace

std::expected<pid_t, std::string> spawn_process(const std::vector<std::string>& argv, int output_fd,
                                                bool with_stderr) {
    std::wstring line;
    for (const std::string& arg : argv) {
        line += (line.empty() ? L"" : L" ") + quoted(wide(arg));
    }
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
    HANDLE output = nullptr;
    // The duplicate is inheritable whatever the descriptor's own handle is, and the descriptor
    // stays the caller's to close.
    if (!DuplicateHandle(GetCurrentProcess(), reinterpret_cast<HANDLE>(_get_osfhandle(output_fd)),
                         GetCurrentProcess(), &output, 0, TRUE, DUPLICATE_SAME_ACCESS)) {
        CloseHandle(input);
        return std::unexpected("cannot hand the output over to " + argv[0]);
    }
    // Standard error stays this process's own unless it goes with the output.
    HANDLE error_out = nullptr;
    if (!with_stderr) {
        DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(),
                        &error_out, 0, TRUE, DUPLICATE_SAME_ACCESS);
    }
    std::vector<HANDLE> handles = {input, output};
    if (error_out != nullptr) {
        handles.push_back(error_out);
    }
    SIZE_T size = 0;
    // This call is meant to fail: it reports the bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    std::vector<unsigned char> storage(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
    InitializeProcThreadAttributeList(attributes, 1, 0, &size);
    // The list limits inheritance to these handles, so an unrelated pipe end cannot leak into the
    // child and hold back its end of file. It keeps a pointer to the vector's data, so handles
    // must stay unchanged until the list is deleted.
    UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                              handles.size() * sizeof(HANDLE), nullptr, nullptr);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = with_stderr ? output : error_out;
    startup.lpAttributeList = attributes;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write to the command line, hence the mutable buffer. Inheritance must be
    // on for the handle list to work.
    const bool started = CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NEW_PROCESS_GROUP | EXTENDED_STARTUPINFO_PRESENT,
                                        nullptr, nullptr, &startup.StartupInfo, &info);
    // Read before the cleanup calls, which may overwrite it.
    const DWORD error = GetLastError();
    DeleteProcThreadAttributeList(attributes);
    // The child has its own copies by now. Keeping the output open here would stop a pipe's reader
    // from seeing the end.
    for (HANDLE handle : handles) {
        CloseHandle(handle);
    }
    if (!started) {
        return std::unexpected("cannot start " + argv[0] + ": Windows error " +
                               std::to_string(error));
    }
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
    return static_cast<pid_t>(info.dwProcessId);
}

} // namespace quillmere::testing
