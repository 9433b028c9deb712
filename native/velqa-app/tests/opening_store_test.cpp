/*
 * Feeds hand-built JSON texts to the opening-tree reader and checks the values it returns or the
 * exact start of its error message. The helpers nest from the inside out: a record goes into a
 * tree, trees and battle settings go into a store text, and a test swaps in a broken piece at the
 * level it wants to examine. The last test reads a deeply nested record through the variant that
 * runs on a large stack.
 */
#include "velqa-app/study/opening_store.hpp"

#include <gtest/gtest.h>

namespace velqa::app {
namespace {

const std::string kRecord = R"({"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"F",)"
                            R"("root":{"id":"00000000","move_uci":""}})";

std::string tree(std::string_view body) { return std::string("{") + std::string(body) + "}"; }
// Built from kRecord during static initialisation; that works because constants in one source file
// are initialised from top to bottom.
const std::string kTree = tree(R"("id":"t1","description":"Pháo đầu","human_red":true,"level":3,"record":)" + kRecord);
// The second selected id belongs to no tree in these tests.
const std::string kBattle = R"({"enabled":true,"mode":"All","selected":["t1","nobody"]})";

std::string store(std::string_view trees, std::string_view battle = kBattle) {
    return std::string(R"({"version":1,"trees":[)") + std::string(trees) + R"(],"battle":)" + std::string(battle) + "}";
}

TEST(OpeningStore, ReadsTreesAndBattleSettings) {
    auto c = read_opening_catalog(store(kTree));
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->version, 1u);
    ASSERT_EQ(c->trees.size(), 1u);
    EXPECT_EQ(c->trees[0].id, "t1");
    EXPECT_EQ(c->trees[0].description, "Pháo đầu");
    EXPECT_EQ(c->trees[0].level, 3);
    EXPECT_EQ(c->trees[0].record.start_fen, "F");
    EXPECT_TRUE(c->battle.enabled);
    EXPECT_EQ(c->battle.mode, BattleMode::All);
    EXPECT_EQ(c->battle.selected, (std::vector<std::string>{"t1", "nobody"}));  // unknown ids pass here
}

TEST(OpeningStore, ArrayFormsAndDroppedMembers) {
    // Objects may also be written as arrays with the members in fixed order: version, trees,
    // battle, and inside battle enabled, mode, selected.
    auto c = read_opening_catalog(R"([1, [], [false, "Single", []]])");
    ASSERT_TRUE(c) << c.error();
    EXPECT_TRUE(c->trees.empty());
    EXPECT_FALSE(c->battle.enabled);

    // The order for a tree is id, description, human_red, level, record.
    auto arr_tree = read_opening_catalog(store(R"(["t2","d",false,0,)" + kRecord + "]"));
    ASSERT_TRUE(arr_tree) << arr_tree.error();
    EXPECT_FALSE(arr_tree->trees[0].human_red);
    EXPECT_EQ(arr_tree->trees[0].level, 0);  // the study checks decide on levels

    // A comment member of a tree or of `battle` is dropped; one inside the record goes to `extra`.
    std::string with_notes = store(
        tree(R"("note":[1,{"x":2}],"id":"t1","description":"","human_red":true,"level":1,"record":)" +
             kRecord.substr(0, kRecord.size() - 1) + R"(,"mine":7})"),
        R"({"enabled":false,"mode":{"Merged":null},"selected":[],"comment":"x"})");
    auto notes = read_opening_catalog(with_notes);
    ASSERT_TRUE(notes) << notes.error();
    EXPECT_EQ(notes->battle.mode, BattleMode::Merged);
    EXPECT_EQ(notes->trees[0].record.extra.size(), 1u);
    EXPECT_TRUE(notes->trees[0].record.extra.contains("mine"));
}

TEST(OpeningStore, ErrorsNameTheFaultAndItsPosition) {
    struct Case {
        std::string text;
        std::string starts;
    };
    // Each text has a fault the reader must name. With both trees and battle absent, trees is
    // reported. Level 256 is one above the u8 maximum of 255, and 1.0 is refused because it is
    // written as a fraction. Mode names are case-sensitive. An array with two elements is too
    // short, while a fourth element counts as trailing characters.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n\t ", "EOF while parsing a value"},
        {"\xEF\xBB\xBF" + store(kTree), "expected value at line 1 column 1"},  // a BOM is not white space
        {R"({"version":1,"trees":[]})", "missing field `battle`"},
        {R"({"version":1})", "missing field `trees`"},
        {R"({"version":1,"trees":[],"battle":)" + kBattle + R"(,"version":2})", "duplicate field `version`"},
        {store(tree(R"("id":"t","description":"","level":1,"record":)" + kRecord)), "missing field `human_red`"},
        {store(R"(["t","d",1,true,)" + kRecord + "]"), "invalid type: integer `1`, expected a boolean"},
        {store(tree(R"("id":"t","description":"","human_red":true,"level":256,"record":)" + kRecord)),
         "invalid value: integer `256`, expected u8"},
        {store(tree(R"("id":"t","description":"","human_red":1,"level":1,"record":)" + kRecord)),
         "invalid type: integer `1`, expected a boolean"},
        {store(tree(R"("id":"t","description":"","human_red":true,"level":"1","record":)" + kRecord)), "invalid type"},
        {store(tree(R"("id":"t","description":"","human_red":true,"level":1.0,"record":)" + kRecord)), "invalid type"},
        {store("", R"({"enabled":true,"mode":"single","selected":[]})"), "unknown variant `single`"},
        {store("", R"({"enabled":true,"mode":5,"selected":[]})"), "expected value"},
        {store("", R"({"enabled":true,"mode":"All","selected":"t1"})"), "invalid type"},
        {store("", R"({"enabled":true,"mode":"All","selected":[null]})"), "invalid type"},
        {store("", R"({"enabled":null,"mode":"All","selected":[]})"), "invalid type"},
        {R"([1, []])", "invalid length 2, expected struct Catalog with 3 elements"},
        {R"([1, [], [false, "All", []], 4])", "trailing characters"},
        {store(kTree) + " x", "trailing characters"},
        {"7", "invalid type: integer `7`, expected struct Catalog"},
    };
    for (const auto& c : cases) {
        auto r = read_opening_catalog(c.text);
        ASSERT_FALSE(r) << c.text;
        // Only the start is compared, as most rows leave out the position; the next check makes
        // sure that every message has one.
        EXPECT_TRUE(r.error().starts_with(c.starts)) << c.text << "\n -> " << r.error();
        EXPECT_NE(r.error().find(" at line "), std::string::npos) << r.error();
    }
}

TEST(OpeningStore, DeepRecordsReadOnTheLargeStack) {
    // A main line 400 plies deep as nested children: past what the caller's thread takes.
    std::string root = R"({"id":"00000000","move_uci":"")";
    std::string nested;
    // Each round opens a children array and an object inside it, so 400 plies add 800 levels of
    // nesting. The second loop closes them in reverse, object first, and the two braces added
    // after it close the root and the record.
    for (int i = 0; i < 400; ++i) nested += R"(,"children":[{"id":"00000001","move_uci":"a0a1")";
    for (int i = 0; i < 400; ++i) nested += "}]";
    std::string record = R"({"meta":{"title":"","red":"","black":"","event":"","date":""},"start_fen":"F","root":)" +
                         root + nested + "}}";
    std::string text = store(tree(R"("id":"t","description":"","human_red":true,"level":1,"record":)" + record));
    auto c = read_opening_catalog_on_large_stack(text);
    ASSERT_TRUE(c) << c.error();
    EXPECT_EQ(c->trees.size(), 1u);
    // The root has a single child; the other 399 moves lie below it, one inside the other.
    EXPECT_EQ(c->trees[0].record.root.children.size(), 1u);
}

}  // namespace
}  // namespace velqa::app
