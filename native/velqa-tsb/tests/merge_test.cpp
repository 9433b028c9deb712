// Merging a duplicate into the stored record: header conflicts, titles, tags, metadata lines
// and node notes, each filled once and never twice.
#include "velqa-tsb/merge.hpp"

#include "record_fixtures.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace velqa::tsb {
namespace {

using namespace testing;
using record::CanonicalRecord;

TEST(Merge, AnIdenticalCopyChangesNothing) {
    CanonicalRecord a = sample_record();
    const CanonicalRecord b = a;
    // merge_records() fills its first argument in place and returns whether it changed anything.
    // Bit 0 set and newer true are the settings that allow overwriting, yet equal records give it
    // nothing to do.
    auto changed = merge_records(a, b, 1, true);
    ASSERT_TRUE(changed);
    EXPECT_FALSE(*changed);
    EXPECT_EQ(a, b);
}

TEST(Merge, HeaderTextsTagsAndMetadata) {
    struct Case {
        const char* name;
        std::function<void(CanonicalRecord& existing, CanonicalRecord& incoming)> setup;
        // A bit mask: the cases below show that bit 0 turns on the handling of conflicting header
        // fields. Empty fields, titles, tags and metadata are merged even when it is 0.
        std::uint8_t merge_headers;
        // Decides which side wins a header conflict, and has an effect only when bit 0 of
        // merge_headers is set.
        bool newer;
        bool changed;
        std::function<void(const CanonicalRecord&)> check;
    };
    const Case cases[] = {
        {"accented title against a plain one goes to alt.titles as given",
         [](auto& e, auto& i) {
             e.meta.title = "Ván cờ";
             // Accents count as a difference, so this is another title. Spaces are normalized only
             // for comparing; the text stored in alt.titles keeps its doubled space.
             i.meta.title = "Van  co";
         },
         0, false, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.title, "Ván cờ");
             EXPECT_EQ(r.meta.source_metadata.at("alt.titles"), "Van  co");
         }},
        {"a title differing only by spaces is the same title",
         [](auto& e, auto& i) {
             e.meta.title = "Ván cờ";
             // Outer spaces are dropped and inner runs reduced to one before comparing, so this
             // equals "Ván cờ" and nothing changes, even with the flags that let the incoming side
             // win.
             i.meta.title = "  Ván   cờ ";
         },
         1, true, false, [](const auto& r) { EXPECT_FALSE(r.meta.source_metadata.contains("alt.titles")); }},
        {"a second alt title is appended after a line feed",
         [](auto& e, auto& i) {
             e.meta.title = "A";
             // alt.titles holds one title per line. "C" matches neither the title nor the line
             // "B", so it is added; on a second merge it is found as a line and left alone.
             e.meta.source_metadata["alt.titles"] = "B";
             i.meta.title = "C";
         },
         0, false, true, [](const auto& r) { EXPECT_EQ(r.meta.source_metadata.at("alt.titles"), "B\nC"); }},
        {"conflicting event, newer incoming: field takes it, old text kept",
         [](auto& e, auto& i) {
             // The losing text is not discarded: whichever side wins, the other one is kept under
             // merged_from.4.
             e.meta.event = "Giải A";
             i.meta.event = "Giải B";
         },
         1, true, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.event, "Giải B");
             EXPECT_EQ(r.meta.source_metadata.at("merged_from.4"), "Giải A");
         }},
        {"conflicting event, not newer: field stays, incoming text kept",
         [](auto& e, auto& i) {
             // Here the conflict remains after the merge, since the field stays "Giải A" while the
             // copy still says "Giải B". The repeated merge reports no change because
             // merged_from.4 already holds "Giải B".
             e.meta.event = "Giải A";
             i.meta.event = "Giải B";
         },
         1, false, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.event, "Giải A");
             EXPECT_EQ(r.meta.source_metadata.at("merged_from.4"), "Giải B");
         }},
        {"conflicting event, bit 0 clear: nothing",
         [](auto& e, auto& i) {
             // The mask for this case is 2, so bit 0 is clear and the conflict is passed over
             // entirely: newer is true but has no effect, and the incoming text is not kept
             // either.
             e.meta.event = "Giải A";
             i.meta.event = "Giải B";
         },
         2, true, false, [](const auto& r) { EXPECT_EQ(r.meta.event, "Giải A"); }},
        {"an empty event takes the incoming text whatever the flags",
         [](auto& e, auto& i) {
             e.meta.event.clear();
             i.meta.event = "Giải B";
         },
         0, false, true, [](const auto& r) { EXPECT_EQ(r.meta.event, "Giải B"); }},
        {"result, record type, guid and stars fill only unset values",
         [](auto& e, auto& i) {
             // Unknown and 0 stand for unset here. The record type and guid are set only on the
             // incoming side, so this case also depends on what sample_record() leaves in the
             // existing one.
             e.meta.result = record::GameResult::Unknown;
             e.meta.user_stars = 0;
             i.meta.result = record::GameResult::Draw;
             i.meta.record_type = static_cast<record::RecordType>(2);
             i.meta.source_guid = "g";
             i.meta.user_stars = 3;
         },
         0, false, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.result, record::GameResult::Draw);
             EXPECT_EQ(static_cast<int>(r.meta.record_type), 2);
             EXPECT_EQ(r.meta.source_guid, "g");
             EXPECT_EQ(r.meta.user_stars, 3);
         }},
        {"a tag differing by a doubled space is not appended; a new one is",
         [](auto& e, auto& i) {
             e.meta.tags = {"khai cuộc"};
             // Tags are compared with spaces normalized, so the first is a duplicate and the
             // existing spelling stays. The second is new and goes after the existing tags, which
             // keep their order.
             i.meta.tags = {"khai  cuộc", "tàn cục"};
         },
         0, false, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.tags, (std::vector<std::string>{"khai cuộc", "tàn cục"}));
         }},
        {"legacy lines are joined, other present keys kept, absent keys copied",
         [](auto& e, auto& i) {
             e.meta.source_metadata = {{"legacy.x", "a\nb"}, {"k", "mine"}};
             // For "legacy." keys the values are merged as sets of lines: "a, b" with "b, c" gives
             // "a, b, c", and the final line feed adds no empty line. For the plain key "k" the
             // existing value wins outright.
             i.meta.source_metadata = {{"legacy.x", "b\nc\n"}, {"k", "theirs"}, {"new", "v"}};
         },
         0, false, true,
         [](const auto& r) {
             EXPECT_EQ(r.meta.source_metadata.at("legacy.x"), "a\nb\nc");
             EXPECT_EQ(r.meta.source_metadata.at("k"), "mine");
             EXPECT_EQ(r.meta.source_metadata.at("new"), "v");
         }},
    };
    for (const Case& k : cases) {
        // Both sides start from the same sample, so the only differences are those the case's
        // setup makes.
        CanonicalRecord e = sample_record();
        CanonicalRecord i = sample_record();
        k.setup(e, i);
        auto changed = merge_records(e, i, k.merge_headers, k.newer);
        ASSERT_TRUE(changed) << k.name << ": " << to_text(changed.error());
        EXPECT_EQ(*changed, k.changed) << k.name;
        k.check(e);
        // The same copy again fills nothing more.
        const CanonicalRecord once = e;
        // The flag and the record are both compared, so a second merge that changed something
        // while reporting false would fail as well.
        auto again = merge_records(e, i, k.merge_headers, k.newer);
        ASSERT_TRUE(again);
        EXPECT_FALSE(*again) << k.name;
        EXPECT_EQ(e, once) << k.name;
    }
}

TEST(Merge, NodeNotes) {
    CanonicalRecord e = sample_record();
    CanonicalRecord i = sample_record();
    // Children of the root are paired by move, whatever their stored order.
    std::swap(i.root.children[0], i.root.children[1]);
    record::RecordNode& e1 = e.root.children[0];  // h2e2
    // Taken after the swap: index 1 of the incoming root now holds the h2e2 node that pairs with
    // e1. A reference into a vector names a slot, not a move, so swapping later would break the
    // pairing.
    record::RecordNode& i1 = i.root.children[1];
    i1.comment_mine = "Khác";
    // The notes of the existing node are cleared one by one so that each has to be filled from i1.
    // The comment is left in place on purpose, to meet a differing one.
    e1.eval_cache.reset();
    e1.eval_engine.reset();
    e1.nags.clear();
    e1.clock_ms.reset();
    // An optional that holds an empty string counts as no comment, so the incoming text replaces
    // it without a separator.
    e.root.children[1].comment_external = "";
    i.root.children[0].comment_external = "Biến mới";
    e1.children[0].comment_mine.reset();
    // Mixed line ends: the carriage return with line feed and the lone carriage return each become
    // one line feed, which gives "a\nb\nc" below.
    i1.children[0].comment_mine = "a\r\nb\rc";
    // Node notes are merged even with a header mask of 0 and newer false; those two arguments do
    // not hold them back.
    auto changed = merge_records(e, i, 0, false);
    ASSERT_TRUE(changed) << to_text(changed.error());
    EXPECT_TRUE(*changed);
    // Two different comments are joined, existing one first, with a line holding an em dash (the
    // three escaped UTF-8 bytes) between them.
    EXPECT_EQ(e1.comment_mine, "Pháo đầu\n\xE2\x80\x94\nKhác");
    EXPECT_EQ(e1.eval_cache, i1.eval_cache);
    // Comparing with i1 alone would also pass if both sides were empty. The literal engine name
    // and clock value show that something was really copied.
    EXPECT_EQ(e1.eval_engine, "tarsu");
    EXPECT_EQ(e1.nags, i1.nags);
    EXPECT_EQ(e1.clock_ms, 61'000u);
    EXPECT_EQ(e.root.children[1].comment_external, "Biến mới");
    EXPECT_EQ(e1.children[0].comment_mine, "a\nb\nc");
    // The joined comment now differs from the incoming "Khác" but already contains it. It must be
    // recognized there, or each merge of the same copy would append it again.
    auto again = merge_records(e, i, 0, false);
    ASSERT_TRUE(again);
    EXPECT_FALSE(*again);
}

TEST(Merge, TreesOfAnotherShapeOrWithBadMovesFail) {
    CanonicalRecord e = sample_record();
    CanonicalRecord i = sample_record();
    // The merge fills notes into matching nodes and does not add variations. An extra child on the
    // incoming side is therefore an error instead of a new branch.
    i.root.children[0].children.push_back(node(9, "b9c7"));
    EXPECT_EQ(merge_records(e, i, 0, false).error(), TsbError::bad_schema("fill: hai cây không cùng hình dạng"));
    CanonicalRecord bad = sample_record();
    // There is no file "z" on the board. The bad move sits in the existing record, so the stored
    // side is checked too, not just the incoming one.
    bad.root.children[1].move_uci = "z0c2";
    EXPECT_EQ(merge_records(bad, sample_record(), 0, false).error(),
              TsbError::bad_schema("nước đi không hợp lệ 'z0c2'"));
}

}  // namespace
}  // namespace velqa::tsb
