#include "velqa-formats/artifact.hpp"
#include "velqa-formats/other.hpp"
#include "velqa-formats/user_text.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

std::vector<std::string> moves_of(const record::CanonicalRecord& r) {
    std::vector<std::string> out;
    for (const auto* n = &r.root; !n->children.empty(); n = &n->children[0]) out.push_back(n->children[0].move_uci);
    return out;
}

std::string read_error(std::string_view bytes, std::string_view family) {
    auto r = parse_notation_family_record(bytes, family, SourceTextEncoding::Utf8);
    return r ? "ok" : r.error();
}

// Group k of a CCM file: h2e2 (file 7 row 7 to file 4 row 7) with marker bytes.
std::string ccm_group() { return "\x01\x07\x04\x07\x07\xAA\xBB"s; }

TEST(CcmReader, GroupsAndTrailingBytes) {
    struct Case {
        std::size_t size;
        std::size_t moves;
        std::string last_span_length;  // empty: no move
        std::string trailing;          // empty: no trailing entry
    };
    const Case cases[] = {
        {2, 0, "", ""},    {6, 0, "", "4"},  {7, 1, "5", ""},  {9, 1, "7", ""},
        {11, 1, "7", "2"}, {14, 2, "5", ""}, {16, 2, "7", ""},
    };
    const std::string full = "PX" + ccm_group() + ccm_group() + ccm_group();
    for (const auto& c : cases) {
        auto r = parse_notation_family_record(full.substr(0, c.size), "ccm", SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << c.size << ": " << r.error();
        EXPECT_EQ(moves_of(*r).size(), c.moves) << c.size;
        EXPECT_EQ(r->meta.source_version, "ccm");
        EXPECT_EQ(r->meta.source_format, record::SourceFormat::Txt);
        EXPECT_EQ(r->extra.at("ccm.prefix_hex"), base::Json("5058"));
        if (c.moves) {
            const record::RecordNode* n = &r->root;
            while (!n->children.empty()) n = &n->children[0];
            EXPECT_EQ(n->move_uci, "h2e2");
            EXPECT_EQ(source_span_from_json(n->extra.at("source.span"))->length, c.last_span_length) << c.size;
            EXPECT_EQ(r->root.children[0].ext.at("source.offset"), "2");
        }
        const auto& m = r->meta.source_metadata;
        if (c.trailing.empty()) {
            EXPECT_FALSE(m.contains("ccm.trailing.qualification")) << c.size;
        } else {
            EXPECT_EQ(m.at("ccm.trailing.qualification"),
                      c.trailing + " trailing bytes have no complete coordinate group");
            EXPECT_EQ(*source_span_from_json(r->extra.at("ccm.trailing_span")),
                      make_source_span("file", c.size == 6 ? 2 : 9, std::stoul(c.trailing)));
        }
    }
    EXPECT_EQ(read_error("P", "ccm"), "CCM truncated prefix");
    EXPECT_EQ(read_error("PX\x01\x09\x04\x0A\x07"s, "ccm"), "CCM y");  // row 10 wins over file 9
    EXPECT_EQ(read_error("PX\x01\x09\x04\x07\x07"s, "ccm"), "Invalid coordinate");
    EXPECT_EQ(read_error("", "xyz"), "Unknown notation family");
}

TEST(CheReader, CountsGroupsAndCoordinates) {
    // Offsets 3..6 of a group: origin rank, origin file from i, destination rank, destination file from i.
    auto r = parse_notation_family_record("x 1 a b c 0 0 1 0 d e f tail", "che", SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(moves_of(*r), std::vector<std::string>{"i0i1"});
    EXPECT_EQ(r->root.children[0].ext.at("che.token_index"), "2");
    EXPECT_EQ(r->root.children[0].extra.at("che.raw_tokens").if_array()->size(), 10u);
    EXPECT_EQ(r->extra.at("che.raw_tokens").if_array()->size(), 13u);
    auto plus = parse_notation_family_record("x 1 a b c +2 +1 2 4", "che", SourceTextEncoding::Utf8);
    EXPECT_FALSE(plus.has_value());  // nine tokens after the count
    auto zero = parse_notation_family_record("x\u30000", "che", SourceTextEncoding::Utf8);
    ASSERT_TRUE(zero.has_value());
    EXPECT_TRUE(moves_of(*zero).empty());
    const std::pair<std::string, std::string> errors[] = {
        {"x", "CHE missing count"},
        {"x -1", "CHE invalid count"},
        {"x 1a", "CHE invalid count"},
        {"x 1 a b c d e f g h i", "CHE truncated groups"},
        {"x 1 a b c 0 12 1 0 d e f", "CHE coordinate"},
        {"x 1 a b c 10 0 1 0 d e f", "CHE coordinate"},
        {"x 99999999999999999999", "CHE invalid count"},
        {"x 1844674407370955161", "CHE truncated groups"},
        {"\xFF\xFF", "Invalid GB18030"},
    };
    for (const auto& [text, error] : errors) EXPECT_EQ(read_error(text, "che"), error) << text;
    auto three = parse_notation_family_record("x 1 a b c +3 8 4 8 d e f", "che", SourceTextEncoding::Utf8);
    ASSERT_TRUE(three.has_value());
    EXPECT_EQ(moves_of(*three), std::vector<std::string>{"a3a4"});
}

struct CheMove {
    unsigned from_file, from_rank, to_file, to_rank;
};

// A CHE file of one line of moves: the format's own layout (rank, file counted from file i)
// or the one common programs write (row 1-10, column 1-9 from file a), with their filler.
std::string che_file(const std::vector<CheMove>& moves, bool from_one) {
    std::string out = "0 " + std::to_string(moves.size());
    for (std::size_t k = 0; k < moves.size(); ++k) {
        const auto& m = moves[k];
        const unsigned t[4] = {from_one ? m.from_rank + 1 : m.from_rank, from_one ? m.from_file + 1 : 8 - m.from_file,
                               from_one ? m.to_rank + 1 : m.to_rank, from_one ? m.to_file + 1 : 8 - m.to_file};
        out += fmt::format(" -1 32 1 {} {} {} {} 0 {} 0", t[0], t[1], t[2], t[3], k + 1);
    }
    return out + "\n";
}

TEST(CheReader, BothLayoutsGiveTheSameMoves) {
    // h2e2 h9g7 h0g2 i9h9, then the central cannon takes the soldier.
    const std::vector<CheMove> game = {{7, 2, 4, 2}, {7, 9, 6, 7}, {7, 0, 6, 2}, {8, 9, 7, 9}, {4, 2, 4, 6}};
    const std::vector<std::string> want = {"h2e2", "h9g7", "h0g2", "i9h9", "e2e6"};
    for (bool from_one : {false, true}) {
        const std::string file = che_file(game, from_one);
        auto r = parse_notation_family_record(file, "che", SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << file << ": " << r.error();
        EXPECT_EQ(moves_of(*r), want) << file;
        // The provenance is the file's own tokens whichever layout was read.
        EXPECT_EQ(r->extra.at("che.raw_tokens").if_array()->size(), 2 + 10 * game.size());
        const record::RecordNode* n = &r->root;
        for (std::size_t g = 0; g < game.size(); ++g) {
            n = &n->children.at(0);
            EXPECT_EQ(n->ext.at("che.token_index"), std::to_string(2 + 10 * g)) << from_one;
            const auto* group = n->extra.at("che.raw_tokens").if_array();
            ASSERT_EQ(group->size(), 10u);
            EXPECT_EQ((*group)[9], r->extra.at("che.raw_tokens").if_array()->at(11 + 10 * g));
        }
        // The earlier readers know only the format's own layout.
        auto earlier = parse_notation_family_revision(file, "che", SourceTextEncoding::Utf8, ReaderRevision::Earlier);
        if (!from_one) {
            ASSERT_TRUE(earlier.has_value());
            EXPECT_EQ(moves_of(*earlier), want);
        } else {
            EXPECT_EQ(earlier ? moves_of(*earlier)[0] : earlier.error(), "CHE coordinate");
        }
    }
    // The groups of a file as written by a common program: row 3 column 8 is h2 (the
    // format's own reading, a3d3, is illegal), row 10 is Black's back rank.
    auto wild = parse_notation_family_record("0 2 -1 32 1 3 8 3 5 0 1 0 -1 32 1 10 8 8 7 0 2 0", "che",
                                             SourceTextEncoding::Utf8);
    ASSERT_TRUE(wild.has_value()) << wild.error();
    EXPECT_EQ(moves_of(*wild), (std::vector<std::string>{"h2e2", "h9g7"}));
    // Legal in both layouts (a3a4 or h2h3): the format's own reading stands. Illegal in
    // both: the own reading is kept for the import to mark, as it always was.
    const std::pair<std::string, std::string> kept[] = {
        {"x 1 a b c 3 8 4 8 d e f", "a3a4"},
        {"x 1 a b c 5 5 5 5 d e f", "d5d5"},
        {"x 1 a b c 0 8 0 1 d e f", "a0h0"},  // row 0 has no place in the other layout
    };
    for (const auto& [file, first] : kept) {
        auto r = parse_notation_family_record(file, "che", SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << file << ": " << r.error();
        EXPECT_EQ(moves_of(*r).at(0), first) << file;
    }
}

struct CheGroup {
    CheMove move;
    unsigned head, ply;  // group offsets 7 and 8
};

// A review saved with variations: the main line first, then each variation where it was
// added, every group naming the first group of its sibling list and its ply.
std::string che_review(const std::vector<CheGroup>& groups, bool from_one) {
    std::string out = "0 " + std::to_string(groups.size());
    for (const auto& [m, head, ply] : groups) {
        const unsigned t[4] = {from_one ? m.from_rank + 1 : m.from_rank, from_one ? m.from_file + 1 : 8 - m.from_file,
                               from_one ? m.to_rank + 1 : m.to_rank, from_one ? m.to_file + 1 : 8 - m.to_file};
        out += fmt::format(" -1 32 1 {} {} {} {} {} {} 0", t[0], t[1], t[2], t[3], head, ply);
    }
    return out + "\n";
}

// Each node as its move and its children in brackets.
std::string che_tree_text(const record::RecordNode& n) {
    std::string out = n.move_uci;
    if (n.children.empty()) return out;
    out += "(";
    for (std::size_t i = 0; i < n.children.size(); ++i) out += (i ? " " : "") + che_tree_text(n.children[i]);
    return out + ")";
}

TEST(CheReader, ReviewWithVariationsReadsWhole) {
    const CheMove h2e2{7, 2, 4, 2}, h9g7{7, 9, 6, 7}, h0g2{7, 0, 6, 2}, i9h9{8, 9, 7, 9}, b9c7{1, 9, 2, 7},
        b0c2{1, 0, 2, 2}, b2e2{1, 2, 4, 2};
    // Variations follow the whole main line, one of them under a move of another variation.
    std::vector<CheGroup> groups = {
        {h2e2, 0, 1}, {h9g7, 1, 2}, {h0g2, 2, 3}, {i9h9, 3, 4},  // main line
        {b9c7, 1, 2}, {b0c2, 5, 3},                              // instead of h9g7, then on
        {b2e2, 0, 1}, {h9g7, 7, 2},                              // instead of the first move, then on
        {h0g2, 5, 3},                                            // instead of b0c2
    };
    for (bool from_one : {false, true}) {
        auto r = parse_notation_family_record(che_review(groups, from_one), "che", SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << from_one << ": " << r.error();
        EXPECT_EQ(che_tree_text(r->root), "(h2e2(h9g7(h0g2(i9h9)) b9c7(b0c2 h0g2)) b2e2(h9g7))") << from_one;
        // Every node keeps its own group.
        const auto& b2 = r->root.children.at(1);
        EXPECT_EQ(b2.ext.at("che.token_index"), std::to_string(2 + 10 * 6));
        EXPECT_EQ(b2.children.at(0).ext.at("che.token_index"), std::to_string(2 + 10 * 7));
    }
    // A real out-of-board square in a variation still refuses the file.
    auto bad = groups;
    bad[8].move.to_rank = 10;
    EXPECT_EQ(read_error(che_review(bad, true), "che"), "CHE coordinate");
    // Columns that do not describe a tree (a head after its group, a ply that does not fit)
    // leave one line, as before: here an illegal one, read in the format's own layout.
    for (auto [index, head, ply] : {std::tuple{4u, 6u, 2u}, std::tuple{4u, 1u, 3u}}) {
        auto line = groups;
        line[index].head = head, line[index].ply = ply;
        auto r = parse_notation_family_record(che_review(line, false), "che", SourceTextEncoding::Utf8);
        ASSERT_TRUE(r.has_value()) << r.error();
        EXPECT_EQ(moves_of(*r).size(), groups.size()) << head << " " << ply;
    }
    // The earlier revision reads the groups as one line.
    auto earlier = parse_notation_family_revision(che_review(groups, false), "che", SourceTextEncoding::Utf8,
                                                  ReaderRevision::Earlier);
    ASSERT_TRUE(earlier.has_value());
    EXPECT_EQ(moves_of(*earlier).size(), groups.size());
}

std::string mxq(std::initializer_list<std::string_view> fields) {
    std::string out;
    for (auto f : fields) {
        out.push_back(static_cast<char>(f.size()));
        out += f;
    }
    return out;
}

TEST(MxqReader, FieldsAndMoves) {
    auto r = parse_notation_family_record(mxq({"Sân", "2003", "Ván", "x", "Moves", "7C-4C", "7J-6H", "ab", "1A-1B"}),
                                          "mxq", SourceTextEncoding::Utf8);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(moves_of(*r), (std::vector<std::string>{"h2e2", "h9g7"}));
    EXPECT_EQ(r->meta.site, "Sân");
    EXPECT_EQ(r->meta.date, "2003");
    EXPECT_EQ(r->meta.title, "Ván");
    EXPECT_EQ(r->meta.source_metadata.at("mxq.field.7"), "ab");
    const auto& first = r->root.children[0];
    EXPECT_EQ(first.ext.at("mxq.field_index"), "5");
    EXPECT_EQ(first.ext.at("mxq.raw_notation"), "7C-4C");
    const auto span = *source_span_from_json(first.extra.at("source.span"));
    EXPECT_EQ(span.length, "5");
    EXPECT_EQ(r->extra.at("source.fields").if_array()->size(), 9u);
    auto two = parse_notation_family_record(mxq({"a", "Moves"}), "mxq", SourceTextEncoding::Utf8);
    ASSERT_TRUE(two.has_value());
    EXPECT_EQ(two->meta.title, "");
    EXPECT_TRUE(parse_notation_family_record(mxq({"a", "b", "c", "Moves", "7C-4C", "7C+4C", "2A-2B"}), "mxq",
                                             SourceTextEncoding::Utf8)
                    .has_value());
    const std::pair<std::string, std::string> errors[] = {
        {"\x05"
         "ab",
         "MXQ truncated string"},
        {mxq({"a", "b", "c"}), "MXQ missing Moves"},
        {mxq({"Moves", "9A-8A"}), "Invalid coordinate"},
        {mxq({"Moves", "7C-4"}), "MXQ unsupported coordinate"},
        {mxq({"Moves", "7c-4c"}), "MXQ unsupported coordinate"},
    };
    for (const auto& [bytes, error] : errors) {
        EXPECT_EQ(read_error(bytes, "mxq"), error);
        EXPECT_FALSE(record_error_user_text(error).starts_with("Không đọc được kỳ phổ:")) << error;
    }
    // Undecodable bytes are flagged, not refused; the import hands over its encoding.
    const std::string gbk = mxq({"\xB5\xC4", "\xFF", "c", "Moves", "7C-4C"});
    const auto a = import_artifact("x.mxq", gbk, {});
    ASSERT_TRUE(a.records.at(0).has_value());
    EXPECT_EQ(a.records[0]->meta.site, "\u7684");
    ASSERT_EQ(a.diagnostics.size(), 1u);
    EXPECT_EQ(a.diagnostics[0].message, "record 0: mxq.field.1");
    const auto big5 = import_artifact("x.MXQ", mxq({"\xA4\x40", "b", "c", "Moves"}),
                                      ParseOptions{.encoding = SourceTextEncoding::Big5});
    EXPECT_EQ(big5.records.at(0)->meta.site, "\u4e00");
}

}  // namespace
