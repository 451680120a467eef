#include <windows.h>

#include <atomic>
#include <random>
#include <string>

#include "test_support.h"

namespace quillmere::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    static std::atomic<unsigned> counter{0};
    std::random_device random;
    for (;;) {
        path_ = fs::temp_directory_path() /
                ("qm-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++counter) + "-" + std::to_string(random()));
        std::error_code ec;
        if (fs::create_directory(path_, ec)) {
            return;
        }
        if (ec) {
            throw std::system_error(ec, "cannot make a scratch folder");
        }
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
}

unsigned long dead_process_id() {
    return 4294967292ul;
}

} // namespace quillmere::testing
