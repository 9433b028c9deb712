/*
 * Checks how game records are identified: the content, mainline and record hashes, the duplicate
 * comparison, the ids given to nodes, header fields set by number, and the index over version 1
 * rows. Most tests take a fresh copy of one small game tree, change a detail and compare the
 * outcome with the unchanged tree. Expected digests are built apart from the tested code, by
 * laying out the hashed bytes in a ByteSink and running the b3sum tool, and those tests are
 * skipped where the tool is missing. The last test repeats the tree walks on a very deep and a
 * very wide record.
 */
#include "velqa-tsb/record_identity.hpp"
#include "grec_test_writer.hpp"
#include "velqa-tsb/grec.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <unordered_set>

namespace velqa::tsb {
namespace {

using record::CanonicalRecord;
using record::RecordNode;
using testing::ByteSink;
using testing::from_hex;
using testing::mv;

constexpr std::string_view kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";
// The packed form of the start position is given as literal bytes, so the expected digests do not
// rest on the packing code under test.
const Bytes kStartPacked = from_hex(
    "45 23 21 43 05 00 00 00 00 60 00 00 60 70 70 70 70 70 00 00 00 00 00 00 00 00 00"
    "0f 0f 0f 0f 0f 0e 00 00 0e 00 00 00 00 d0 bc 9a ba dc 00");

// The comment goes into the external field, the one that enters the record hash. The node id keeps
// its default value until assign_node_ids fills it.
RecordNode identity_node(std::string uci, std::optional<std::string> comment = std::nullopt,
                         std::vector<RecordNode> children = {}) {
    RecordNode n;
    n.move_uci = std::move(uci);
    n.comment_external = std::move(comment);
    n.children = std::move(children);
    return n;
}

// root " Khai cuộc\r\n " -> [h2e2 "Pháo đầu" -> [h9g7, b9c7 "x\ry"], b2e2]
CanonicalRecord fixed_record() {
    CanonicalRecord r;
    r.start_fen = std::string(kStartFen);
    r.meta.red = "Lê Văn A";
    // The diacritics and the doubled blank are there on purpose: the name must be hashed as "tran
    // b".
    r.meta.black = "Trần  B";
    r.meta.date = "2024";
    r.meta.event = "Giải";
    r.meta.round = "1";
    r.meta.source_metadata["tsb.copy"] = "copy-1";
    r.root = identity_node("", " Khai cuộc\r\n ",
                           {identity_node("h2e2", "Pháo đầu", {identity_node("h9g7"), identity_node("b9c7", "x\ry")}),
                            identity_node("b2e2")});
    return r;
}

// On failure an empty identity is returned, so the caller's comparisons can still run without
// reading a value that is not there.
RecordIdentity hashes(const CanonicalRecord& r) {
    auto h = record_identity_hashes(r);
    EXPECT_TRUE(h.has_value()) << to_text(h.error());
    return h.value_or(RecordIdentity{});
}

// Two hex characters stand for one byte, so 16 bytes are the first 32 characters of the digest and
// 8 bytes the first 16.
std::string b3(const ByteSink& s, std::size_t bytes) { return testing::b3sum_hex(s.b).substr(0, 2 * bytes); }

TEST(RecordIdentityHashes, FixedRecordMatchesB3sum) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    const RecordIdentity id = hashes(fixed_record());

    // Pre-order with children by packed move: b2e2 (2835) before h2e2 (2841), b9c7 before h9g7.
    ByteSink content;
    content.raw("TSB-CH1").raw(kStartPacked);
    // The root gives only its child count; every other node gives its packed move and then its
    // child count. The counts fix the shape of the tree: h2e2 announces two children, so the next
    // two nodes belong to it.
    content.u32(2);
    content.u16(mv("b2e2")).u32(0);
    content.u16(mv("h2e2")).u32(2);
    content.u16(mv("b9c7")).u32(0);
    content.u16(mv("h9g7")).u32(0);
    EXPECT_EQ(testing::hex(id.content_hash), b3(content, 16));

    ByteSink mainline;
    // The main line follows the first stored child at each node, not the lowest move. So h2e2
    // comes first here although b2e2 leads the content hash.
    mainline.raw("TSB-MH1").raw(kStartPacked).u16(mv("h2e2")).u16(mv("h9g7"));
    EXPECT_EQ(testing::hex(id.mainline_hash), b3(mainline, 8));

    ByteSink whole;
    // The content hash is part of the input, so a changed move changes the record hash as well.
    whole.raw("TSB-RH1").raw(id.content_hash);
    // Red, black, date, event and round, in this order. Names lose case and diacritics, and runs
    // of blanks become one.
    whole.text("le van a").text("tran b").text("2024").text("giai").text("1");
    // Comments follow the sorted walk of the content hash: root, b2e2, h2e2, b9c7, h9g7. A node
    // without one adds an empty text, which keeps the later comments tied to their nodes.
    whole.text("Khai cuộc").text("").text("Pháo đầu").text("x\ny").text("");
    whole.text("copy-1");
    EXPECT_EQ(testing::hex(id.record_hash), b3(whole, 16));
}

TEST(RecordIdentityHashes, LoneRootMatchesB3sum) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    CanonicalRecord r;
    r.start_fen = std::string(kStartFen);
    r.root.comment_external = "gốc";
    const RecordIdentity id = hashes(r);
    ByteSink content;
    // With no moves the input ends after the root's child count of zero.
    content.raw("TSB-CH1").raw(kStartPacked).u32(0);
    EXPECT_EQ(testing::hex(id.content_hash), b3(content, 16));
    ByteSink mainline;
    mainline.raw("TSB-MH1").raw(kStartPacked);
    EXPECT_EQ(testing::hex(id.mainline_hash), b3(mainline, 8));
    ByteSink whole;
    // An empty text takes one zero byte, so the five empty header fields make five. The missing
    // copy mark adds nothing after the comment.
    whole.raw("TSB-RH1").raw(id.content_hash).raw(from_hex("00 00 00 00 00")).text("gốc");
    EXPECT_EQ(testing::hex(id.record_hash), b3(whole, 16));
}

// One edit to the fixed record, and for each hash whether the edit must show in it.
struct Change {
    std::string name;
    std::function<void(CanonicalRecord&)> apply;
    bool content, mainline, record;  // which hashes change
};

TEST(RecordIdentityHashes, WhatEntersWhichHash) {
    const RecordIdentity base = hashes(fixed_record());
    // Moves decide the content hash, the choice of first children the mainline hash, and the
    // record hash adds the header, external comments and copy mark to the content. So changing
    // b2e2 to b2d2 leaves the main line alone, and swapping the replies to h2e2 touches nothing
    // else. The comment edits marked false differ only in line breaks or outer blanks, which are
    // normalized before hashing.
    const std::vector<Change> changes = {
        {"personal comment", [](auto& r) { r.root.children[0].comment_mine = "của tôi"; }, false, false, false},
        {"evaluation",
         [](auto& r) {
             r.root.children[0].eval_cache = record::EvalCache{30, 12};
         },
         false, false, false},
        {"NAG", [](auto& r) { r.root.children[1].nags = {3}; }, false, false, false},
        {"mark",
         [](auto& r) {
             r.root.marks.push_back({record::MarkKind::Circle, "e2", std::nullopt, 1});
         },
         false, false, false},
        {"title", [](auto& r) { r.meta.title = "Khác"; }, false, false, false},
        {"node ids", [](auto& r) { r.root.children[0].id = record::NodeId{}; }, false, false, false},
        {"CR LF against LF", [](auto& r) { r.root.comment_external = "Khai cuộc\n"; }, false, false, false},
        {"surrounding blanks", [](auto& r) { r.root.children[0].comment_external = "\t Pháo đầu \u3000"; }, false,
         false, false},
        {"lone CR", [](auto& r) { r.root.children[0].children[1].comment_external = "x\r\ny"; }, false, false, false},
        {"player case and marks", [](auto& r) { r.meta.red = "LE VAN A"; }, false, false, false},
        {"empty copy mark", [](auto& r) { r.meta.source_metadata["tsb.copy"] = ""; }, false, false, true},
        {"no copy mark", [](auto& r) { r.meta.source_metadata.erase("tsb.copy"); }, false, false, true},
        {"external comment", [](auto& r) { r.root.children[1].comment_external = "mới"; }, false, false, true},
        {"round", [](auto& r) { r.meta.round = "2"; }, false, false, true},
        {"variation order", [](auto& r) { std::swap(r.root.children[0].children[0], r.root.children[0].children[1]); },
         false, true, false},
        {"a move", [](auto& r) { r.root.children[1].move_uci = "b2d2"; }, true, false, true},
        {"side to move", [](auto& r) { r.start_fen.back() = 'b'; }, true, true, true},
    };
    for (const auto& c : changes) {
        CanonicalRecord r = fixed_record();
        c.apply(r);
        const RecordIdentity h = hashes(r);
        // Comparing the inequality with the flag catches both errors: a hash that changed when it
        // should not, and one that stayed when it should have changed.
        EXPECT_EQ(h.content_hash != base.content_hash, c.content) << c.name;
        EXPECT_EQ(h.mainline_hash != base.mainline_hash, c.mainline) << c.name;
        EXPECT_EQ(h.record_hash != base.record_hash, c.record) << c.name;
    }
    // Empty and absent copy marks hash alike.
    CanonicalRecord empty = fixed_record(), absent = fixed_record();
    empty.meta.source_metadata["tsb.copy"] = "";
    absent.meta.source_metadata.erase("tsb.copy");
    EXPECT_EQ(hashes(empty), hashes(absent));
}

// The content hash sorts the children and so cannot see the swap, but the main line now starts
// with b2e2 instead of h2e2.
TEST(RecordIdentityHashes, VariationOrderAtTheRoot) {
    CanonicalRecord a = fixed_record(), b = fixed_record();
    std::swap(b.root.children[0], b.root.children[1]);
    EXPECT_EQ(hashes(a).content_hash, hashes(b).content_hash);
    EXPECT_NE(hashes(a).mainline_hash, hashes(b).mainline_hash);
}

TEST(RecordIdentityChildren, EqualMovesKeepStoredOrder) {
    std::vector<RecordNode> kids = {identity_node("h2e2", "1"), identity_node("b2e2"), identity_node("h2e2", "2"),
                                    identity_node("a3a4"), identity_node("h2e2", "3")};
    auto idx = sorted_child_indices(kids);
    ASSERT_TRUE(idx.has_value());
    // The destination square weighs most: b2e2 (2835) < h2e2 (2841) x3 < a3a4 (4635).
    EXPECT_EQ(*idx, (std::vector<std::size_t>{1, 0, 2, 4, 3}));
    // The sorted references point at the caller's nodes, not at copies, so the addresses can be
    // compared. They hold only as long as the vector is not resized.
    auto refs = sorted_children(kids);
    ASSERT_TRUE(refs.has_value());
    EXPECT_EQ((*refs)[1], &kids[0]);
    EXPECT_EQ((*refs)[3], &kids[4]);

    // Above the insertion-sort size as well.
    std::vector<RecordNode> many;
    // Odd numbers get h2e2 (2841) and even ones c3c4 (4893), so every entry has fourteen others
    // with an equal key, and an unstable sort could mix them up.
    for (int i = 0; i < 30; ++i) many.push_back(identity_node(i % 2 ? "h2e2" : "c3c4", std::to_string(i)));
    auto m = sorted_child_indices(many);
    ASSERT_TRUE(m.has_value());
    // The first half must be 1, 3, up to 29 and the second 0, 2, up to 28, each in stored order.
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ((*m)[i], 2 * i + 1);  // h2e2 before c3c4
    for (std::size_t i = 0; i < 15; ++i) EXPECT_EQ((*m)[15 + i], 2 * i);
}

TEST(RecordIdentityMoves, InvalidMoveTextsFailEveryWalk) {
    EXPECT_EQ(parse_packed_move("h2e2"), mv("h2e2"));
    // A square is nine times the rank plus the file, so a0 is 0 and i9 is 9 * 9 + 8 = 89. The
    // origin takes the low seven bits and the destination stands above them.
    EXPECT_EQ(parse_packed_move("a0i9"), 0 | (89 << 7));
    // The texts cover equal squares, a file past i, a missing character, a trailing blank, a
    // capital letter, the character that follows 9 in ASCII, and an empty text.
    for (std::string bad : {"h2h2", "j2e2", "h2e", "h2e2 ", "H2e2", "h2e:", ""}) {
        EXPECT_FALSE(parse_packed_move(bad).has_value()) << bad;
        CanonicalRecord r = fixed_record();
        // The bad move sits on a side line two plies down, so a walk that looked only at the main
        // line or at the root's children would miss it.
        r.root.children[0].children[1].move_uci = bad;  // deep in the tree
        const TsbError expected = TsbError::bad_schema("nước đi không hợp lệ '" + bad + "'");
        auto h = record_identity_hashes(r);
        ASSERT_FALSE(h.has_value()) << bad;
        EXPECT_EQ(h.error(), expected);
        // Both arguments are the same object, and the bad move must still be reported instead of
        // the records being called equal at once.
        auto c = compare_record_identity(r, r);
        ASSERT_FALSE(c.has_value()) << bad;
        EXPECT_EQ(c.error(), expected);
        testing::SeededEntropy entropy(1);
        auto a = assign_node_ids(r, false, entropy);
        ASSERT_FALSE(a.has_value()) << bad;
        EXPECT_EQ(a.error(), expected);
        EXPECT_EQ(sorted_children(r.root.children[0].children).error(), expected);
    }
}

TEST(RecordIdentityHashes, BadStartFen) {
    CanonicalRecord r = fixed_record();
    // Three ranks are given where the board needs ten.
    r.start_fen = "rnbakabnr/9/1c5c1 w";
    auto h = record_identity_hashes(r);
    ASSERT_FALSE(h.has_value());
    EXPECT_EQ(h.error(), TsbError::bad_schema("FEN không hợp lệ"));
}

TEST(RecordIdentityHashes, NormalizeNewlines) {
    // CR LF and a lone CR both become LF, and blanks and line breaks at either end go, the
    // no-break space included. Breaks inside the text stay.
    EXPECT_EQ(normalize_newlines("\u00a0 a\r\nb\rc\n\r\n \t"), "a\nb\nc");
    // The letter e followed by two combining marks must come out as the single composed letter, so
    // both spellings of a comment count as equal.
    EXPECT_EQ(normalize_newlines("e\xcc\x82\xcc\x81"), "ế");
    EXPECT_EQ(normalize_newlines(" \r\n "), "");
}

// Data missing on one side, such as an empty date or an absent comment, does not keep two records
// apart, while contradicting data does. Copy marks are stricter and must agree in being present as
// well as in value. Order of variations and personal comments play no part.
TEST(RecordIdentityCompare, DuplicateRules) {
    struct Case {
        std::string name;
        std::function<void(CanonicalRecord&, CanonicalRecord&)> apply;
        bool same;
    };
    const std::vector<Case> cases = {
        {"identical", [](auto&, auto&) {}, true},
        {"one date empty", [](auto& a, auto&) { a.meta.date = ""; }, true},
        {"diacritics and capitals",
         [](auto& a, auto& b) {
             // Unicode gives the letter Đ no decomposition into D and a mark, so removing
             // combining marks would not be enough. The row shows that it is still matched with a
             // plain d.
             a.meta.red = "Nguyễn Văn Đức";
             b.meta.red = "nguyen van duc";
         },
         true},
        {"different black", [](auto&, auto& b) { b.meta.black = "Người khác"; }, false},
        {"different event", [](auto&, auto& b) { b.meta.event = "Giải B"; }, false},
        {"copy mark only in one", [](auto&, auto& b) { b.meta.source_metadata.erase("tsb.copy"); }, false},
        {"copy marks differ", [](auto&, auto& b) { b.meta.source_metadata["tsb.copy"] = "copy-2"; }, false},
        {"empty copy mark against absent",
         [](auto& a, auto& b) {
             // The record hash treats an empty copy mark like a missing one, but the comparison
             // tells them apart. Equal hashes are therefore not enough to predict this result.
             a.meta.source_metadata["tsb.copy"] = "";
             b.meta.source_metadata.erase("tsb.copy");
         },
         false},
        {"both copy marks empty",
         [](auto& a, auto& b) {
             a.meta.source_metadata["tsb.copy"] = "";
             b.meta.source_metadata["tsb.copy"] = "";
         },
         true},
        {"comments differ", [](auto&, auto& b) { b.root.children[0].comment_external = "Pháo đầu!"; }, false},
        {"comment missing on one side", [](auto&, auto& b) { b.root.children[0].comment_external.reset(); }, true},
        {"comment CR LF", [](auto&, auto& b) { b.root.children[0].children[1].comment_external = "x\r\ny"; }, true},
        {"variation order", [](auto&, auto& b) { std::swap(b.root.children[0], b.root.children[1]); }, true},
        {"one more variation", [](auto&, auto& b) { b.root.children[1].children.push_back(identity_node("h9g7")); },
         false},
        {"personal comment", [](auto&, auto& b) { b.root.comment_mine = "khác"; }, true},
    };
    for (const auto& c : cases) {
        CanonicalRecord a = fixed_record(), b = fixed_record();
        c.apply(a, b);
        auto r = compare_record_identity(a, b);
        ASSERT_TRUE(r.has_value()) << c.name;
        EXPECT_EQ(*r, c.same) << c.name;
    }
}

// The fallback sequence, written out independently: SplitMix64 from the seed digest, digits
// least significant first.
std::string fallback_id(const Uuid& game_id, int nth) {
    ByteSink s;
    // The seed text and the raw 16 bytes of the game id are hashed, so each game has its own
    // sequence, and it is the same on every run.
    s.raw("TSB-NIDSEED").raw(game_id);
    const std::string h = testing::b3sum_hex(s.b);
    std::uint64_t state = 0;
    // Reads the first eight digest bytes as a little-endian number: the loop starts at byte 7, so
    // byte 0 is shifted in last and ends up lowest.
    for (int i = 7; i >= 0; --i)
        state = (state << 8) | std::stoul(h.substr(static_cast<std::size_t>(2 * i), 2), nullptr, 16);
    std::uint64_t z = 0;
    // Counting begins at 1. The state moves on by a fixed step each time, and z is the mixed
    // output of the last step only.
    for (int k = 0; k < nth; ++k) {
        state += 0x9E3779B97F4A7C15ULL;
        z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
    }
    std::string out;
    // Writes eight base-36 digits, the lowest first. What is left of z after the eighth digit is
    // dropped.
    for (int i = 0; i < 8; ++i, z /= 36) out.push_back("0123456789abcdefghijklmnopqrstuvwxyz"[z % 36]);
    return out;
}

TEST(RecordIdentityNodeIds, DerivedFromGameIdAndPath) {
    CanonicalRecord r = fixed_record();
    // The id is accepted in this spelling, but the record must afterwards hold the lower-case form
    // with dashes.
    r.game_id = "0123456789ABCDEF0123456789abcdef";  // no dashes, capitals
    testing::SeededEntropy entropy(5);
    // With false, ids already in the tree are not kept; each is derived from the game id and the
    // node's path.
    auto gid = assign_node_ids(r, false, entropy);
    ASSERT_TRUE(gid.has_value());
    const Uuid expected{0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
    EXPECT_EQ(*gid, expected);
    EXPECT_EQ(r.game_id, "01234567-89ab-cdef-0123-456789abcdef");
    EXPECT_EQ(r.root.id, derive_grec_node_id(expected, {}));
    // The path is the list of packed moves from the root down to the node, the node's own
    // included. For the root it is empty.
    const std::uint16_t path[] = {mv("h2e2"), mv("b9c7")};
    EXPECT_EQ(r.root.children[0].children[1].id, derive_grec_node_id(expected, path));

    // Storing the same game again gives the same ids; the game id text is kept canonical.
    CanonicalRecord again = fixed_record();
    again.game_id = r.game_id;
    ASSERT_TRUE(assign_node_ids(again, false, entropy).has_value());
    // The trees are compared whole, so every node must have received the same id as in the first
    // run. The entropy passed in must have no influence once the game id is known.
    EXPECT_EQ(again.root, r.root);
    EXPECT_EQ(again.game_id, r.game_id);
}

// A missing game id and one that cannot be read are handled alike: neither is an error, and a new
// id replaces it.
TEST(RecordIdentityNodeIds, NewVersion7IdWhenMissingOrUnreadable) {
    for (std::optional<std::string> stored :
         {std::optional<std::string>{}, std::optional<std::string>{"không phải uuid"}}) {
        CanonicalRecord r = fixed_record();
        r.game_id = stored;
        // The second argument sets the time, which a version 7 UUID carries in its first 48 bits.
        // That is why the first six bytes of the id can be predicted.
        testing::SeededEntropy entropy(9, 0x0123456789ABull);
        auto gid = assign_node_ids(r, false, entropy);
        ASSERT_TRUE(gid.has_value());
        EXPECT_EQ(testing::hex(std::span(gid->data(), 6)), "0123456789ab");
        // The high half of byte 6 holds the version, 7, and the top two bits of byte 8 hold the
        // variant, binary 10.
        EXPECT_EQ((*gid)[6] & 0xF0, 0x70);
        EXPECT_EQ((*gid)[8] & 0xC0, 0x80);
        EXPECT_EQ(r.game_id, uuid_to_text(*gid));
        EXPECT_EQ(r.root.id, derive_grec_node_id(*gid, {}));
    }
}

// With keeping switched on, the first node in the walk to use an id retains it, and only later
// repeats are replaced.
TEST(RecordIdentityNodeIds, KeepExistingAndFallbackIds) {
    if (!testing::have_tool("b3sum")) GTEST_SKIP() << "b3sum missing";
    CanonicalRecord r = fixed_record();
    r.game_id = "01234567-89ab-cdef-0123-456789abcdef";
    const Uuid gid = *uuid_from_text(*r.game_id);
    const std::string ids[] = {"root0000", "aaaaaaaa", "bbbbbbbb", "cccccccc", "dddddddd"};
    // Pre-order with stored children: root, h2e2, h9g7, b9c7, b2e2.
    RecordNode* order[] = {&r.root, &r.root.children[0], &r.root.children[0].children[0],
                           &r.root.children[0].children[1], &r.root.children[1]};
    for (int i = 0; i < 5; ++i) order[i]->id = *record::parse_node_id(ids[i]);
    testing::SeededEntropy entropy(1);

    // Copied before the repeats are planted below. Here all five ids differ, so the call must
    // leave the tree as it was.
    CanonicalRecord distinct = r;
    ASSERT_TRUE(assign_node_ids(distinct, true, entropy).has_value());
    EXPECT_EQ(distinct.root, r.root);

    // h9g7 and b2e2 repeat an earlier id: each takes the next fallback id in walk order.
    order[2]->id = order[1]->id;
    order[4]->id = order[0]->id;
    ASSERT_TRUE(assign_node_ids(r, true, entropy).has_value());
    EXPECT_EQ(r.root.id.str(), "root0000");
    EXPECT_EQ(r.root.children[0].id.str(), "aaaaaaaa");
    // The fallback counter moves on only when a repeat is found: h9g7 takes the first id and b2e2
    // the second, although b9c7 lies between them in the walk.
    EXPECT_EQ(r.root.children[0].children[0].id.str(), fallback_id(gid, 1));
    EXPECT_EQ(r.root.children[0].children[1].id.str(), "cccccccc");
    EXPECT_EQ(r.root.children[1].id.str(), fallback_id(gid, 2));
}

// Assignment works in place and is not undone on failure. The game id is set before the walk, and
// nodes visited before the bad move keep their new ids. A caller that needs the old record after
// an error has to hold its own copy.
TEST(RecordIdentityNodeIds, InvalidMoveLeavesEarlierNodesRewritten) {
    CanonicalRecord r = fixed_record();
    r.root.children[1].move_uci = "z9z9";
    testing::SeededEntropy entropy(3);
    ASSERT_FALSE(assign_node_ids(r, false, entropy).has_value());
    ASSERT_TRUE(r.game_id.has_value());
    const Uuid gid = *uuid_from_text(*r.game_id);
    EXPECT_EQ(r.root.children[0].id, derive_grec_node_id(gid, std::vector<std::uint16_t>{mv("h2e2")}));
    // The node with the bad move is never given an id and still has the default one.
    EXPECT_EQ(r.root.children[1].id, record::NodeId{});
}

TEST(RecordIdentityHeader, SetFieldById) {
    // Pairs each number with a pointer to the member it must fill, so one loop can check all the
    // text fields.
    const std::pair<std::uint32_t, std::string record::RecordMeta::*> text_ids[] = {
        {1, &record::RecordMeta::title},        {3, &record::RecordMeta::property},
        {9, &record::RecordMeta::date},         {13, &record::RecordMeta::source_path},
        {15, &record::RecordMeta::result_text}, {29, &record::RecordMeta::source_version},
        {33, &record::RecordMeta::user_note},   {35, &record::RecordMeta::game_comment},
        {40, &record::RecordMeta::red},         {45, &record::RecordMeta::red_time},
        {50, &record::RecordMeta::black},       {55, &record::RecordMeta::black_time},
    };
    for (const auto& [id, member] : text_ids) {
        record::RecordMeta m;
        EXPECT_TRUE(set_header_field_by_id(m, id, "giá trị")) << id;
        EXPECT_EQ(m.*member, "giá trị") << id;
    }
    // These numbers set no field: the call returns false and must leave the whole header at its
    // defaults, not just skip the text.
    for (std::uint32_t id :
         {0u, 2u, 14u, 28u, 30u, 31u, 32u, 34u, 36u, 37u, 38u, 39u, 46u, 47u, 48u, 49u, 56u, 1000u}) {
        record::RecordMeta m;
        EXPECT_FALSE(set_header_field_by_id(m, id, "x")) << id;
        EXPECT_EQ(m, record::RecordMeta{}) << id;
    }
}

// The four values are filled with seed, seed + 1, seed + 2 and seed + 3. Seeds must therefore lie
// at least four apart if rows are not to share a byte pattern by accident.
V1MetaRow row(std::uint32_t ord, std::uint8_t seed) {
    V1MetaRow r;
    r.game_ord = ord;
    r.game_id.fill(seed);
    r.content_hash.fill(static_cast<std::uint8_t>(seed + 1));
    r.record_hash.fill(static_cast<std::uint8_t>(seed + 2));
    r.mainline_hash.fill(static_cast<std::uint8_t>(seed + 3));
    return r;
}

// The map yields the rows by rising ordinal, so earlier rows are indexed first. The first error
// ends the run, and what was indexed before it remains in the index.
TsbStatus index_all(V1IdentityIndex& index, const std::map<std::uint32_t, V1MetaRow>& rows) {
    for (const auto& [ord, r] : rows)
        if (auto s = index_v1_record_identity(index, rows, ord); !s) return s;
    return {};
}

TEST(RecordIdentityV1Index, MapsAndAliases) {
    std::map<std::uint32_t, V1MetaRow> rows;
    rows[1] = row(1, 0x10);
    rows[2] = row(2, 0x20);
    rows[2].content_hash = rows[1].content_hash;  // shared moves are allowed
    rows[3] = row(3, 0x10);                       // same game id, but purged: skipped
    // Row 3 has the same game id and hashes as row 1, so it would fail as a duplicate if purged
    // rows were not passed over.
    rows[3].row_flags = V1MetaRow::kPurged;
    rows[1].row_extras["alias.game_ids"] =
        "aaaaaaaa-aaaa-aaaa-aaaa-aaaaaaaaaaaa\nrác\nBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB";
    // Row 2 claims an alias that row 1 also lists, in another spelling. Aliases may collide
    // without an error, unlike game ids.
    rows[2].row_extras["alias.game_ids"] = "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";
    V1IdentityIndex index;
    ASSERT_TRUE(index_all(index, rows).has_value());
    // Rows 1 and 2 are counted, and the purged row 3 is not.
    EXPECT_EQ(index.by_game_id.size(), 2u);
    EXPECT_EQ(index.by_game_id.at(rows[1].game_id), 1u);
    EXPECT_EQ(index.by_record_hash.at(rows[2].record_hash), 2u);
    // Several games can share the same moves, so this map holds a list of ordinals, in the order
    // in which they were indexed.
    EXPECT_EQ(index.by_content_hash.at(rows[1].content_hash), (std::vector<std::uint32_t>{1, 2}));
    EXPECT_EQ(index.by_mainline_hash.at(rows[2].mainline_hash), (std::vector<std::uint32_t>{2}));
    Uuid a, b;
    a.fill(0xAA);
    b.fill(0xBB);
    EXPECT_EQ(index.by_alias_game_id.size(), 2u);
    EXPECT_EQ(index.by_alias_game_id.at(a), 1u);
    EXPECT_EQ(index.by_alias_game_id.at(b), 2u);  // the later row wins

    // No row has ordinal 9, and asking for it is an error instead of being ignored.
    EXPECT_EQ(index_v1_record_identity(index, rows, 9).error().kind, TsbErrorKind::NotFound);
}

TEST(RecordIdentityV1Index, DuplicateIdsAndHashesFail) {
    std::map<std::uint32_t, V1MetaRow> rows;
    rows[1] = row(1, 0x10);
    rows[2] = row(2, 0x40);
    rows[2].game_id = rows[1].game_id;
    V1IdentityIndex index;
    EXPECT_EQ(index_all(index, rows).error(), TsbError::bad_schema("game_id trùng"));

    // The row is built afresh so that only the record hash collides now. A new index is needed
    // too, because the first one already holds row 1.
    rows[2] = row(2, 0x40);
    rows[2].record_hash = rows[1].record_hash;
    V1IdentityIndex again;
    EXPECT_EQ(index_all(again, rows).error(), TsbError::bad_schema("record_hash trùng"));
}

// Hashing and id assignment walk a 512-ply line and a 100,000-node record without recursion.
TEST(RecordIdentityLimits, DeepAndWideRecords) {
    CanonicalRecord deep;
    deep.start_fen = std::string(kStartFen);
    // The tip always points at the newest node, and only that node's own child list grows. No list
    // that holds an earlier tip is extended again, so the pointer stays valid.
    RecordNode* tip = &deep.root;
    for (int i = 0; i < 512; ++i) {
        tip->children.push_back(identity_node(i % 2 ? "h7e7" : "h2e2"));
        tip = &tip->children.back();
    }
    ASSERT_TRUE(record_identity_hashes(deep).has_value());
    ASSERT_TRUE(compare_record_identity(deep, deep).value_or(false));
    testing::SeededEntropy entropy(4);
    ASSERT_TRUE(assign_node_ids(deep, false, entropy).has_value());

    CanonicalRecord wide;
    wide.start_fen = std::string(kStartFen);
    // 100 first moves with 999 replies each, and the root, make 100 * 1000 + 1 = 100,001 nodes.
    // Siblings get different move numbers, so no two nodes share a path.
    for (int i = 0; i < 100; ++i) {
        RecordNode first = identity_node(testing::packed_uci(static_cast<std::uint16_t>(i)));
        for (int j = 0; j < 999; ++j)
            first.children.push_back(identity_node(testing::packed_uci(static_cast<std::uint16_t>(j))));
        wide.root.children.push_back(std::move(first));
    }
    ASSERT_TRUE(record_identity_hashes(wide).has_value());
    ASSERT_TRUE(compare_record_identity(wide, wide).value_or(false));
    ASSERT_TRUE(assign_node_ids(wide, false, entropy).has_value());
    // Collects the packed ids in a set, where two equal ids would count once. The walk keeps its
    // own stack, and its order does not matter for the count.
    std::unordered_set<std::uint64_t> ids;
    std::vector<const RecordNode*> stack{&wide.root};
    while (!stack.empty()) {
        const RecordNode* n = stack.back();
        stack.pop_back();
        ids.insert(n->id.packed());
        for (const auto& c : n->children) stack.push_back(&c);
    }
    // A smaller count would mean that two different paths had been given the same id.
    EXPECT_EQ(ids.size(), 100'001u);
}

}  // namespace
}  // namespace velqa::tsb
