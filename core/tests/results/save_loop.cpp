// Saves the same result over and over (or the given number of times), alternating two versions,
// and writes one byte to the standard output after each save. The crash test kills it at random
// moments; the flush test traces its system calls.
#include <unistd.h>

#include <iostream>
#include <string>

#include "crash_versions.h"
#include "results/commands.h"

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: results_save_loop <results folder> [saves]\n";
        return 2;
    }
    const unsigned long saves = argc == 3 ? std::stoul(argv[2]) : 0;
    const quillmere::AppPaths paths;
    for (unsigned long i = 0; saves == 0 || i < saves; ++i) {
        const auto& version = quillmere::testing::crash_versions()[i % 2];
        auto saved =
            quillmere::save_result({argv[1], quillmere::testing::kCrashDay,
                                    quillmere::testing::kCrashName, version.text, version.meta},
                                   paths);
        if (!saved) {
            std::cerr << saved.error() << "\n";
            return 1;
        }
        if (::write(STDOUT_FILENO, "s", 1) != 1) {
            return 1;
        }
    }
    return 0;
}
