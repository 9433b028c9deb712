/*
 * Exports records as PGN and compares the text, covering tags, movetext, failures and a trip back
 * through parse_pgn(). Records come from the shared fixture, and pgn() reports a failed export but
 * returns an empty string so that the test can go on. Expected strings are exact because spacing,
 * tag order and move numbers are all part of the output.
 */
#include "export_fixture.hpp"

#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/textfmt.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using exportfx::game;
using exportfx::mv;
using record::CanonicalRecord;

std::string pgn(const std::vector<CanonicalRecord>& records) {
    auto out = export_pgn(records);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or("");
}

TEST(PgnWriter, TagSection) {
    EXPECT_EQ(pgn({}), "");

    auto rec = game({mv("h2e2")});
    // Double quotes become apostrophes, and CR and LF each become a space, which is why the
    // expected text has two spaces.
    rec.meta.event = "Giải \"mở\"\r\nrộng";
    rec.meta.red = "Đỏ";
    rec.meta.red_rating = "2400";
    rec.meta.title = "Ván";
    rec.meta.result = record::GameResult::Red;
    // Of these keys only WhiteClock adds a tag of its own. Game and Title would repeat tags
    // written anyway, the lower-case keys are not copied out, and "bad-name" and the empty name
    // are dropped. Format stays ICCS although pgn.format says WXF.
    rec.meta.source_metadata = {{"pgn.WhiteClock", "0:05"},    {"pgn.encoding", "gb18030"}, {"pgn.format", "WXF"},
                                {"pgn.Game", "Chinese Chess"}, {"pgn.Title", "x"},          {"pgn.date_raw", "2020"},
                                {"pgn.result_raw", "1-0"},     {"pgn.bad-name", "v"},       {"pgn.", "v"},
                                {"xqf.who_play", "1"}};
    EXPECT_EQ(pgn({rec}),
              "[Game \"Chinese Chess\"]\n"
              "[Event \"Giải 'mở'  rộng\"]\n"
              "[Site \"\"]\n"
              "[Date \"\"]\n"
              "[Round \"\"]\n"
              "[Red \"Đỏ\"]\n"
              "[RedElo \"2400\"]\n"
              "[Black \"\"]\n"
              "[Result \"1-0\"]\n"
              "[Title \"Ván\"]\n"
              "[Format \"ICCS\"]\n"
              "[WhiteClock \"0:05\"]\n"
              "\n"
              "1. h2-e2 1-0\n");

    auto abandoned = game();
    abandoned.meta.result_text = "abandoned";
    const std::string text = pgn({abandoned, game()});
    // An unrecognised result keeps its text in the tag, while the movetext ends with "*".
    EXPECT_NE(text.find("[Result \"abandoned\"]\n"), std::string::npos);
    EXPECT_NE(text.find("\n\n*\n\n[Game "), std::string::npos);  // the empty line between games
    EXPECT_EQ(text.find("[FEN "), std::string::npos);
}

TEST(PgnWriter, Movetext) {
    const std::string black_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1";
    auto commented = game({mv("h2e2", {mv("h9g7")}, "tốt {x}")});
    commented.root.comment_external = "mở";
    commented.root.comment_mine = "ghi";
    commented.root.children[0].nags = {1, 14};
    auto after_draw = game({mv("h2e2")});
    after_draw.meta.result = record::GameResult::Draw;

    // Black's move gets its number again, as in "1...", when it opens the game or a variation, or
    // follows a comment or a closed variation. A variation is written right after the main move it
    // replaces, before that move's reply. NAGs come before the comment, and braces inside it turn
    // full-width so they cannot end it early.
    const struct {
        CanonicalRecord rec;
        std::string line;
    } cases[] = {
        {game({mv("h2e2", {mv("h9g7"), mv("b9c7")})}), "1. h2-e2 h9-g7 ( 1... b9-c7 ) *"},
        {game({mv("h2e2", {mv("h9g7", {mv("h0g2", {mv("h7e7")}), mv("b0c2")})})}),
         "1. h2-e2 h9-g7 2. h0-g2 ( 2. b0-c2 ) 2... h7-e7 *"},
        {commented, "{mở\n[Ghi chú cá nhân] ghi} 1. h2-e2 $1 $14 {tốt ｛x｝} 1... h9-g7 *"},
        {game({mv("h9g7", {mv("h2e2")})}, black_fen), "1... h9-g7 2. h2-e2 *"},
        {after_draw, "1. h2-e2 1/2-1/2"},
        {game(), "*"},
    };
    for (const auto& c : cases) {
        std::string text = pgn({c.rec});
        // Drops the final line feed, which the expected lines do not contain.
        text.pop_back();
        // The root comment holds a line feed: the movetext starts after the empty line.
        EXPECT_EQ(text.substr(text.find("\n\n") + 2), c.line);
    }
    // The tag is left out only for the normal start: Black to move or another board brings it in,
    // and so does a later move number. Leaving out the counters, as in the last check, does not.
    EXPECT_NE(pgn({game({mv("h9g7")}, black_fen)}).find("[FEN \"" + black_fen + "\"]\n"), std::string::npos);
    EXPECT_NE(pgn({game({}, "4k4/9/9/9/9/9/9/9/9/4K4 w - - 0 1")}).find("[FEN "), std::string::npos);
    // The start board with Red to move at a later move number: only the tag keeps the number.
    const std::string later = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 4";
    EXPECT_NE(pgn({game({}, later)}).find("[FEN \"" + later + "\"]\n"), std::string::npos);
    EXPECT_EQ(pgn({game({}, "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w")}).find("[FEN "),
              std::string::npos);
}

TEST(PgnWriter, Errors) {
    // The bad move sits in a reply of the second game, and still the whole export fails.
    EXPECT_EQ(export_pgn(std::vector{game(), game({mv("h2e2", {mv("a10b9")})})}).error(), "Bad UCI in export: a10b9");
    EXPECT_EQ(export_pgn(std::vector{exportfx::long_line(513)}).error(), "Export tree too deep");
    EXPECT_TRUE(export_pgn(std::vector{exportfx::long_line(512)}).has_value());
}

TEST(PgnWriter, ReadBackKeepsTagsAndTree) {
    const auto first = parse_pgn(
        "[Event \"Giải\"]\n[Red \"A\"]\n[Black \"B\"]\n[Result \"0-1\"]\n[WhiteClock \"5\"]\n[Format \"ICCS\"]\n\n"
        "1. h2-e2 {c} h9-g7 (1... b9-c7 2. b0-c2) 2. h0-g2 $3 0-1\n");
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].has_value()) << first[0].error();
    // The comparison starts from the first export, not the input, because the writer adds a Game
    // tag and puts spaces inside the variation's parentheses. From then on parsing and exporting
    // must reproduce the text exactly.
    const std::string text = pgn({*first[0]});
    const auto second = parse_pgn(text);
    ASSERT_EQ(second.size(), 1u);
    ASSERT_TRUE(second[0].has_value()) << second[0].error();
    const auto& a = *first[0];
    const auto& b = *second[0];
    EXPECT_EQ(b.meta.event, a.meta.event);
    EXPECT_EQ(b.meta.result, record::GameResult::Black);
    EXPECT_EQ(b.meta.source_metadata.at("pgn.WhiteClock"), "5");
    EXPECT_EQ(pgn({b}), text);  // a second trip changes nothing
}

}  // namespace
