#pragma once
// Command-line options of quillmere-service.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "accounts.h"

namespace quillmere::service {

struct Options {
    int port = 0;              // 0: the system picks a free port
    std::vector<KeySpec> keys; // accepted bearer keys
    unsigned pace_ms = 0;      // pause between two deltas of a stream
    unsigned rate_limit = 0;   // requests per minute per key, 0 for none
    std::string releases;      // folder served under /client/, empty for none
    bool test_routes = false;  // serve the test behaviours under /test/
    double balance = 5.0;      // starting balance of every key, in USD
    std::size_t prompt_limit = 32000;
    std::size_t threads = 128; // worker threads, one per open connection
    bool help = false;
};

std::expected<Options, std::string> parse_options(const std::vector<std::string>& args);

std::string usage_text();

} // namespace quillmere::service
