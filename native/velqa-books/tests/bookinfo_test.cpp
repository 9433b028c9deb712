// Bookinfo game lists: the layout, every refusal, titles in GBK and undecodable moves.
#include <gtest/gtest.h>

#include "book_writers.hpp"
#include "sqlite_fixtures.hpp"
#include "velqa-books/bookinfo.hpp"

namespace velqa::books {
namespace {

using namespace testing;

TEST(Bookinfo, GamesTitlesAndMoves) {
    // "象棋" in GBK, as iconv writes it.
    const std::string gbk = run(
        "printf '\\350\\261\\241\\346\\243\\213' | iconv -f UTF-8 -t GBK | od -An -tx1 | tr -d ' \\n'");
    EXPECT_EQ(gbk, "cff3c6e5");
    const std::string title = "\xCF\xF3\xC6\xE5";
    // A record takes 6 bytes plus its title plus 2 per move, so these come to 14, 6 and 10 bytes:
    // after the 12-byte header they start at 12, 26 and 32, and the file ends at 42. The third
    // title follows a GBK lead byte with 0x20, which cannot complete a character, and the from
    // byte 0x23 of its move has row 2, outside the board's rows 3 to 12.
    const Bytes file = bookinfo_file(
        {{1, title, {red_move("h2e2"), red_move("h9g7")}}, {2, "", {}}, {3, "\x81\x20", {0x2333}}});
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12),
              (Bytes{3, 0, 0, 0, 3, 0, 0, 0, static_cast<std::uint8_t>(file.size()), 0, 0, 0}));
    auto games = parse_bookinfo_games(file, std::string("FEN0"));
    ASSERT_TRUE(games) << games.error();
    ASSERT_EQ(games->size(), 3u);
    const auto& g = (*games)[0];
    EXPECT_EQ(g.title, "象棋");
    EXPECT_EQ(g.title_raw, "cff3c6e5");
    EXPECT_EQ(g.result_raw, 1);
    EXPECT_EQ(g.start_fen, "FEN0");
    EXPECT_EQ(g.moves, (std::vector<std::string>{"h2e2", "h9g7"}));
    EXPECT_EQ(g.offset, "12");
    EXPECT_TRUE(g.diagnostics.empty());
    EXPECT_TRUE((*games)[1].title.empty());  // a record of six bytes: no title, no move
    EXPECT_TRUE((*games)[1].moves.empty());
    const auto& bad = (*games)[2];
    EXPECT_NE(bad.title.find("\uFFFD"), std::string::npos);
    // The length and the result take five bytes before the title; two title bytes and the zero
    // make the further 3. For the record at 32 that gives 37 and 40.
    const std::string title_at = std::to_string(std::stoul(bad.offset) + 5);
    const std::string move_at = std::to_string(std::stoul(bad.offset) + 5 + 3);
    EXPECT_EQ(bad.diagnostics,
              (std::vector<std::string>{"invalid-gbk title at " + title_at, "move at " + move_at + ": Mailbox rank"}));
    EXPECT_TRUE(bad.moves.empty());
    // An undecodable move is left out of the move list but keeps its row, with a null uci.
    ASSERT_EQ(bad.move_rows.size(), 1u);
    EXPECT_TRUE(bad.move_rows[0].if_object()->at("uci").is_null());

    // The comparison includes the damaged third game, so its diagnostics and null uci must survive
    // the JSON form as well.
    auto back = deserialize_bookinfo_game(base::write_json(bookinfo_games_to_json(*games)));
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, *games);
    EXPECT_TRUE(parse_bookinfo_games(bookinfo_file({}), std::nullopt)->empty());
}

TEST(Bookinfo, Refusals) {
    Bytes no_zero = bookinfo_file({{0, "abc", {}}});
    no_zero[12 + 8] = 'x';  // the title's zero byte
    // The record has 6 + 1 + 2 = 9 bytes. A tenth leaves three bytes after the title's zero, not a
    // whole number of moves; both stored lengths grow with it, or a length check would fail
    // instead.
    Bytes odd = bookinfo_file({{0, "a", {1}}});
    odd.insert(odd.end() - 0, 0);  // one more byte, counted in the header and in the record
    odd[8] = static_cast<std::uint8_t>(odd.size());
    odd[12] = static_cast<std::uint8_t>(odd[12] + 1);
    // Six bytes is the smallest record, so 5 is too short, while 7 reaches one byte past the end
    // of the file.
    Bytes short_rec = bookinfo_file({{0, "", {}}});
    short_rec[12] = 5;
    Bytes long_rec = bookinfo_file({{0, "", {}}});
    long_rec[12] = 7;
    struct Case {
        Bytes bytes;
        const char* error;
    };
    // The last two entries differ in what disagrees: one declares two moves where the record has
    // one, the other has a stray byte that the header's length does count, so only the records'
    // end reveals it.
    const Case cases[] = {
        {Bytes(11, 0), "Bookinfo length"},
        {Bytes{0, 0, 0, 0, 0, 0, 0, 0, 13, 0, 0, 0}, "Bookinfo length"},
        {Bytes{1, 0, 0, 0, 0, 0, 0, 0, 12, 0, 0, 0}, "Truncated u32"},
        {short_rec, "Bookinfo record size"},
        {long_rec, "Bookinfo record size"},
        {no_zero, "Bookinfo title terminator"},
        {odd, "Bookinfo move boundary"},
        {bookinfo_file({{0, "a", {1}}}, 1), "Bookinfo counters/trailing data"},
        {bookinfo_file({{0, "a", {1}}}, 0, 1), "Bookinfo counters/trailing data"},
    };
    for (const auto& c : cases) {
        auto r = parse_bookinfo_games(c.bytes, std::nullopt);
        ASSERT_FALSE(r) << c.error;
        EXPECT_EQ(r.error(), c.error);
    }
    // A title running to its record's end fails, though the next record holds a zero byte.
    Bytes two = bookinfo_file({{0, "ab", {}}, {0, "", {}}});
    two[12 + 7] = 'c';
    EXPECT_EQ(parse_bookinfo_games(two, std::nullopt).error(), "Bookinfo title terminator");

    EXPECT_EQ(deserialize_bookinfo_game(R"([{"title":"t","title_raw":"","result_raw":1}])").error(),
              "missing field `moves`");
    // The unknown key is ignored, and the offset, move rows and diagnostics may be absent.
    auto minimal = deserialize_bookinfo_game(
        R"([{"title":"t","title_raw":"","result_raw":1,"moves":[],"start_fen":null,"x":1}])");
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_FALSE(minimal->at(0).start_fen);
    EXPECT_TRUE(deserialize_bookinfo_game(R"([{"title":"t","title":"u","title_raw":"","result_raw":1,"moves":[]}])")
                    .error()
                    .starts_with("duplicate field `title`"));

    record::RecordNode root;
    auto rec = new_bookinfo_record(root, "F", record::RecordMeta{});
    EXPECT_EQ(rec.tsm_version, 2u);
    EXPECT_EQ(rec.start_fen, "F");
    EXPECT_FALSE(rec.game_id);
}

}  // namespace
}  // namespace velqa::books
