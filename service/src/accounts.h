#pragma once
// The accounts of the keys the service accepts: balance, request history and rate limit.
// All members are safe to call from the server's worker threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"

namespace quillmere::service {

struct KeySpec {
    std::string key;
    std::string label;
};

// Money is kept in whole micro-dollars so that balances add up exactly.
using Micros = std::int64_t;

// One million prompt tokens cost 1 USD, one million completion tokens 4 USD.
Micros run_cost(std::size_t prompt_tokens, std::size_t completion_tokens);
double to_usd(Micros micros);

struct RunRecord {
    std::string id;
    TimePoint ts;
    std::string model;
    std::size_t prompt_tokens = 0;
    std::size_t completion_tokens = 0;
    Micros cost = 0;
    std::string finish;
};

struct AccountView {
    std::string label;
    Micros balance = 0;
};

struct UsageTotals {
    std::size_t requests = 0;
    std::size_t prompt_tokens = 0;
    std::size_t completion_tokens = 0;
    Micros cost = 0;
};

struct UsageDay {
    std::chrono::sys_days day;
    UsageTotals totals;
};

class Accounts {
public:
    // `rate_per_minute` 0 turns the limit off.
    Accounts(const std::vector<KeySpec>& keys, Micros balance, unsigned rate_per_minute,
             const Clock& clock);

    std::optional<AccountView> find(const std::string& key) const;

    // Counts one request of the key against its limit of the last 60 seconds. Gives nothing when
    // it is admitted, otherwise the whole seconds until the oldest counted request leaves the
    // window (at least 1); a refused request is not counted.
    std::optional<int> admit(const std::string& key);

    // Adds a finished run to the key's history and takes its cost from the balance.
    void record(const std::string& key, const RunRecord& run);

    // The key's runs, newest first, at most `limit`.
    std::vector<RunRecord> recent(const std::string& key, std::size_t limit) const;

    // The key's runs per UTC day from `from` to `to`, both included, days without runs left out.
    std::vector<UsageDay> usage(const std::string& key, std::chrono::sys_days from,
                                std::chrono::sys_days to) const;

    std::string next_run_id();

private:
    struct Account {
        std::string label;
        Micros balance = 0;
        std::vector<RunRecord> runs; // oldest first
        std::deque<TimePoint> window;
    };

    const Clock& clock_;
    const unsigned rate_per_minute_;
    mutable std::mutex mutex_;
    std::map<std::string, Account> accounts_;
    std::uint64_t run_counter_ = 0;
};

} // namespace quillmere::service
