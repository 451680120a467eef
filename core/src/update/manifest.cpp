/*
 * Turns the JSON text of an update manifest into a Manifest for one platform. parse_manifest first
 * checks the members shared by all platforms, then the platform's own entry, and returns at the
 * first problem with a message for the user. The signature is only required to be non-empty text
 * here; its contents are not decoded. Syntax errors come back as values, not as exceptions.
 */
#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "net/text.h"
#include "update/semver.h"

namespace quillmere::update {
namespace {

// Reads `count` digits at `pos` as a number; -1 when they are not all digits.
int digits(std::string_view s, std::size_t pos, std::size_t count) {
    // Text that is too short gives -1 as well, so callers may ask for positions past the end
    // before they have checked the length.
    if (pos + count > s.size()) {
        return -1;
    }
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (s[i] < '0' || s[i] > '9') {
            return -1;
        }
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

// The month must be 1 to 12, as it indexes the table; is_rfc3339_date_time tests that range before
// it calls this. Century years are leap years only when 400 divides them: 2000 has 29 days in
// February, 1900 has 28.
int days_in_month(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// A missing member and one of another type both give nullopt; a caller that must tell them apart
// has to look at the object itself.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace

std::string_view current_platform() {
#if defined(_WIN32)
    return "windows-x86_64";
#elif defined(__aarch64__)
    return "linux-aarch64";
#else
    return "linux-x86_64";
#endif
}

// Works on fixed columns: the date and time fill the first 19 characters, then come an optional
// fraction and a required zone. For example, 2026-02-29T10:00:00Z is refused because that February
// has 28 days.
bool is_rfc3339_date_time(std::string_view s) {
    const int year = digits(s, 0, 4);
    const int month = digits(s, 5, 2);
    const int day = digits(s, 8, 2);
    const int hour = digits(s, 11, 2);
    const int minute = digits(s, 14, 2);
    const int second = digits(s, 17, 2);
    // The length test must stay first: it guards the direct indexing that follows. Twenty is the
    // 19 fixed characters plus the shortest zone, "Z". Second 60 is let through for leap seconds.
    if (s.size() < 20 || year < 0 || s[4] != '-' || s[7] != '-' || month < 1 || month > 12 ||
        day < 1 || day > days_in_month(year, month) || (s[10] != 'T' && s[10] != 't') || hour < 0 ||
        hour > 23 || s[13] != ':' || minute < 0 || minute > 59 || s[16] != ':' || second < 0 ||
        second > 60) {
        return false;
    }
    std::size_t pos = 19;
    if (s[pos] == '.') {
        const std::size_t start = ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
            ++pos;
        }
        // A dot needs at least one digit after it.
        if (pos == start) {
            return false;
        }
    }
    const std::string_view zone = s.substr(pos);
    if (zone == "Z" || zone == "z") {
        return true;
    }
    // The zone may be empty or short here; digits then gives -1, and the size test below comes
    // before any indexing.
    const int zone_hour = digits(zone, 1, 2);
    const int zone_minute = digits(zone, 4, 2);
    return zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':' &&
           zone_hour >= 0 && zone_hour <= 23 && zone_minute >= 0 && zone_minute <= 59;
}

std::expected<Manifest, std::string> parse_manifest(std::string_view json_text,
                                                    std::string_view platform) {
    // The last argument turns exceptions off, so broken JSON yields a discarded value.
    const nlohmann::json doc = nlohmann::json::parse(json_text, nullptr, false);
    if (doc.is_discarded()) {
        return std::unexpected("更新清单不是有效的JSON");
    }
    if (!doc.is_object()) {
        return std::unexpected("更新清单不是JSON对象");
    }
    Manifest manifest;
    const auto version = optional_text(doc, "version");
    // The message shows what was found: the text itself, or the JSON of a value that is not text,
    // such as 3, or null when the member is missing.
    if (!version || !parse_semver(*version)) {
        return std::unexpected(
            "更新清单的版本号不是语义化版本：" +
            (version ? *version : doc.value("version", nlohmann::json()).dump()));
    }
    manifest.version = *version;
    // Notes are optional, so a value of the wrong type counts as no notes and does not spoil the
    // offer.
    manifest.notes = optional_text(doc, "notes");
    if (manifest.notes) {
        manifest.notes = cut_code_points(*manifest.notes, kNotesLimit);
    }
    // Unlike the notes, a date that is present must be valid: a number or null here is an error,
    // while leaving the member out is fine.
    if (doc.contains("pub_date")) {
        manifest.pub_date = optional_text(doc, "pub_date");
        if (!manifest.pub_date || !is_rfc3339_date_time(*manifest.pub_date)) {
            return std::unexpected(
                "更新清单的发布时间不是RFC 3339日期时间：" +
                (manifest.pub_date ? *manifest.pub_date : doc["pub_date"].dump()));
        }
    }
    const std::string where = "更新清单里本平台（" + std::string(platform) + "）";
    const auto platforms = doc.find("platforms");
    if (platforms == doc.end() || !platforms->is_object()) {
        return std::unexpected("更新清单没有platforms对象");
    }
    const auto entry = platforms->find(std::string(platform));
    if (entry == platforms->end() || !entry->is_object()) {
        return std::unexpected(where + "没有可用的版本");
    }
    const auto url = optional_text(*entry, "url");
    if (!url || url->empty()) {
        return std::unexpected(where + "的版本没有url");
    }
    const auto signature = optional_text(*entry, "signature");
    if (!signature || signature->empty()) {
        return std::unexpected(where + "的版本没有signature");
    }
    manifest.url = *url;
    manifest.signature = *signature;
    return manifest;
}

} // namespace quillmere::update
