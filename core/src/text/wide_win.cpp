/*
 * Converts between UTF-8 and UTF-16 by calling the Windows function twice, first for the size and
 * then to fill a string of that size. The lengths are passed explicitly, so no terminating null is
 * needed or counted. system_message sends its text through to_utf8.
 */
#include "text/wide.h"

#include <windows.h>

namespace quillmere::text {

std::wstring to_wide(std::string_view utf8) {
    // The API treats a length of zero as an error, so empty text is answered before the call.
    if (utf8.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

namespace {

std::optional<std::string> convert(std::wstring_view wide, DWORD flags) {
    if (wide.empty()) {
        return std::string();
    }
    const int size = WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    // With WC_ERR_INVALID_CHARS a lone surrogate makes the call return 0, which becomes the
    // nullopt of to_utf8_strict.
    if (size <= 0) {
        return std::nullopt;
    }
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, flags, wide.data(), static_cast<int>(wide.size()), out.data(),
                        size, nullptr, nullptr);
    return out;
}

} // namespace

std::string to_utf8(std::wstring_view wide) {
    return convert(wide, 0).value_or(std::string());
}

std::optional<std::string> to_utf8_strict(std::wstring_view wide) {
    return convert(wide, WC_ERR_INVALID_CHARS);
}

std::string system_message(unsigned long code) {
    wchar_t* buffer = nullptr;
    // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the function store a pointer to its own buffer, hence
    // the cast; LocalFree releases it. Inserts are ignored because no arguments are passed for
    // them.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        return {};
    }
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    // The view points into the buffer, so the copy must be made before it is freed.
    std::string out = to_utf8(text);
    LocalFree(buffer);
    return out;
}

} // namespace quillmere::text
