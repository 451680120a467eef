// Benchmark helper for the search over saved results; the tree comes from list_results_bench.
//   search_results_bench <folder> <runs> <query>         times the search, prints ms and counts
//   search_results_bench together <folder> <n> <query>   n searches at once, prints the peak RSS
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "results/search.h"

namespace {

// The hits are dropped as they arrive and the last callback returns false on each call, so a
// caller gets the final counts or the error and nothing else.
std::expected<quillmere::results::SearchCounts, std::error_code> search(const std::string& folder,
                                                                        const std::string& query) {
    return quillmere::results::search_folder(
        folder, query, [](const quillmere::results::ResultHits&) {}, [] { return false; });
}

// Measures memory, not time: all searches share the folder and query by reference, which holds
// because they are joined before this function returns.
int together(const std::string& folder, int n, const std::string& query) {
    std::vector<std::jthread> searches;
    for (int i = 0; i < n; ++i) {
        searches.emplace_back([&] { (void)search(folder, query); });
    }
    // Destroying a jthread joins it, so every search has ended before the peak is read.
    searches.clear();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // The peak covers the whole process since its start. Linux reports it in KiB, so 204800 prints
    // as 200.
    std::cout << "peak_rss_mib " << usage.ru_maxrss / 1024 << "\n";
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Tested together with the count of four, so with three arguments a folder called "together"
    // is still timed as a folder.
    if (args.size() == 4 && args[0] == "together") {
        return together(args[1], std::stoi(args[2]), args[3]);
    }
    if (args.size() != 3) {
        std::cerr << "usage: search_results_bench <folder> <runs> <query>\n"
                     "       search_results_bench together <folder> <searches> <query>\n";
        return 2;
    }
    const int runs = std::stoi(args[1]);
    std::vector<double> times;
    quillmere::results::SearchCounts counts;
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto result = search(args[0], args[2]);
        const auto end = std::chrono::steady_clock::now();
        if (!result) {
            std::cerr << result.error().message() << "\n";
            return 1;
        }
        // Overwritten by each run; the counts printed are those of the last one.
        counts = *result;
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    // Sorting puts the best time in front and the median at half the size, the upper of the middle
    // two for an even number of runs.
    std::ranges::sort(times);
    std::cout << "scanned " << counts.scanned << " hits " << counts.hits << " results "
              << counts.results << (counts.truncated ? " (limit reached)" : "") << " best_ms "
              << times.front() << " median_ms " << times[times.size() / 2] << "\n";
    return 0;
}
