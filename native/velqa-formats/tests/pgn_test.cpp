/*
 * Feeds PGN text to parse_pgn, which gives one result per game, and to import_artifact, which
 * decodes the bytes first and adds source fields and diagnostics to the records. The direct tests
 * cover tokens, tags, splitting into games and errors. The import tests cover the choice of
 * encoding and what is stored about the source document. In the resulting tree the first child
 * continues the main line and later children are variations.
 */
#include "velqa-formats/artifact.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/textfmt.hpp"
#include "velqa-formats/user_text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using namespace std::literals;

// The root carries no move, so each step reads the move of the first child. A game without moves
// gives an empty list.
std::vector<std::string> main_line(const record::CanonicalRecord& r) {
    std::vector<std::string> out;
    for (const auto* n = &r.root; !n->children.empty(); n = &n->children[0]) out.push_back(n->children[0].move_uci);
    return out;
}

// Unwraps a list that should hold one good game. ASSERT macros cannot be used in a function that
// returns a value, so a failure is recorded and an empty record returned, letting the caller carry
// on without touching a missing element.
record::CanonicalRecord only(const std::vector<std::expected<record::CanonicalRecord, std::string>>& list) {
    EXPECT_EQ(list.size(), 1u);
    if (list.empty() || !list[0]) {
        ADD_FAILURE() << (list.empty() ? "no results" : list[0].error());
        return {};
    }
    return *list[0];
}

TEST(PgnReader, MovetextCommentsVariationsNagsResult) {
    // The bracket after H0-G2 replaces that move, so b0c2 becomes its sibling under h9g7. The
    // comment and the $1 belong to the move just before them. Reading of moves stops at 1-0, and
    // what follows is kept as trailing text.
    const auto games = parse_pgn("[Event \"x\"]\n\n1. h2-e2 h9-g7 2. H0-G2 {good} (2. b0-c2 $1) 1-0 extra\n");
    const auto r = only(games);
    EXPECT_EQ(main_line(r), (std::vector<std::string>{"h2e2", "h9g7", "h0g2"}));
    const auto& g7 = r.root.children[0].children[0];
    ASSERT_EQ(g7.children.size(), 2u);
    EXPECT_EQ(g7.children[0].comment_external, "good");
    EXPECT_EQ(g7.children[1].move_uci, "b0c2");
    EXPECT_EQ(g7.children[1].nags, std::vector<std::uint8_t>{1});
    EXPECT_EQ(r.meta.result, record::GameResult::Red);
    EXPECT_EQ(r.meta.source_metadata.at("pgn.trailing_text"), "extra");
    EXPECT_EQ(r.meta.event, "x");
    EXPECT_FALSE(r.meta.source_metadata.contains("pgn.encoding"));
}

TEST(PgnReader, TokensTable) {
    struct Case {
        std::string movetext;
        std::vector<std::string> line;
        std::vector<std::uint8_t> last_nags;
    };
    // The last column belongs to the final main-line move. A $3 before any move is dropped, as is
    // $300, which does not fit in a byte. The suffix !? counts as 5 and ?! as 6, and a repeated
    // value is stored once, so ?! with $6 gives a single 6. A result inside brackets does not end
    // the game, but * on the main line does. Chinese notation is passed through as written.
    const Case cases[] = {
        {"$3 h2e2", {"h2e2"}, {}},
        {"h2e2 $300", {"h2e2"}, {}},
        {"h2e2 $+7 $7", {"h2e2"}, {7}},
        {"h2e2!?", {"h2e2"}, {5}},
        {"h2e2!!!", {"h2e2"}, {}},
        {"h2e2?! $6", {"h2e2"}, {6}},
        {"12.h2e2 12... h9g7", {"h2e2", "h9g7"}, {}},
        {"1.h2e2 (1-0 b2e2) h9g7", {"h2e2", "h9g7"}, {}},
        {"h2e2 ; b2e2 skipped\nh9g7", {"h2e2", "h9g7"}, {}},
        {"炮二平五 马８进７", {"炮二平五", "马８进７"}, {}},
        {"h2e2 * h9g7", {"h2e2"}, {}},
    };
    for (const auto& c : cases) {
        const auto r = only(parse_pgn("[Event \"t\"]\n" + c.movetext + "\n"));
        EXPECT_EQ(main_line(r), c.line) << c.movetext;
        const record::RecordNode* n = &r.root;
        while (!n->children.empty()) n = &n->children[0];
        EXPECT_EQ(n->nags, c.last_nags) << c.movetext;
        EXPECT_TRUE(r.root.nags.empty());
    }
}

TEST(PgnReader, GameSplittingAndTags) {
    // Two tag blocks separated by a blank line: two games, the first without moves.
    auto two = parse_pgn("[Event \"a\"]\n\n[Event \"b\"]\nh2e2\n");
    // Tags alone are enough to make a game, so the first one is kept with a childless root.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_TRUE(two[0]->root.children.empty());
    EXPECT_EQ(two[1]->meta.event, "b");
    // No blank line between them: one game, later tags win.
    EXPECT_EQ(only(parse_pgn("[Event \"a\"]\n[Event \"b\"]\nh2e2\n")).meta.event, "b");
    // Tag lines inside a comment belong to the game.
    const auto in_comment = only(parse_pgn("[Event \"a\"]\nh2e2 {\n[Event \"c\"]\n} h9g7\n"));
    EXPECT_EQ(in_comment.meta.event, "a");
    // Comment text is stored verbatim, line breaks included. Splitting into games therefore has to
    // take account of open braces.
    EXPECT_EQ(in_comment.root.children[0].comment_external, "\n[Event \"c\"]\n");
    EXPECT_EQ(main_line(in_comment), (std::vector<std::string>{"h2e2", "h9g7"}));
    // Tag names match in upper case too, and BlackPlayer fills the same field as Black would. A
    // tag with no field of its own is kept under its name after "pgn.". The date is padded to two
    // digits, the result comes from the tag as there is no movetext, and the short FEN gains its
    // missing fields. The word after the FEN tag does not stop Format from being read.
    const auto tags = only(parse_pgn(
        "[RED \"Đỏ\"]\n[BlackPlayer \"Đen\"]\n[WhiteClock \"5\"]\n[Date \"2020-1-5\"]\n[Result \"1/2-1/2\"]\n"
        "[FEN \"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b\"] trailing\n[Format \"ICCS\"]\n"));
    EXPECT_EQ(tags.meta.red, "Đỏ");
    EXPECT_EQ(tags.meta.black, "Đen");
    EXPECT_EQ(tags.meta.source_metadata.at("pgn.WhiteClock"), "5");
    EXPECT_EQ(tags.meta.source_metadata.at("pgn.format"), "ICCS");
    EXPECT_EQ(tags.meta.date, "2020.01.05");
    EXPECT_EQ(tags.meta.result, record::GameResult::Draw);
    EXPECT_EQ(tags.start_fen, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1");
}

// Games fail one by one: in the three-game text the bad second game leaves its neighbours
// readable. Its error names the game number, while a file with a single game gives the bare
// message.
TEST(PgnReader, Errors) {
    struct Case {
        std::string text;
        std::vector<std::string> results;  // "ok" or the error
    };
    // Brackets are what is counted here. There is just one move inside them, so the depth limit of
    // the tree plays no part.
    const std::string deep = std::string(512, '(') + "h2e2" + std::string(512, ')');
    const std::string too_deep = std::string(513, '(') + "h2e2" + std::string(513, ')');
    const Case cases[] = {
        {"\n  \n\t\n", {"Empty PGN file"}},
        {"\xFF\xFF", {"Invalid GB18030"}},
        {"[Event \"a\"\nh2e2", {"Unclosed PGN tag"}},
        {"[Event a]\nh2e2", {"PGN tag needs quotes"}},
        {"[Event \"a]\nh2e2", {"Malformed PGN tag"}},
        {"[E \"1\"]\nh2e2\n[Event x]\nh2e2\n[E \"3\"]\nh2e2\n", {"ok", "PGN game 2: PGN tag needs quotes", "ok"}},
        {"h2e2 )", {"Unexpected PGN closing variation"}},
        {"h2e2 ( b2e2", {"Unclosed PGN variation"}},
        {"h2e2 {open", {"Unclosed PGN comment"}},
        {"h2e2 }", {"Unexpected PGN closing comment"}},
        {deep, {"ok"}},
        {too_deep, {"PGN variation depth"}},
    };
    for (const auto& c : cases) {
        const auto got = parse_pgn(c.text);
        std::vector<std::string> results;
        for (const auto& r : got) results.push_back(r ? "ok" : r.error());
        EXPECT_EQ(results, c.results) << c.text.substr(0, 40);
        for (const auto& r : got)
            if (!r) {
                // Every error in the table, the one with a game number included, must map to a
                // message of its own and not to the text with this general prefix.
                EXPECT_FALSE(record_error_user_text(r.error()).starts_with("Không đọc được kỳ phổ:")) << r.error();
            }
    }
}

TEST(PgnReader, EncodingsAndTheImportPath) {
    // GB18030 bytes: the fallback, marked on every record.
    const std::string gbk = "[Event \"\xB5\xC4\"]\nh2e2\n\n[Event \"b\"]\nh9g7\n";
    // B5 C4 is not valid UTF-8, so the whole text is read again as GB18030, where the pair is
    // U+7684.
    const auto direct = parse_pgn(gbk);
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[0]->meta.event, "\u7684");
    EXPECT_EQ(direct[1]->meta.source_metadata.at("pgn.encoding"), "gb18030");
    // The literal is cut into pieces because \0 directly followed by 2 would be read as one octal
    // escape. The s suffix keeps the zero bytes.
    const auto u16 = parse_pgn(
        "\xFF\xFE"
        "h\0"
        "2\0"
        "e\0"
        "2\0"s);
    EXPECT_FALSE(only(u16).meta.source_metadata.contains("pgn.encoding"));
    // Through the import entry the text is decoded first: no pgn.encoding, source.encoding instead.
    const auto a = import_artifact("x.PGN", gbk, {});
    ASSERT_EQ(a.records.size(), 2u);
    EXPECT_EQ(a.records[0]->meta.source_metadata.at("source.encoding"), "gb18030");
    EXPECT_FALSE(a.records[0]->meta.source_metadata.contains("pgn.encoding"));
}

// Every record points at the whole document by its span but holds no text. The file is 388,890
// bytes long, so a copy in each of 10,000 records would take almost 4 GB.
TEST(PgnImport, ManyGamesDecodedOnceWithoutCopiesOfTheText) {
    std::string file;
    for (int i = 0; i < 10'000; ++i) file += "[Event \"Ván " + std::to_string(i) + "\"]\n\n1. h2e2 h9g7 1-0\n\n";
    const auto a = import_artifact("many.pgn", file, {});
    ASSERT_EQ(a.records.size(), 10'000u);
    for (const auto& r : a.records) {
        ASSERT_TRUE(r.has_value());
        const auto& fields = *r->extra.at("source.fields").if_array();
        ASSERT_EQ(fields.size(), 1u);
        const auto doc = *source_field_from_json(fields[0]);
        EXPECT_EQ(doc.span, make_source_span("file", 0, file.size()));
        // ASSERT stops at the first bad record instead of reporting thousands.
        ASSERT_TRUE(doc.text.empty());
    }
    EXPECT_TRUE(a.diagnostics.empty());
    // One game: the text is kept with it.
    const auto one = import_artifact("one.pgn", "h2e2\n", {});
    EXPECT_EQ(source_field_from_json(one.records[0]->extra.at("source.fields").if_array()->at(0))->text, "h2e2\n");
    // A bad byte under a forced UTF-8: one diagnostic per record, for its document.
    const std::string bad = "[Event \"a\xFF\"]\nh2e2\n\n[Event \"b\"]\nh9g7\n";
    // Naming the encoding rules out the fallback to GB18030, so FF is replaced and reported. The
    // second game has no bad byte itself but shares the document, so it is reported as well.
    const auto b = import_artifact("bad.pgn", bad, ParseOptions{.encoding = SourceTextEncoding::Utf8});
    ASSERT_EQ(b.records.size(), 2u);
    std::vector<std::string> got;
    for (const auto& d : b.diagnostics) got.push_back(d.code + "|" + d.message);
    EXPECT_EQ(got, (std::vector<std::string>{"invalid-text-encoding|record 0: document",
                                             "invalid-text-encoding|record 1: document"}));
}

}  // namespace

namespace {

TEST(PgnImport, NamesShortFilesAndNamedCharsets) {
    using namespace velqa::formats;
    // No extension, or upper case: read as PGN.
    for (auto name : {"pgn", "game.PGN"}) {
        const auto a = import_artifact(name, "h2e2\n", {});
        ASSERT_TRUE(a.records.at(0).has_value()) << name;
        EXPECT_EQ(a.records[0]->meta.source_format, velqa::record::SourceFormat::Pgn);
    }
    // A one-byte file takes the text path without a mark check: the byte is not UTF-8, so
    // GB18030, with a replacement.
    const auto one = import_artifact("x.pgn", "\xFE", {});
    // Replacement is accepted on this path, whereas parse_pgn refuses malformed GB18030 with an
    // error.
    ASSERT_TRUE(one.records.at(0).has_value());
    EXPECT_EQ(one.records[0]->meta.source_metadata.at("source.encoding"), "gb18030");
    ASSERT_EQ(one.diagnostics.size(), 1u);
    EXPECT_EQ(one.diagnostics[0].message, "record 0: document");
    // UTF-8 naming gbk: the mark wins; without it, GB18030.
    const std::string text = "[Event \"charset=gbk \xE8\xB1\xA1\"]\nh2e2\n";
    // The bytes E8 B1 A1 are U+8C61 in UTF-8. The words charset=gbk inside a tag value are enough
    // to steer the choice when no mark is present, even though the text is valid UTF-8.
    const auto marked = import_artifact("x.pgn", "\xEF\xBB\xBF" + text, {});
    EXPECT_EQ(marked.records.at(0)->meta.event, "charset=gbk \u8c61");
    EXPECT_EQ(marked.records[0]->meta.source_metadata.at("source.encoding"), "utf-8");
    const auto bare = import_artifact("x.pgn", text, {});
    EXPECT_EQ(bare.records.at(0)->meta.source_metadata.at("source.encoding"), "gb18030");
    // Only the difference is checked: the same three bytes give other characters under GB18030.
    EXPECT_NE(bare.records[0]->meta.event, "charset=gbk \u8c61");
}

}  // namespace
