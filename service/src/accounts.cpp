/*
 * Keeps the accounts in memory, one per key. A request looks its key up with find and passes
 * admit; after a run, record takes the cost from the balance and extends the history that recent
 * and usage read back. The constructor fills the map, and no key is added or removed after that.
 * One mutex guards balances, histories and rate windows, and results are copies, so callers hold
 * nothing inside the map.
 */
#include "accounts.h"

#include <algorithm>

namespace quillmere::service {
namespace {

constexpr auto rate_window = std::chrono::seconds(60);

} // namespace

Micros run_cost(std::size_t prompt_tokens, std::size_t completion_tokens) {
    // In micro-dollars, 1000 prompt and 500 completion tokens give 1000 + 4 * 500 = 3000, which is
    // 0.003 USD.
    return static_cast<Micros>(prompt_tokens) + 4 * static_cast<Micros>(completion_tokens);
}

double to_usd(Micros micros) {
    return static_cast<double>(micros) / 1e6;
}

Accounts::Accounts(const std::vector<KeySpec>& keys, Micros balance, unsigned rate_per_minute,
                   const Clock& clock)
    : clock_(clock), rate_per_minute_(rate_per_minute) {
    for (const KeySpec& spec : keys) {
        accounts_[spec.key] = Account{spec.label, balance, {}, {}};
    }
}

std::optional<AccountView> Accounts::find(const std::string& key) const {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(key);
    if (it == accounts_.end()) {
        return std::nullopt;
    }
    return AccountView{it->second.label, it->second.balance};
}

std::optional<int> Accounts::admit(const std::string& key) {
    if (rate_per_minute_ == 0) {
        return std::nullopt;
    }
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(key);
    if (it == accounts_.end()) {
        return std::nullopt;
    }
    std::deque<TimePoint>& window = it->second.window;
    const TimePoint now = clock_.now();
    // An entry exactly 60 seconds old has left the window. After this loop the front entry is
    // younger than that, so the wait computed below is above zero.
    while (!window.empty() && window.front() + rate_window <= now) {
        window.pop_front();
    }
    if (window.size() < rate_per_minute_) {
        window.push_back(now);
        return std::nullopt;
    }
    const auto wait = window.front() + rate_window - now;
    // Rounded up so that the slot is free once the client has waited: with a limit of 2 and
    // entries at 0 s and 10 s, a request at 30.5 s has 29.5 s to go and is told 30.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wait).count();
    return static_cast<int>(std::max<decltype(seconds)>(seconds, 1));
}

void Accounts::record(const std::string& key, const RunRecord& run) {
    std::lock_guard lock(mutex_);
    const auto it = accounts_.find(key);
    if (it == accounts_.end()) {
        return;
    }
    it->second.balance -= run.cost;
    it->second.runs.push_back(run);
}

std::vector<RunRecord> Accounts::recent(const std::string& key, std::size_t limit) const {
    std::lock_guard lock(mutex_);
    std::vector<RunRecord> out;
    const auto it = accounts_.find(key);
    if (it == accounts_.end()) {
        return out;
    }
    const std::vector<RunRecord>& runs = it->second.runs;
    for (auto run = runs.rbegin(); run != runs.rend() && out.size() < limit; ++run) {
        out.push_back(*run);
    }
    return out;
}

std::vector<UsageDay> Accounts::usage(const std::string& key, std::chrono::sys_days from,
                                      std::chrono::sys_days to) const {
    std::lock_guard lock(mutex_);
    // The map is ordered by day, so the result runs from the oldest day to the newest.
    std::map<std::chrono::sys_days, UsageTotals> by_day;
    if (const auto it = accounts_.find(key); it != accounts_.end()) {
        for (const RunRecord& run : it->second.runs) {
            const auto day = std::chrono::floor<std::chrono::days>(run.ts);
            if (day < from || day > to) {
                continue;
            }
            UsageTotals& totals = by_day[day];
            ++totals.requests;
            totals.prompt_tokens += run.prompt_tokens;
            totals.completion_tokens += run.completion_tokens;
            totals.cost += run.cost;
        }
    }
    std::vector<UsageDay> days;
    for (const auto& [day, totals] : by_day) {
        days.push_back({day, totals});
    }
    return days;
}

std::string Accounts::next_run_id() {
    std::lock_guard lock(mutex_);
    std::string digits = std::to_string(++run_counter_);
    // Pads to six digits, so 7 gives req-000007; longer numbers are kept whole.
    while (digits.size() < 6) {
        digits.insert(digits.begin(), '0');
    }
    return "req-" + digits;
}

} // namespace quillmere::service
