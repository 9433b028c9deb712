/*
 * Checks the DhtmlXQ reader against handwritten tag text and against a second, simpler model of
 * how variations attach. The handwritten cases compare metadata, start position, tree shape and
 * exact error strings. A side line is addressed by a line number and a ply, and its tag may name a
 * line that another tag has yet to make, so the order of attachment decides the order of children.
 * reference_tree() settles that order by repeated passes, and the randomised test requires the
 * reader to return an equal tree or the same error.
 */
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/other.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <set>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

std::string tag(std::string_view name, std::string_view text) {
    return "[DhtmlXQ_" + std::string(name) + "]" + std::string(text) + "[/DhtmlXQ_" + std::string(name) + "]";
}

// Follows children[0] from the given node and leaves out that node's own move, so calling it on
// the first move of a variation lists only what comes after it. Sibling variations are not
// visited, and a leaf gives an empty list.
std::vector<std::string> dhtml_line(const record::RecordNode& from) {
    std::vector<std::string> out;
    for (const auto* n = &from; !n->children.empty(); n = &n->children[0]) out.push_back(n->children[0].move_uci);
    return out;
}

// Gives "ok" for input that parses, so text accepted by mistake shows up as an ordinary mismatch
// instead of a read of error() on a result that holds a value.
std::string dhtml_error_of(const std::string& text) {
    auto r = parse_dhtmlxq_record(text);
    return r ? "ok" : r.error();
}

TEST(DhtmlxqReader, TagsInAPageAndMetadata) {
    const std::string tags = tag("title", "Ván") + tag("red", "Đỏ") + tag("result", "1-0 ") + tag("place", "Hà Nội") +
                             tag("commentator", "bình") + tag("movelist", "77471242") + tag("comment1", "Hay||lắm");
    const std::string page = "<html><body>[DhtmlXQ]\n" + tags + "\n[/DhtmlXQ]<p>chữ</p></body></html>";
    auto bare = parse_dhtmlxq_record(tags);
    auto wrapped = parse_dhtmlxq_record(page);
    // gtest evaluates the streamed message only when the assertion fails, so error() is not called
    // on a successful result.
    ASSERT_TRUE(bare.has_value()) << bare.error();
    ASSERT_TRUE(wrapped.has_value());
    EXPECT_EQ(*bare, *wrapped);
    EXPECT_EQ(bare->meta.title, "Ván");
    EXPECT_EQ(bare->meta.site, "Hà Nội");
    EXPECT_EQ(bare->meta.annotator, "bình");
    // The trailing space keeps "1-0 " from being recognised: the enum stays Unknown while the text
    // is kept untrimmed.
    EXPECT_EQ(bare->meta.result, record::GameResult::Unknown);
    EXPECT_EQ(bare->meta.result_text, "1-0 ");
    EXPECT_EQ(bare->meta.source_metadata.at("dhtmlxq.movelist"), "77471242");
    EXPECT_EQ(bare->meta.source_format, record::SourceFormat::Dhtmlxq);
    EXPECT_EQ(bare->start_fen, kStartFen);
    // A move is four digits: from file, from row, to file, to row, with rows counted from Black's
    // side. 7747 starts at file 7 (h), row 7, which is rank 9 - 7 = 2, and ends at file 4 (e),
    // rank 2, giving h2e2.
    EXPECT_EQ(dhtml_line(bare->root), (std::vector<std::string>{"h2e2", "b7e7"}));
    // A single number in a comment tag is a main-line ply, so comment1 lands on the first move;
    // "||" becomes a line feed.
    EXPECT_EQ(bare->root.children[0].comment_external, "Hay\nlắm");
    // Through the import entry, by extension.
    for (auto name : {"x.html", "x.ubb", "x.TXT", "x.dhtmlxq"}) {
        const auto a = import_artifact(name, page, {});
        ASSERT_TRUE(a.records.at(0).has_value()) << name << ": " << a.records[0].error();
        // The root counts as a node, so two moves make three.
        EXPECT_EQ(a.records[0]->nodes.size(), 3u);
    }
    // The marker in another letter case is not DhtmlXQ data: the TXT reader refuses the page.
    EXPECT_EQ(import_artifact("x.txt", "[dhtmlxq_movelist]7747[/dhtmlxq_movelist]", {}).records.at(0).error(),
              "TXT moves must be coordinate quadruples");
}

TEST(DhtmlxqReader, StartPositions) {
    // binit is 32 two-digit squares, file then row, and 99 marks a piece that is off the board.
    // With all of them 99 and no moves, the board is empty and Red is to move.
    auto empty = parse_dhtmlxq_record(tag("binit", std::string(64, '9')));
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->start_fen, "9/9/9/9/9/9/9/9/9/9 w - - 0 1");
    // Black rook on a9 (file 0 row 0) moving first.
    std::string b(64, '9');
    // Two digits per piece make offset 32 pair 16, the black rook. Offset 8 is pair 4, Red's
    // general on file 4 row 9 (e0), and offset 40 is pair 20, Black's general on file 4 row 0
    // (e9).
    b.replace(32, 2, "00");
    b.replace(8, 2, "49");
    b.replace(40, 2, "40");
    // The side to move follows the piece on the first move's start square: 0001 starts at file 0
    // row 0, where the black rook stands, hence "b" in the FEN.
    auto black = parse_dhtmlxq_record(tag("binit", b) + tag("movelist", "0001"));
    ASSERT_TRUE(black.has_value()) << black.error();
    EXPECT_EQ(black->start_fen, "r3k4/9/9/9/9/9/9/9/9/4K4 b - - 0 1");
    // A fen tag wins over a binit in the same text and is kept as written, with no counters added.
    auto fen = parse_dhtmlxq_record(tag("binit", b) + tag("fen", "9/9/9/9/9/9/9/9/9/9 w"));
    EXPECT_EQ(fen->start_fen, "9/9/9/9/9/9/9/9/9/9 w");
}

TEST(DhtmlxqReader, Variations) {
    // move_0_1_1: an alternative first move under the root, after the main-line move.
    auto alt = parse_dhtmlxq_record(tag("movelist", "77471242") + tag("move_0_1_1", "77657062"));
    ASSERT_TRUE(alt.has_value()) << alt.error();
    ASSERT_EQ(alt->root.children.size(), 2u);
    EXPECT_EQ(alt->root.children[0].move_uci, "h2e2");
    EXPECT_EQ(dhtml_line(alt->root.children[1]), std::vector<std::string>{"h9g7"});
    EXPECT_EQ(alt->root.children[1].move_uci, "h2g4");
    // move_1_3_3 waits a pass for line 1, which move_2_2_1 makes; move_1_3_4 waits with it.
    auto chain = parse_dhtmlxq_record(tag("movelist", "7747") + tag("move_0_1_2", "77671242") +
                                      tag("move_1_3_3", "1022") + tag("move_1_3_4", "1020") +
                                      tag("move_2_2_1", "70627967"));
    // In the first pass move_0_1_2 makes (2, 1) and (2, 2), the two tags that need (1, 2) wait,
    // and move_2_2_1 hangs on (2, 1) and makes (1, 2) and (1, 3). The second pass attaches the
    // waiting tags.
    ASSERT_TRUE(chain.has_value()) << chain.error();
    const auto& l2 = chain->root.children.at(1);  // h2g2 of line 2
    EXPECT_EQ(l2.move_uci, "h2g2");
    ASSERT_EQ(l2.children.size(), 2u);  // b7e7 of line 2, then h9g7 of line 1
    const auto& l1 = l2.children[1];
    EXPECT_EQ(l1.move_uci, "h9g7");
    // Line 1 goes on with h0g2; the two waiting tags hang on (1, 2) after it, in name order.
    ASSERT_EQ(l1.children.size(), 3u);
    EXPECT_EQ(l1.children[0].move_uci, "h0g2");
    EXPECT_EQ(l1.children[1].move_uci, "b9c7");
    EXPECT_EQ(l1.children[2].move_uci, "b9c9");
    // The last case is a cycle: move_1_2_2 needs (1, 1) but makes only (2, 2), while move_2_2_1
    // needs (2, 1) but makes only (1, 2). move_0_0_1 is refused because branch plies start at 1.
    const std::pair<std::string, std::string> errors[] = {
        {tag("movelist", "7747") + tag("move_5_2_6", "1022"), "DhtmlXQ unresolved/cyclic branch"},
        {tag("move_0_0_1", "7747"), "DhtmlXQ branch id"},
        {tag("move_0_1", "7747"), "DhtmlXQ branch id"},
        {tag("move_0_x_1", "7747"), "DhtmlXQ branch id"},
        {tag("move_0_1_1", "774"), "DhtmlXQ branch moves"},
        {tag("move_1_2_2", "7747") + tag("move_2_2_1", "7747"), "DhtmlXQ unresolved/cyclic branch"},
    };
    for (const auto& [text, error] : errors) EXPECT_EQ(dhtml_error_of(text), error) << text;
}

TEST(DhtmlxqReader, CommentsAndErrors) {
    auto r = parse_dhtmlxq_record(tag("movelist", "77471242") + tag("comment0", "gốc") + tag("comment_2", "hai") +
                                  tag("move_0_1_1", "77657062") + tag("comment1_2", "nhánh"));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->root.comment_external, "gốc");
    EXPECT_EQ(r->root.children[0].children[0].comment_external, "hai");
    EXPECT_EQ(r->root.children[1].children[0].comment_external, "nhánh");
    // The opening binit tag is 15 characters long, so position 9 + 2 * 4 + 8 = 25 is digit 10, the
    // start of pair 5, which then repeats the 40 already in pair 0. 95 fails because files run
    // from 0 to 8.
    const std::pair<std::string, std::string> errors[] = {
        {tag("movelist", "7747") + tag("comment9", "x"), "DhtmlXQ unresolved comment"},
        {tag("movelist", "7747") + tag("commentx", "x"), "DhtmlXQ comment id"},
        {tag("movelist", "7747") + tag("comment1_2_3", "x"), "DhtmlXQ comment id"},
        {"[DhtmlXQ]nothing[/DhtmlXQ]", "No DhtmlXQ data"},
        {"[DhtmlXQ_title]x", "DhtmlXQ missing closing tag"},
        {"[DhtmlXQ_title", "DhtmlXQ truncated tag"},
        {tag("title", "a") + tag("title", "b"), "DhtmlXQ duplicate tag title"},
        {tag("movelist", "7747124"), "Invalid DhtmlXQ movelist"},
        {tag("movelist", "9747"), "Invalid coordinate"},
        {tag("binit", "12"), "Invalid DhtmlXQ binit"},
        {tag("binit", "40" + std::string(62, '9')).replace(9 + 2 * 4 + 8, 2, "40"), "DhtmlXQ duplicate/invalid square"},
        {tag("binit", "95" + std::string(62, '9')), "DhtmlXQ duplicate/invalid square"},
        {"\xFF\xFF", "Invalid GB18030"},
    };
    for (const auto& [text, error] : errors) {
        EXPECT_EQ(dhtml_error_of(text), error) << text;
        // Each message must also map to user text that does not begin with this prefix, so a
        // reworded reader error has to be matched in record_error_user_text().
        EXPECT_FALSE(record_error_user_text(error).starts_with("Không đọc được kỳ phổ:")) << error;
    }
}

}  // namespace

namespace {

// The variation passes as first described: every pass re-examines all waiting tags in name
// order. The reader looks only at tags whose awaited key has appeared; both must build the
// same tree or give the same error.
std::expected<record::RecordNode, std::string> reference_tree(
    const std::string& movelist, const std::vector<std::pair<std::string, std::string>>& branches, int& passes) {
    TreeBuilder b;
    // Maps (line, ply) to a node index, with (0, 0) as the root. When two tags write the same line
    // number the later one replaces the entry, and tags attached afterwards hang on the newer
    // node.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::size_t> nodes{{{0, 0}, 0}};
    // Appends the moves as one chain, each move becoming the parent of the next. Results are
    // dereferenced unchecked, so the digits must be valid coordinates; the test draws files from 0
    // to 8 and rows from 0 to 9.
    auto add = [&](std::size_t parent, std::string_view quads, std::uint64_t line, std::uint64_t ply) {
        for (std::size_t k = 0; k * 4 < quads.size(); ++k) {
            const auto q = quads.substr(k * 4, 4);
            parent = *b.add_node(parent,
                                 *coordinate_move_text(q[0] - '0', 9 - (q[1] - '0'), q[2] - '0', 9 - (q[3] - '0')));
            nodes[{line, ply + k}] = parent;
        }
    };
    add(0, movelist, 0, 1);
    std::vector<std::pair<std::string, std::string>> pending = branches;
    // The order is textual, so move_1_10_2 comes before move_1_2_2. Waiting tags are copied to
    // next in this order, which keeps later passes sorted.
    std::sort(pending.begin(), pending.end());
    passes = 0;
    while (!pending.empty()) {
        ++passes;
        std::vector<std::pair<std::string, std::string>> next;
        for (const auto& [name, moves] : pending) {
            unsigned a = 0, bb = 0, c = 0;
            std::sscanf(name.c_str(), "move_%u_%u_%u", &a, &bb, &c);
            // Nodes made earlier in the same pass are already visible here. The ply in a name must
            // be at least 1, or the unsigned subtraction would wrap.
            const auto it = nodes.find({a, bb - 1});
            if (it == nodes.end())
                next.emplace_back(name, moves);
            else
                add(it->second, moves, c, bb);
        }
        // A pass that attaches nothing cannot unlock anything later, so this is what ends the loop
        // on cycles and absent lines.
        if (next.size() == pending.size()) return std::unexpected("DhtmlXQ unresolved/cyclic branch"s);
        pending = std::move(next);
    }
    return std::move(b).finish();
}

TEST(DhtmlxqReader, VariationPassesMatchRescanningEveryTag) {
    // The fixed seed and plain modulo, rather than standard distributions whose output varies
    // between libraries, make a failing round repeatable.
    std::mt19937_64 rng(7);
    int errors = 0, records = 0, multi_pass = 0;
    auto quads = [&](int n) {
        std::string s;
        for (int i = 0; i < 4 * n; ++i) s.push_back(static_cast<char>('0' + (i % 2 ? rng() % 10 : rng() % 9)));
        return s;
    };
    for (int round = 0; round < 400; ++round) {
        const std::string movelist = quads(1 + static_cast<int>(rng() % 4));
        // Tags hang on keys earlier tags make (in any name order), now and then on one no
        // tag makes.
        std::vector<std::pair<std::uint64_t, std::uint64_t>> known;
        // Ply 0 lets a branch hang on the root, and the last ply lets one continue past the end of
        // the main line.
        for (std::uint64_t p = 0; p <= movelist.size() / 4; ++p) known.emplace_back(0, p);
        std::vector<std::pair<std::string, std::string>> branches;
        std::set<std::string> names;
        const int count = 1 + static_cast<int>(rng() % 10);
        for (int i = 0; i < count; ++i) {
            auto [a, p] = known[rng() % known.size()];
            if (rng() % 12 == 0) a = 9;
            const std::uint64_t c = 1 + rng() % 8;
            const int m = 1 + static_cast<int>(rng() % 3);
            const std::string name = fmt::format("move_{}_{}_{}", a, p + 1, c);
            // The reader refuses a repeated tag with a different error, so a name already used is
            // dropped.
            if (!names.insert(name).second) continue;
            branches.emplace_back(name, quads(m));
            for (int k = 0; k < m; ++k) known.emplace_back(c, p + 1 + static_cast<std::uint64_t>(k));
        }
        std::string text = tag("movelist", movelist);
        // Tags go in as generated, not in name order, so the reader has to establish that order
        // itself.
        for (const auto& [name, moves] : branches) text += tag(name, moves);
        int passes = 0;
        const auto want = reference_tree(movelist, branches, passes);
        (want ? records : errors) += 1;
        if (want && passes >= 2) ++multi_pass;
        const auto got = parse_dhtmlxq_record(text);
        if (!want) {
            ASSERT_FALSE(got.has_value()) << text;
            EXPECT_EQ(got.error(), want.error()) << text;
        } else {
            ASSERT_TRUE(got.has_value()) << text << ": " << got.error();
            EXPECT_EQ(got->root, *want) << text;
        }
    }
    // The cases cover refusals and trees that took several passes.
    EXPECT_GT(errors, 20);
    EXPECT_GT(records, 20);
    EXPECT_GT(multi_pass, 20);
}

}  // namespace
