#pragma once
// The crash test's saver program (results_save_loop) as a child process with its standard
// output on a pipe; killed and reaped when it goes. Each platform has its own implementation.
#include <filesystem>
#include <memory>

namespace quillmere::testing {

class SaverProcess {
public:
    explicit SaverProcess(const std::filesystem::path& root);
    ~SaverProcess();
    SaverProcess(const SaverProcess&) = delete;
    SaverProcess& operator=(const SaverProcess&) = delete;

    bool started() const;
    // Waits for the saver's report of one finished save.
    bool saved_once();
    // Kills it at once, wherever it is in a save.
    void kill();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};

} // namespace quillmere::testing
