#pragma once
// Helpers of the Windows tests: the stand-in program that records how it was started.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::wintest {

// The folder of the running test program, where the build puts the stand-in programs too.
std::filesystem::path program_folder();

// The stand-in program "record_args.exe": started with QM_RECORD_FILE in its environment, it
// writes there its command line, then each argument as CommandLineToArgvW splits it, one per
// line.
std::filesystem::path record_args_program();

struct Recorded {
    std::string command_line;
    std::vector<std::string> arguments; // without the program itself
};

// Points the stand-in's record at the file for every program this process starts from now on.
void record_into(const std::filesystem::path& file);

// Waits for the stand-in's record; nullopt when none came in time.
std::optional<Recorded> wait_for_record(const std::filesystem::path& file);

} // namespace quillmere::wintest
