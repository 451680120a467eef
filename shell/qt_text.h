#pragma once
// UTF-8 texts of the core as Qt strings.
#include <string_view>

#include <QString>

namespace quillmere::shell {

inline QString qt_text(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

} // namespace quillmere::shell
