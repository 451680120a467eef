// A program of its own: it counts every byte the process holds from operator new, to see what a
// search holds at its peak.
#include <gtest/gtest.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "results/search.h"
#include "test_support.h"

namespace {

std::atomic<std::size_t> g_held{0};
std::atomic<std::size_t> g_peak{0};

void count_in(void* p) {
    const std::size_t held = g_held.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    std::size_t peak = g_peak.load();
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
}

} // namespace

void* operator new(std::size_t n) {
    void* p = std::malloc(n == 0 ? 1 : n);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    count_in(p);
    return p;
}

void operator delete(void* p) noexcept {
    if (p != nullptr) {
        g_held.fetch_sub(malloc_usable_size(p));
        std::free(p);
    }
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace quillmere::results {
namespace {

namespace fs = std::filesystem;

// Eight searches of results of 60 MiB each once held every text whole, twice over.
TEST(SearchMemory, HoldsAFewBlocksHoweverLargeTheResult) {
    quillmere::testing::TempDir tmp;
    const fs::path root = tmp.path() / "results";
    fs::create_directories(root / "2026-03-07");
    constexpr std::size_t kTextBytes = std::size_t{32} << 20;
    {
        std::string line(1023, 'x');
        line += '\n';
        std::string text;
        text.reserve(kTextBytes + 16);
        while (text.size() < kTextBytes) {
            text += line;
        }
        text += "雨\n";
        quillmere::testing::write_bytes(root / "2026-03-07" / "a.txt", text);
        quillmere::testing::write_bytes(root / "2026-03-07" / "b.txt", text);
    }
    const std::size_t before = g_held.load();
    g_peak.store(before);
    std::size_t lines = 0;
    auto counts = search_folder(
        root, "雨", [&](const ResultHits& hits) { lines += hits.lines.size(); },
        [] { return false; });
    ASSERT_TRUE(counts.has_value());
    EXPECT_EQ(lines, 2u);
    EXPECT_LT(g_peak.load() - before, kTextBytes / 8);
}

} // namespace
} // namespace quillmere::results
