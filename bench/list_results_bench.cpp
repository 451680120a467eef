// Benchmark helper for list_results.
//   list_results_bench make <folder> <results> <text bytes>   writes that many results
//   list_results_bench list <folder> <runs>                   times list_results, prints ms
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "quillmere/deployment.h"
#include "results/commands.h"

namespace {

namespace fs = std::filesystem;

// Pads to two digits, so 7 gives "07" and 12 stays "12"; longer numbers are not cut.
std::string two(int n) {
    return (n < 10 ? "0" : "") + std::to_string(n);
}

// Chinese prose with line breaks and some ASCII, as a result of the service reads.
std::string prose(std::size_t bytes, int seed) {
    static const std::string kLine =
        "他推开门，看见雨还在下。“你来了？”她问，声音很轻。Chapter 12 —";
    std::string out;
    // Adds whole lines only, so no UTF-8 character is split and the text may run past the wanted
    // size by less than one line. Zero bytes give an empty text. The rising seed makes the lines
    // differ.
    while (out.size() < bytes) {
        out += kLine;
        out += std::to_string(seed++);
        out += '\n';
    }
    return out;
}

// The temporary stream is closed at the end of the statement, so the file is complete on return.
// Binary mode keeps line breaks as they are.
void write(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Spreads the results over day folders of a hundred each and writes a text and its metadata file
// for every one, both named from the same stem.
int make(const fs::path& root, int count, std::size_t text_bytes) {
    constexpr int kPerDay = 100;
    for (int i = 0; i < count; ++i) {
        const int day_index = i / kPerDay;
        // Days stop at 28 so that every month is valid. Result 2950 has day index 29, which gives
        // month 02 and day 02. After 336 days the folders repeat.
        const std::string day =
            "2026-" + two(1 + day_index / 28 % 12) + "-" + two(1 + day_index % 28);
        const int second = i % kPerDay;
        // The time part comes from the place within the day: place 75 gives 000115. The running
        // number at the end keeps names unique even when day folders repeat.
        const std::string stem = "quillmerev4-" + two(second / 3600 % 24) + two(second / 60 % 60) +
                                 two(second % 60) + "-" + std::to_string(i);
        const fs::path dir = root / day;
        fs::create_directories(dir);
        write(dir / (stem + ".txt"), prose(text_bytes, i));
        // The ordered type writes the keys in the order given here. The character count is
        // reckoned at three bytes each, the UTF-8 size of a common Chinese character, and is not
        // counted from the text.
        const nlohmann::ordered_json meta = {
            {"schema", "quillmere.result/1"},
            {"app",
             {{"name", quillmere::deployment::product_name},
              {"version", quillmere::deployment::version}}},
            {"saved_at", day + "T09:30:15"},
            {"text_file", stem + ".txt"},
            {"text_chars", text_bytes / 3},
            {"stats", {{"p1_chars", 1000}, {"p2_chars", 1000}, {"skel_chars", 1000}}},
            {"request", {{"base_url", "http://127.0.0.1:1/"}, {"proxy", ""}, {"model", "m"}}},
            {"params",
             {{"p1", prose(3000, i)}, {"p2", prose(3000, i + 1)}, {"skel", prose(3000, i + 2)}}},
            {"generation",
             {{"prompt_tokens", 4000},
              {"completion_tokens", 3000 + i},
              {"cost_usd", 0.01},
              {"finish", "stop"},
              {"truncated", false},
              {"wall_ms", 12000}}}};
        write(dir / (stem + ".meta.json"), meta.dump(2));
    }
    return 0;
}

// As the app lists: with a local data folder, whose day indexes the first run writes (first_ms)
// and the later runs read.
int list(const fs::path& root, int runs) {
    std::vector<double> times;
    std::size_t files = 0;
    // The data folder lies beside the results, not among them: a root named r gets r-local.
    // Removing it first makes the first run start without day indexes, even after an aborted
    // benchmark.
    const fs::path local = root.parent_path() / (root.filename().string() + "-local");
    fs::remove_all(local);
    const quillmere::AppPaths paths{"", local.string(), ""};
    for (int r = 0; r < runs; ++r) {
        const auto start = std::chrono::steady_clock::now();
        auto days = quillmere::list_results({root.string()}, paths);
        // The clock stops before the error check and the counting, so only the listing is timed.
        const auto end = std::chrono::steady_clock::now();
        if (!days) {
            std::cerr << days.error() << "\n";
            return 1;
        }
        // Reset in each run, so the printed number is that of the last run and not a sum.
        files = 0;
        for (const auto& day : *days) {
            files += day.files.size();
        }
        times.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    }
    fs::remove_all(local);
    // Has to be taken before the sort, which loses the order of the runs.
    const double first = times.front();
    std::ranges::sort(times);
    // With five runs the median is the third smallest time; with four it is also the third, the
    // upper of the middle two.
    std::cout << "files " << files << " best_ms " << times.front() << " median_ms "
              << times[times.size() / 2] << " first_ms " << first << "\n";
    return 0;
}

} // namespace

// The mode and the exact number of arguments must both match, otherwise the usage is printed and
// the exit code is 2; a failed listing gives 1.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "make") {
        return make(args[1], std::stoi(args[2]), std::stoul(args[3]));
    }
    if (args.size() == 3 && args[0] == "list") {
        return list(args[1], std::stoi(args[2]));
    }
    std::cerr << "usage: list_results_bench make <folder> <results> <text bytes>\n"
                 "       list_results_bench list <folder> <runs>\n";
    return 2;
}
