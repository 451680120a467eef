// Saves the same result over and over, alternating two versions, and writes one byte to the
// standard output after each save. The crash test kills it at random moments.
#include <unistd.h>

#include <iostream>
#include <string>

#include "crash_versions.h"
#include "results/commands.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: results_save_loop <results folder>\n";
        return 2;
    }
    const quillmere::AppPaths paths;
    for (unsigned long i = 0;; ++i) {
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
}
