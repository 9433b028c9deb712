/*
 * Checks the CBF reader in two settings: parse_cbf_record on raw bytes, which yields a move tree
 * or an error text, and import_artifact, which adds the kept document and offsets into it. The XML
 * is assembled from a head and a move list, so a test spells out only the part it is about. Moves
 * form a flat list in the file, and their end and branch flags alone decide where the next move
 * attaches and when the tree is complete.
 */
#include "velqa-formats/cbf.hpp"
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/user_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

// The root attributes are joined straight onto the tag name, so a non-empty value must begin with
// a space. An empty one gives a root without a version.
std::string doc(std::string_view head, std::string_view moves, std::string_view root_attrs = " Version=\"1.0\"") {
    return "<ChineseChessRecord" + std::string(root_attrs) + "><Head>" + std::string(head) + "</Head><MoveList>" +
           std::string(moves) + "</MoveList></ChineseChessRecord>";
}

// Root move, then h2e2 and h9g7 ending the line.
constexpr std::string_view kTwoMoves =
    "<Move value=\"00-00\">gốc</Move><Move value=\"77-47\" sel=\"3\" x=\"y\">pháo</Move><Move value=\"70-62\" "
    "end=\"1\"/>";

// Follows the first child down to a leaf, so variations do not appear in the result and a bare
// root gives an empty list.
std::vector<std::string> line(const record::CanonicalRecord& r) {
    std::vector<std::string> out;
    for (const auto* n = &r.root; !n->children.empty(); n = &n->children[0]) out.push_back(n->children[0].move_uci);
    return out;
}

// A successful parse returns "ok", which matches none of the expected errors and so fails the
// comparison with readable text.
std::string error_of(const std::string& bytes) {
    auto r = parse_cbf_record(bytes);
    return r ? "ok" : r.error();
}

// Known header elements fill the metadata, and others are kept under a "cbf." key. Only direct
// children of Head count, so the Black inside Players leaves the player empty.
TEST(CbfReader, HeaderMovesAndAttributes) {
    const std::string text = doc(
        "<Name>Ván</Name><Red> Đỏ </Red><Date>2020-1-5</Date><Result>1-0</Result><RecordType>2</RecordType>"
        "<Opening>Pháo đầu</Opening><Blank>  </Blank><Players><Black>deep</Black></Players><Red>Đỏ 2</Red>",
        kTwoMoves);
    auto r = parse_cbf_record(text);
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->meta.title, "Ván");
    // Red appears twice in the head and the later element wins.
    EXPECT_EQ(r->meta.red, "Đỏ 2");
    EXPECT_EQ(r->meta.black, "");
    EXPECT_EQ(r->meta.date, "2020.01.05");
    EXPECT_EQ(r->meta.result, record::GameResult::Red);
    EXPECT_EQ(r->meta.record_type, record::RecordType::Opening);
    EXPECT_EQ(r->meta.source_metadata.at("cbf.Opening"), "Pháo đầu");
    // An element holding only spaces is dropped, not stored as an empty value.
    EXPECT_FALSE(r->meta.source_metadata.contains("cbf.Blank"));
    EXPECT_FALSE(r->meta.source_metadata.contains("cbf.Players"));  // its first child is an element: no text
    EXPECT_EQ(r->meta.source_version, "cbf-1.0");
    EXPECT_EQ(r->meta.source_format, record::SourceFormat::Cbf);
    EXPECT_EQ(line(*r), (std::vector<std::string>{"h2e2", "h9g7"}));
    EXPECT_EQ(r->root.comment_external, "gốc");
    const auto& m1 = r->root.children[0];
    EXPECT_EQ(m1.comment_external, "pháo");
    EXPECT_EQ(m1.ext.at("cbf.sel"), "3");
    // The sel value is stored under two keys, and a third place keeps the move's full attribute
    // set, including names the reader does not know, such as x.
    EXPECT_EQ(m1.ext.at("source.annotation_raw"), "3");
    EXPECT_EQ(m1.extra.at("cbf.attributes"), *base::parse_json(R"({"sel":"3","value":"77-47","x":"y"})"));
    // The offset counts bytes in the input and points at the opening bracket of the element, not
    // at its value.
    EXPECT_EQ(text.substr(std::stoul(m1.ext.at("source.offset")), 5), "<Move");
    EXPECT_EQ(r->root.ext.at("cbf.sel"), "0");
}

TEST(CbfReader, TreeFlags) {
    // Root; A; B branch; C end; D end: B under A, C under B, D a second child of A.
    const std::string seq =
        "<Move value=\"00-00\"/><Move value=\"77-47\"/><Move value=\"70-62\" branch=\"1\"/>"
        "<Move value=\"79-67\" end=\"1\"/>";
    // D closes the last open line, so reading stops there and the Move with the value "bad" is
    // never checked.
    auto r = parse_cbf_record(doc("", seq + "<Move value=\"17-47\" end=\"1\"/><Move value=\"bad\"/>"));
    ASSERT_TRUE(r.has_value()) << r.error();
    const auto& a = r->root.children.at(0);
    EXPECT_EQ(a.move_uci, "h2e2");
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0].move_uci, "h9g7");
    EXPECT_EQ(a.children[0].children.at(0).move_uci, "h0g2");
    EXPECT_EQ(a.children[1].move_uci, "b2e2");
    // Without D the branch opened at B still waits for its alternative, so the list ends too
    // early.
    EXPECT_EQ(error_of(doc("", seq)), "Incomplete CBF tree");
    // end and branch both set: the next move answers the same position.
    auto both = parse_cbf_record(doc(
        "", "<Move value=\"00-00\"/><Move value=\"77-47\" end=\"1\" branch=\"1\"/><Move value=\"17-47\" end=\"\"/>"));
    // The second move attaches to the root because h2e2 ends its own line and leaves a branch open
    // at the position before it. The last move has an empty end attribute and still closes the
    // tree, so an empty value counts as set.
    ASSERT_TRUE(both.has_value()) << both.error();
    EXPECT_EQ(both->root.children.size(), 2u);
    // The coordinates of the opening root move are not range checked: 90 would be a tenth file,
    // and it is refused only when a real move uses it. With end on the root move the record simply
    // has no moves.
    auto none = parse_cbf_record(doc("", "<Move value=\"90-00\" end=\"1\"/>"));
    ASSERT_TRUE(none.has_value()) << none.error();
    EXPECT_TRUE(none->root.children.empty());
}

TEST(CbfReader, Errors) {
    // The version is compared exactly, so a leading space is refused. A Move inside another
    // element is not found, which leaves the tree incomplete, and a DOCTYPE is rejected as such,
    // so the nested entities never matter.
    const std::pair<std::string, std::string> cases[] = {
        {doc("", kTwoMoves, " Version=\"1.1\""), "Unsupported CBF root/version"},
        {doc("", kTwoMoves, " Version=\" 1.0\""), "Unsupported CBF root/version"},
        {"<Other><Head/><MoveList/></Other>", "Unsupported CBF root/version"},
        {"<ChineseChessRecord><MoveList/></ChineseChessRecord>", "CBF Head missing"},
        {"<ChineseChessRecord><Head/></ChineseChessRecord>", "CBF MoveList missing"},
        {doc("", "<Move/>"), "CBF move value missing"},
        {doc("", "<Move value=\"0-000\"/>"), "Invalid CBF coordinate"},
        {doc("", "<Move value=\"00-00\"/><Move value=\"90-00\" end=\"1\"/>"), "Invalid coordinate"},
        {doc("", ""), "Incomplete CBF tree"},
        {doc("", "<Move value=\"00-00\"/><Move value=\"77-47\"/>"), "Incomplete CBF tree"},
        {doc("", "<Wrap><Move value=\"00-00\" end=\"1\"/></Wrap>"), "Incomplete CBF tree"},
        {"<ChineseChessRecord>", "no element found at line 1 column 20"},
        {"<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\"><!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;\">]>"
         "<ChineseChessRecord><Head><Name>&lol2;</Name></Head></ChineseChessRecord>",
         "DOCTYPE is not allowed"},
    };
    for (const auto& [text, error] : cases) {
        EXPECT_EQ(error_of(text), error) << text.substr(0, 60);
        // Each reader error must also have its own Vietnamese sentence and not end in the general
        // fallback.
        EXPECT_FALSE(record_error_user_text(error).starts_with("Không đọc được kỳ phổ:")) << error;
    }
    // A missing version is accepted, unlike a wrong one, and leaves the source version empty. An
    // unknown record type does not fail the file; its number is kept as raw metadata.
    auto v = parse_cbf_record(doc("<RecordType>5</RecordType>", kTwoMoves, ""));
    ASSERT_TRUE(v.has_value());
    EXPECT_TRUE(v->meta.source_version.empty());
    EXPECT_EQ(v->meta.record_type, record::RecordType::Unknown);
    EXPECT_EQ(v->meta.source_metadata.at("cbf.type_raw"), "5");
    // A Head nested deeper is found; a second one is ignored.
    auto nested = parse_cbf_record(
        "<ChineseChessRecord><Box><Head><Name>a</Name></Head></Box><Head><Name>b</Name></Head>"
        "<MoveList><Move value=\"00-00\" end=\"1\"/></MoveList></ChineseChessRecord>");
    ASSERT_TRUE(nested.has_value()) << nested.error();
    EXPECT_EQ(nested->meta.title, "a");
}

TEST(CbfReader, Decoding) {
    // These two bytes are one Chinese character in GBK and not valid UTF-8, so the title shows
    // which decoder ran.
    const std::string body = doc("<Name>\xB5\xC4</Name>", kTwoMoves);
    // GBK named in capitals: decoded as GB18030.
    auto gbk = parse_cbf_record("<?xml version=\"1.0\" encoding=\"GBK\"?>" + body);
    ASSERT_TRUE(gbk.has_value()) << gbk.error();
    EXPECT_EQ(gbk->meta.title, "\u7684");
    // gb2312 in single quotes is not recognised: UTF-8, which these bytes are not.
    EXPECT_EQ(error_of("<?xml version='1.0' encoding='gb2312'?>" + body),
              "invalid utf-8 sequence of 1 bytes from index 85");
    // A UTF-16 mark wins over any declaration.
    std::string u16 = "\xFF\xFE";
    // The text is pure ASCII, so putting a zero byte after each character turns it into
    // little-endian UTF-16.
    for (char c :
         "<?xml version=\"1.0\" encoding=\"gbk\"?>" + doc("<Name>x</Name>", "<Move value=\"00-00\" end=\"1\"/>"))
        if (c) u16 += {c, '\0'};
    auto wide = parse_cbf_record(u16);
    ASSERT_TRUE(wide.has_value()) << wide.error();
    EXPECT_EQ(wide->meta.title, "x");
}

// The file has a UTF-8 mark, a GB2312 declaration and a name that is not valid UTF-8. Unlike
// parse_cbf_record, which refuses such bytes, the import still delivers a record.
TEST(CbfImport, DeclarationCutAndOffsetsIntoTheWholeDocument) {
    const std::string file = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"GB2312\"?>\n" +
                             doc("<Name>\xB5\xC4</Name>", kTwoMoves);
    const auto a = import_artifact("x.cbf", file, {});
    ASSERT_EQ(a.records.size(), 1u);
    ASSERT_TRUE(a.records[0].has_value()) << a.records[0].error();
    const auto& r = *a.records[0];
    EXPECT_EQ(r.meta.source_metadata.at("source.encoding"), "utf-8");  // the mark wins
    const auto document = source_field_from_json(r.extra.at("source.fields").if_array()->at(0))->text;
    EXPECT_TRUE(document.starts_with("<?xml"));
    for (std::size_t i = 1; i < r.nodes.size(); ++i) {
        const auto& ext = r.nodes[i].value.ext;
        // The import replaces source.offset with source.decoded_offset. That offset counts from
        // the start of the kept document with its declaration, even when the parser was given the
        // text without it.
        EXPECT_FALSE(ext.contains("source.offset"));
        EXPECT_EQ(document.substr(std::stoul(ext.at("source.decoded_offset")), 5), "<Move") << i;
    }
    // Without the mark the declaration names GB2312: decoded as GB18030, the declaration cut.
    const auto b = import_artifact("y.cbf", file.substr(3), {});
    ASSERT_TRUE(b.records.at(0).has_value()) << b.records[0].error();
    EXPECT_EQ(b.records[0]->meta.source_metadata.at("source.encoding"), "gb18030");
    EXPECT_EQ(b.records[0]->meta.title, "\u7684");
}

}  // namespace
