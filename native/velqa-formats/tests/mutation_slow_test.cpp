// Seeded mutations of small valid files through the import entry: no crash, no sanitizer
// report, every record read unflattens. Run under ASan/UBSan (build with
// -DVELQA_SANITIZE=address,undefined), where an allocation over 256 MiB aborts.
#include "mutation_seeds.hpp"

#include "velqa-formats/artifact.hpp"
#include "velqa-record/flat.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer calls this function at start-up for its default options. With it, a damaged
// length field that asks for a huge buffer ends the run instead of giving back null.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=256:allocator_may_return_null=0"; }
#endif

namespace {

using namespace velqa;
using namespace velqa::formats;

// Applies 1 to 8 random edits in place. Later edits work on the result of earlier ones, so the
// size and the valid positions change on the way.
void mutate(std::string& b, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        // Below the size unless the string is empty. Then it is 0, where the insert case still
        // works, so an emptied file can grow again.
        const std::size_t at = b.empty() ? 0 : rng() % b.size();
        switch (rng() % 7) {
            case 0:
                if (!b.empty()) b[at] = static_cast<char>(rng());
                break;
            case 1:
                if (!b.empty()) b[at] ^= static_cast<char>(1u << (rng() % 8));
                break;
            case 2:
                if (!b.empty()) b.erase(at, 1);
                break;
            case 3: b.insert(at, 1, static_cast<char>(rng())); break;
            case 4:
                // Cuts the file at the position; as that is below the size, at least one byte
                // goes.
                if (!b.empty()) b.resize(at);
                break;
            case 5:
                // Repeats 1 to 16 bytes in place, fewer near the end, where substr stops at the
                // last byte.
                if (!b.empty()) b.insert(at, b.substr(at, 1 + rng() % 16));
                break;
            default: {
                // Values at the borders of signed and unsigned bytes, plus a digit and line breaks
                // that text formats react to.
                static constexpr char kEdge[] = {'\x00', '\x01', '\x7F', '\x80', '\xFF', '9', '\n', '\r'};
                if (!b.empty()) b[at] = kEdge[rng() % sizeof kEdge];
            }
        }
    }
}

TEST(ImportMutationSlow, SeededMutationsRunClean) {
    const auto seeds = mutation_seeds();
    ASSERT_FALSE(seeds.empty());
    // One engine serves the whole run and is used without a distribution, so the sequence is fixed
    // by the seed. A new seed file or an extra draw changes all inputs after it.
    std::mt19937_64 rng(20261216);
    double slowest = 0;
    std::string slowest_name;
    std::size_t records = 0, errors = 0;
    for (const auto& seed : seeds) {
        for (int i = 0; i < 2000; ++i) {
            std::string bytes = seed.bytes;
            mutate(bytes, rng);
            ParseOptions options;
            // About one run in four forces one of six encodings; the others keep the default
            // options.
            if (rng() % 4 == 0) options.encoding = static_cast<SourceTextEncoding>(rng() % 6);
            const auto t0 = std::chrono::steady_clock::now();
            const auto a = import_artifact(seed.name, bytes, options);
            const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            if (s > slowest) slowest = s, slowest_name = seed.name;
            for (const auto& r : a.records) {
                // An error is a valid outcome for a damaged file. A record that was read must
                // still have a tree that can be rebuilt.
                if (!r) {
                    ++errors;
                    continue;
                }
                ++records;
                auto tree = record::unflatten_record(*r);
                ASSERT_TRUE(tree.has_value()) << seed.name << ": " << tree.error();
            }
        }
    }
    // Both outcomes happen: mutated files still give records, and errors.
    EXPECT_GT(records, 0u);
    EXPECT_GT(errors, 0u);
    RecordProperty("slowest_input_seconds", std::to_string(slowest));
    std::printf("[formats] %zu records, %zu errors; slowest input %.4f s (%s)\n", records, errors, slowest,
                slowest_name.c_str());
}

}  // namespace
