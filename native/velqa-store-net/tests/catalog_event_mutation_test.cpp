// Seeded mutations of the event stream's seed messages through its message reader: no input
// crashes it, and the loop must see both outcomes or it tests nothing. Run under ASan/UBSan too.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>

#include "velqa-store-net/catalog/events.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> catalog_event_seeds() {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(fs::path(VELQA_SOURCE_DIR) / "native/velqa-store-net/fuzz/seeds"))
        if (e.path().filename().string().starts_with("catalog-event-")) {
            std::ifstream f(e.path(), std::ios::binary);
            out.emplace_back(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        }
    // Directory order is unspecified; sorting makes the seeded generator pick the same messages on
    // each machine.
    std::sort(out.begin(), out.end());
    return out;
}

TEST(CatalogEventMutations, EveryMutationIsTakenOrIgnored) {
    const auto seeds = catalog_event_seeds();
    ASSERT_GE(seeds.size(), 3u);
    // A fixed seed repeats the same 20000 inputs, so a failure can be reproduced.
    std::mt19937_64 rng(165);
    const std::string alphabet = "{}[]\":,.-+e0123456789 \t\\u00";
    std::size_t taken = 0, ignored = 0;
    for (int i = 0; i < 20000; ++i) {
        std::string s = seeds[rng() % seeds.size()];
        // One to three edits are stacked on a seed. Erasing can empty the text, hence the checks
        // for empty before indexing or taking a remainder by its size.
        for (int n = 1 + int(rng() % 3); n > 0; --n) {
            const std::size_t at = s.empty() ? 0 : rng() % s.size();
            switch (rng() % 5) {
                case 0: if (!s.empty()) s[at] = char(rng()); break;
                case 1: s.insert(at, 1, alphabet[rng() % alphabet.size()]); break;
                case 2: if (!s.empty()) s.erase(at, 1 + rng() % 4); break;
                case 3: s.insert(at, s.substr(at, rng() % 8)); break;
                // Reached by about one edit in 250 (a fifth, then one in 50). The added spaces
                // alone fill the limit, so any text that had content goes over it.
                default: if (rng() % 50 == 0) s.append(kCatalogEventTextLimit, ' '); break;
            }
        }
        const auto got = parse_catalog_event(s);
        if (got) {
            ++taken;
            EXPECT_LE(s.size(), kCatalogEventTextLimit);
            // Whatever is accepted must still spell out the type in its raw bytes.
            EXPECT_NE(s.find("catalog_changed"), std::string::npos);
        } else {
            ++ignored;
        }
    }
    EXPECT_GT(taken, 500u);
    EXPECT_GT(ignored, 500u);
}

}  // namespace
}  // namespace velqa::storenet
