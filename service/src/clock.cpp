/*
 * Turns time points and days into UTC text and reads days back from text. rfc3339 builds its date
 * part with utc_day_text, and parse_day accepts what either of them writes for four-digit years,
 * giving nothing for malformed text or a day the calendar lacks.
 */
#include "clock.h"

namespace quillmere::service {
namespace {

std::string two(unsigned v) {
    return (v < 10 ? "0" : "") + std::to_string(v);
}

// Signs and spaces are refused, and an empty text gives 0. There is no overflow check: parse_day
// passes at most four characters.
std::optional<int> digits(std::string_view text) {
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

std::string utc_day_text(std::chrono::sys_days day) {
    const std::chrono::year_month_day ymd{day};
    std::string year = std::to_string(static_cast<int>(ymd.year()));
    while (year.size() < 4) {
        year.insert(year.begin(), '0');
    }
    return year + "-" + two(static_cast<unsigned>(ymd.month())) + "-" +
           two(static_cast<unsigned>(ymd.day()));
}

std::string rfc3339(TimePoint t) {
    using namespace std::chrono;
    // Floor rounds towards the past, so times before 1970 also get a time of day that is not
    // negative.
    const auto ms = floor<milliseconds>(t);
    const sys_days day = floor<days>(ms);
    const hh_mm_ss time{ms - day};
    std::string millis = std::to_string(time.subseconds().count());
    while (millis.size() < 3) {
        millis.insert(millis.begin(), '0');
    }
    return utc_day_text(day) + "T" + two(static_cast<unsigned>(time.hours().count())) + ":" +
           two(static_cast<unsigned>(time.minutes().count())) + ":" +
           two(static_cast<unsigned>(time.seconds().count())) + "." + millis + "Z";
}

std::optional<std::chrono::sys_days> parse_day(std::string_view text) {
    // What follows the T is not read, a UTC offset included: 2026-03-07T23:00:00-05:00 gives
    // 2026-03-07.
    if (text.size() > 10 && (text[10] == 'T' || text[10] == 't')) {
        text = text.substr(0, 10);
    }
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') {
        return std::nullopt;
    }
    const auto y = digits(text.substr(0, 4));
    const auto m = digits(text.substr(5, 2));
    const auto d = digits(text.substr(8, 2));
    if (!y || !m || !d) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year{*y},
                                          std::chrono::month{static_cast<unsigned>(*m)},
                                          std::chrono::day{static_cast<unsigned>(*d)}};
    // Catches dates that have the right form but do not exist, such as 2026-02-30.
    if (!ymd.ok()) {
        return std::nullopt;
    }
    return std::chrono::sys_days{ymd};
}

} // namespace quillmere::service
