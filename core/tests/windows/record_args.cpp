// Stand-in for a browser, a file manager or an installer: records how it was started into the
// file named by QM_RECORD_FILE (the command line, then one argument per line, all UTF-8). The
// record is written under another name and renamed, so a reader sees it whole or not at all.
#include <windows.h>

#include <shellapi.h>

#include <string>

#include "text/wide.h"

int main() {
    wchar_t target[32768];
    const DWORD length = GetEnvironmentVariableW(L"QM_RECORD_FILE", target, 32768);
    if (length == 0 || length >= 32768) {
        return 2;
    }
    const std::wstring record(target, length);
    const wchar_t* line = GetCommandLineW();
    std::string out = quillmere::text::to_utf8(line) + "\n";
    int count = 0;
    wchar_t** args = CommandLineToArgvW(line, &count);
    for (int i = 1; i < count; ++i) {
        out += quillmere::text::to_utf8(args[i]) + "\n";
    }
    LocalFree(args);
    const std::wstring partial = record + L".partial";
    HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return 3;
    }
    DWORD written = 0;
    const bool ok =
        WriteFile(file, out.data(), DWORD(out.size()), &written, nullptr) && written == out.size();
    CloseHandle(file);
    return ok && MoveFileExW(partial.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING) ? 0 : 4;
}
