#include <algorithm>

#include "results/listing.h"

namespace quillmere::results {

void order_newest_first(std::vector<ResultDay>& days) {
    // std::string compares byte by byte as unsigned values; a prefix sorts after its extensions
    // when descending.
    for (ResultDay& day : days) {
        std::ranges::sort(day.files,
                          [](const ResultFile& a, const ResultFile& b) { return a.name > b.name; });
    }
    std::ranges::sort(days, [](const ResultDay& a, const ResultDay& b) { return a.day > b.day; });
}

} // namespace quillmere::results
