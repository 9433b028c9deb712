// Seeded mutations of catalog replies and store snapshots: bytes replaced by JSON's own
// characters, removed, inserted, spans repeated, the text cut. Every input is answered; the
// loop must see both outcomes; what is accepted writes back to bytes that read to the same
// records. Run under ASan/UBSan too (./test.sh --sanitize).
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include "velqa-store/catalog_json.hpp"
#include "velqa-store/store_snapshot.hpp"

namespace velqa::store {
namespace {

// A file that does not open gives an empty string, so the tests assert that each seed reads before
// they mutate it.
std::string seed_file(const char* name) {
    std::ifstream f(std::string(VELQA_SOURCE_DIR) + "/native/velqa-store/fuzz/seeds/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void mutate_json_text(std::string& b, std::mt19937_64& rng) {
    // The two bytes of é are picked one at a time, so an edit can leave half a character and thus
    // invalid UTF-8. The last byte is a control character that JSON does not allow raw inside a
    // string.
    static constexpr std::string_view kJson = "{}[]\":,-.0123456789eEntfrul\\ \n\xC3\xA9\x01";
    for (int edits = 1 + int(rng() % 4); edits > 0; --edits) {
        // Earlier edits can empty the text. Only the insertion in case 2 works on an empty string,
        // at position 0; the other cases skip it.
        const std::size_t at = b.empty() ? 0 : rng() % b.size();
        switch (rng() % 5) {
            case 0:
                if (!b.empty()) b[at] = kJson[rng() % kJson.size()];
                break;
            case 1:
                if (!b.empty()) b.erase(at, 1 + rng() % 4);
                break;
            case 2: b.insert(at, 1, kJson[rng() % kJson.size()]); break;
            case 3:
                // substr returns a copy, so the insertion does not read from the string it is
                // changing. Both substr and erase stop at the end of the text when the count runs
                // past it.
                if (!b.empty()) b.insert(at, b.substr(rng() % b.size(), 1 + rng() % 24));
                break;
            default:
                if (!b.empty()) b.resize(at);
        }
    }
}

// Each run starts from a fresh copy of a seed, so edits do not pile up beyond the one to four of a
// single call. The callback makes its own expectations and returns whether the text was read; the
// two counts add up to runs.
template <class Check>
std::pair<int, int> run_mutations(const std::vector<std::string>& seeds, std::uint64_t seed, int runs, Check&& accepted) {
    std::mt19937_64 rng(seed);
    int yes = 0, no = 0;
    for (int i = 0; i < runs; ++i) {
        std::string b = seeds[rng() % seeds.size()];
        mutate_json_text(b, rng);
        if (accepted(b))
            ++yes;
        else
            ++no;
    }
    return {yes, no};
}

TEST(ReaderMutation, CatalogRepliesAreAnsweredAndWhatReadsWritesBack) {
    const std::vector<std::string> seeds = {seed_file("catalog-reply.json"), seed_file("catalog-arrays.json")};
    ASSERT_TRUE(read_catalog_response(seeds[0]));
    ASSERT_TRUE(read_catalog_response(seeds[1]));
    auto [yes, no] = run_mutations(seeds, 162, 20'000, [](const std::string& text) {
        auto r = read_catalog_response(text);
        if (!r) {
            // A refusal must carry a position; lines count from 1, so 0 would mean none was set.
            EXPECT_GT(r.error().line, 0u);
            return false;
        }
        auto out = write_catalog_response(*r);
        EXPECT_TRUE(out);
        // If the write failed, the empty text is read instead, so the test records failures rather
        // than using a missing value.
        auto back = read_catalog_response(out.value_or(""));
        EXPECT_TRUE(back && *back == *r) << text;
        return true;
    });
    RecordProperty("accepted", yes);
    RecordProperty("refused", no);
    // These floors keep the loop meaningful: over 2% of the 20,000 texts must reach the write-back
    // check and over half the error path.
    EXPECT_GT(yes, 400) << "accepted";
    EXPECT_GT(no, 10'000) << "refused";
}

TEST(ReaderMutation, SnapshotsAreAnsweredAndWhatReadsWritesTheSameBytesTwice) {
    const std::vector<std::string> seeds = {seed_file("snapshot.json")};
    ASSERT_TRUE(parse_store_snapshot(seeds[0]));
    auto [yes, no] = run_mutations(seeds, 23115, 20'000, [](const std::string& text) {
        auto s = parse_store_snapshot(text);
        if (!s) {
            EXPECT_GT(s.error().line, 0u);
            return false;
        }
        auto out = serialize_store_state(*s);
        EXPECT_TRUE(out);
        auto back = parse_store_snapshot(out.value_or(""));
        EXPECT_TRUE(back && *back == *s) << text;
        if (back) {
            // The mutated text may differ in order or spacing from what the writer gives, so the
            // second write is compared with the first write, not with the text.
            EXPECT_EQ(serialize_store_state(*back), out);
        }
        return true;
    });
    RecordProperty("accepted", yes);
    RecordProperty("refused", no);
    EXPECT_GT(yes, 400) << "accepted";
    EXPECT_GT(no, 10'000) << "refused";
}

}  // namespace
}  // namespace velqa::store
