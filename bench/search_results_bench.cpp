// Benchmark helper for the search over saved results; the tree comes from list_results_bench.
//   search_results_bench <folder> <runs> <query>   times the search, prints ms and counts
#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "results/search.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() != 3) {
        std::cerr << "usage: search_results_bench <folder> <runs> <query>\n";
        return 2;
    }
    const int runs = std::stoi(args[1]);
    std::vector<double> times;
    quillmere::results::SearchCounts counts;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto result = quillmere::results::search_folder(
            args[0], args[2], [](const quillmere::results::ResultHits&) {}, [] { return false; });
        const auto end = std::chrono::steady_clock::now();
        if (!result) {
            std::cerr << result.error().message() << "\n";
            return 1;
        }
        counts = *result;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    std::ranges::sort(times);
    std::cout << "scanned " << counts.scanned << " hits " << counts.hits << " results "
              << counts.results << (counts.truncated ? " (limit reached)" : "") << " best_ms "
              << times.front() << " median_ms " << times[times.size() / 2] << "\n";
    return 0;
}
