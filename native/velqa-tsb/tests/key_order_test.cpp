// Batches held back and written in key order: whatever the run bound, the tree ends as the
// batches written one after another would leave it, keys already there kept.
#include "velqa-tsb/key_order.hpp"

#include "container_support.hpp"
#include "tree_check.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <map>
#include <random>

namespace velqa::tsb {
namespace {

using testing::check_tree;
using testing::make_container;
using testing::bytes_of;

TEST(KeyOrderWriter, LeavesTheTreeTheBatchesInOrderWouldLeave) {
    struct Case {
        const char* name;
        std::size_t pairs;
        std::size_t distinct_keys;  // fewer than pairs: keys come again in later batches
        std::uint64_t run_bytes;
        bool temporary_file;
        std::size_t min_runs;
    };
    const Case cases[] = {
        {"nothing added", 0, 1, KeyOrderWriter::kRunBytes, true, 0},
        {"one short batch in memory", 10, 10, KeyOrderWriter::kRunBytes, true, 0},
        {"many batches in memory", 5000, 5000, KeyOrderWriter::kRunBytes, true, 0},
        {"runs in the temporary file", 5000, 5000, 20'000, true, 10},
        {"keys again across runs: the last wins", 5000, 700, 20'000, true, 10},
        {"no temporary file: runs go in as they fill", 5000, 700, 20'000, false, 0},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        MemoryStorage mem;
        TsbContainer c = make_container(mem, false);
        ASSERT_TRUE(paged_tree_put(c, "t", bytes_of("0-kept"), bytes_of("before")));
        std::map<Key, Bytes> expected{{bytes_of("0-kept"), bytes_of("before")}};

        KeyOrderWriter w(c, "t", 64, tc.run_bytes, tc.temporary_file);
        std::mt19937 rng(7);
        std::vector<KeyValue> batch;
        for (std::size_t i = 0; i < tc.pairs; ++i) {
            const Key k = bytes_of(fmt::format("k{:08}", rng() % tc.distinct_keys));
            const Bytes v = bytes_of(fmt::format("value {}", i));
            expected[k] = v;
            batch.emplace_back(k, v);
            if (batch.size() == 100 || i + 1 == tc.pairs) {
                ASSERT_TRUE(w.add(std::move(batch)));
                batch.clear();
            }
        }
        EXPECT_GE(w.runs_written(), tc.min_runs);
        if (tc.min_runs == 0) { EXPECT_EQ(w.runs_written(), 0u); }
        // With a temporary file nothing reaches the tree before finish.
        if (tc.temporary_file) { EXPECT_EQ(check_tree(c, c.roots.at("t")).contents.size(), 1u); }
        ASSERT_TRUE(w.finish());
        EXPECT_EQ(w.runs_written(), 0u);

        const auto chk = check_tree(c, c.roots.at("t"));
        EXPECT_EQ(chk.problem, "");
        EXPECT_TRUE(chk.contents == expected);
        ASSERT_TRUE(w.finish());  // empty again: changes nothing
        EXPECT_TRUE(check_tree(c, c.roots.at("t")).contents == expected);
    }
}

}  // namespace
}  // namespace velqa::tsb
