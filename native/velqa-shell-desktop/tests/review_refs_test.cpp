/*
 * Checks how reference lines are made for the positions of a review and when they are cached. A
 * fake learn context hands out canned lookups and counts calls, so a test can tell a cached answer
 * from a computed one. The snapshot tests pass one cache through successive calls, and its key and
 * line lists are the state carried between them. The last test calls the single-position lookup
 * directly to see how a failed index open is remembered.
 */
#include "velqa-shell-desktop/study/review_refs.hpp"

#include <gtest/gtest.h>

#include <map>

#include "velqa-app/study/opening_store.hpp"
#include "velqa-core/fen.hpp"

namespace velqa::shell {
namespace {

// The context's lambdas capture this, so a Lookups must stay in place and outlive every context it
// hands out. They read the fields when called, which lets a test change refs after context() and
// still see the change.
struct Lookups {
    std::map<std::string, PositionLookup, std::less<>> refs;
    int lookups = 0, builds = 0, opens = 0;
    bool built = false;
    std::optional<std::string> open_error;

    ReviewLearnContext context() {
        ReviewLearnContext c;
        // Empty until the first build, so a second build would mean the caller had skipped this
        // check.
        c.index_empty = [this] { return !built; };
        c.build_position_index = [this] {
            ++builds;
            built = true;
        };
        c.open_learn_index = [this]() -> std::expected<void, std::string> {
            ++opens;
            if (open_error) return std::unexpected(*open_error);
            return {};
        };
        c.read_notes = [](std::string_view) -> std::expected<std::string, std::string> { return std::string("n"); };
        c.lookup = [this](std::string_view fen, std::string_view) {
            ++lookups;
            // The transparent std::less<> comparator lets a string_view be searched for without
            // building a std::string.
            auto it = refs.find(fen);
            return it == refs.end() ? PositionLookup{} : it->second;
        };
        return c;
    }
};

ReviewSummary review(std::vector<std::string> fens) {
    ReviewSummary s;
    s.texts = {"Ván 12"};
    s.position_fens = std::move(fens);
    return s;
}

TEST(ReviewRefs, LinesOfOnePosition) {
    EXPECT_TRUE(reference_lines({}).empty());
    PositionLookup r;
    r.tree_moves = {{"C2.5", "Pháo đầu"}, {"M8+7", "Bình phong mã"}};
    r.records = {"Hồ – Dương 1960", "Lý – Triệu"};
    r.video_segments = 3;
    EXPECT_EQ(reference_lines(r),
              (std::vector<std::string>{"Cây của bạn đi: C2.5 (Pháo đầu) · M8+7 (Bình phong mã)",
                                        "Kỳ phổ (tham khảo): Hồ – Dương 1960", "Kỳ phổ (tham khảo): Lý – Triệu",
                                        "3 đoạn video có nước từ đúng thế này"}));
}

TEST(ReviewRefs, CacheKeyedByThePositionsInOrder) {
    Lookups l;
    l.refs["a"].records = {"x"};
    ReviewLearnContext c = l.context();
    ReferenceCache cache;
    auto first = review_view_snapshot(review({"a", "b"}), true, cache, c);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->references, (std::vector<std::vector<std::string>>{{"Kỳ phổ (tham khảo): x"}, {}}));
    EXPECT_EQ(l.lookups, 2);
    // Joining in order with a bar makes "a|b" and "b|a" different keys, so swapped positions can't
    // pick up each other's lines.
    EXPECT_EQ(cache.key, "a|b");
    // The same positions in the same order: the cache answers.
    auto again = review_view_snapshot(review({"a", "b"}), true, cache, c);
    EXPECT_EQ(again->references, first->references);
    EXPECT_EQ(l.lookups, 2);
    // Another order: computed again.
    auto swapped = review_view_snapshot(review({"b", "a"}), true, cache, c);
    EXPECT_EQ(l.lookups, 4);
    EXPECT_EQ(swapped->references[1], std::vector<std::string>{"Kỳ phổ (tham khảo): x"});
    // Three snapshots, two of them computed, still build the index once.
    EXPECT_EQ(l.builds, 1);
}

TEST(ReviewRefs, ClosedViewOrNoReview) {
    Lookups l;
    ReviewLearnContext c = l.context();
    ReferenceCache cache;
    EXPECT_FALSE(review_view_snapshot(std::nullopt, true, cache, c));
    auto closed = review_view_snapshot(review({"a"}), false, cache, c);
    ASSERT_TRUE(closed);
    EXPECT_EQ(closed->summary.texts, std::vector<std::string>{"Ván 12"});
    EXPECT_TRUE(closed->references.empty());
    // A closed view must leave the key unset; a stored key with no lines would later pass for an
    // answer.
    EXPECT_FALSE(cache.key);
    EXPECT_EQ(l.lookups, 0);
    // A filled cache stays as it was while the view is closed, whatever the positions.
    l.refs["a"].records = {"x"};
    ASSERT_TRUE(review_view_snapshot(review({"a"}), true, cache, c));
    const int lookups = l.lookups;
    closed = review_view_snapshot(review({"b", "c"}), false, cache, c);
    EXPECT_TRUE(closed->references.empty());
    EXPECT_EQ(cache.key, "a");
    EXPECT_EQ(cache.lines, (std::vector<std::vector<std::string>>{{"Kỳ phổ (tham khảo): x"}}));
    EXPECT_EQ(l.lookups, lookups);
}

TEST(ReviewRefs, LearnIndexIsTriedOnce) {
    Lookups l;
    l.open_error = "kho học không mở được";
    ReviewLearnContext c = l.context();
    (void)lookup_position_references(c, "a");
    (void)lookup_position_references(c, "b");
    // The failure is kept in the context itself, so the same c has to be passed to both calls.
    EXPECT_EQ(l.opens, 1);
    EXPECT_TRUE(c.learn_index_failed);
    EXPECT_EQ(c.learn_index_error, "kho học không mở được");
    EXPECT_EQ(l.lookups, 2);  // the lookups still run, without notes
}

}  // namespace
}  // namespace velqa::shell
