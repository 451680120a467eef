#pragma once
// Time seam of the service: the rate limiter and the request history read the clock through it,
// so tests can move time by hand.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::service {

using TimePoint = std::chrono::system_clock::time_point;

class Clock {
public:
    virtual ~Clock() = default;
    virtual TimePoint now() const = 0;
};

class SystemClock final : public Clock {
public:
    TimePoint now() const override { return std::chrono::system_clock::now(); }
};

// UTC with milliseconds, e.g. 2026-03-07T09:30:15.123Z.
std::string rfc3339(TimePoint t);

// The UTC day, e.g. 2026-03-07.
std::string utc_day_text(std::chrono::sys_days day);

// Reads a day from YYYY-MM-DD, or from the date part of an RFC 3339 date-time.
std::optional<std::chrono::sys_days> parse_day(std::string_view text);

} // namespace quillmere::service
