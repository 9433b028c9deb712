/*
 * Checks the opening classifier from its rule text up to its answers. The built-in text is split
 * and parsed line by line, with base blocks gathered as they appear because later rules refer to
 * them. Its representative games are then played out and classified both as written and mirrored
 * left to right. Small hand-written tables isolate how rules match, how one match is chosen over
 * another and what fails to parse. The last tests cover the rule index, the table shared between
 * threads and the split of a game into phases.
 */
#include "velqa-app/study/ecco.hpp"

#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::app {
namespace {

constexpr const char* kEccoStart = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";

// Empty pieces are dropped, so an empty text gives no moves at all and not one empty move.
std::vector<std::string> words(std::string_view text, char sep = ' ') {
    std::vector<std::string> out;
    std::string item;
    std::istringstream in{std::string(text)};
    while (std::getline(in, item, sep))
        if (!item.empty()) out.push_back(item);
    return out;
}

// The results are views into the given text, which has to outlive them. Blank lines inside the
// text are kept so that line numbers stay right, but a final newline adds no empty line at the
// end.
std::vector<std::string_view> text_lines(std::string_view text) {
    std::vector<std::string_view> out;
    while (!text.empty()) {
        const auto at = text.find('\n');
        out.push_back(text.substr(0, at));
        if (at == std::string_view::npos) break;
        text.remove_prefix(at + 1);
    }
    return out;
}

// The codes have gaps, so they are spelled out as ranges, independent of the rule text they are
// checked against. The ranges add up to 259.
std::set<std::string> listed_codes() {
    const std::vector<std::pair<std::string, std::string>> ranges = {
        {"A01", "A08"}, {"A10", "A16"}, {"A20", "A45"}, {"A50", "A54"}, {"A60", "A65"}, {"B00", "B07"}, {"B10", "B14"},
        {"B20", "B25"}, {"B30", "B36"}, {"B40", "B45"}, {"B50", "B56"}, {"C00", "C06"}, {"C10", "C25"}, {"C30", "C56"},
        {"C60", "C68"}, {"C70", "C78"}, {"C80", "C86"}, {"C90", "C99"}, {"D00", "D05"}, {"D10", "D15"}, {"D20", "D36"},
        {"D40", "D43"}, {"D50", "D55"}, {"E00", "E17"}, {"E20", "E27"}, {"E30", "E38"}, {"E40", "E48"}};
    std::set<std::string> codes;
    for (const auto& [low, high] : ranges)
        for (int n = *ecco_code_number(low); n <= *ecco_code_number(high); ++n) {
            // A code's number is its letter's place times 100 plus its two digits. C25 is 225, and
            // 225 / 100 gives C, 225 / 10 % 10 gives 2 and 225 % 10 gives 5.
            const char code[4] = {char('A' + n / 100), char('0' + n / 10 % 10), char('0' + n % 10), 0};
            codes.insert(code);
        }
    return codes;
}

// The even positions of a move are its file letters and the odd ones its ranks, which mirroring
// leaves alone. File a swaps with i, so h2e2 becomes b2e2 and the middle file e stays put.
std::string mirror(std::string move) {
    for (std::size_t i = 0; i < move.size(); i += 2) move[i] = char('a' + ('i' - move[i]));
    return move;
}

TEST(EccoRuleText, EveryLineIsKnownAndEveryCodeHasItsLines) {
    // These codes have no rule that the classifier uses, only literal ones marked with "=". They
    // are exempt from the check for a used rule but must still have a literal one.
    const std::set<std::string> only_literal = {"B56", "C25", "C46"};
    const auto codes = listed_codes();
    ASSERT_EQ(codes.size(), 259u);
    // Filled as the loop goes down the text, never in advance, so the order of the lines matters
    // here just as it does when the table is built.
    EccoBases bases;
    std::set<std::string> with_rep, with_used_rule, with_literal_rule;
    int line_no = 0;
    for (auto line : text_lines(ecco_rules_text())) {
        ++line_no;
        SCOPED_TRACE(::testing::Message() << "line " << line_no << ": " << line);
        const auto split = split_ecco_line(line);
        if (line.empty()) continue;
        ASSERT_NE(split.kind, EccoLine::Kind::Skipped);
        if (split.kind == EccoLine::Kind::Comment) continue;
        if (split.kind == EccoLine::Kind::Base) {
            // Parsing against the bases seen so far: a base used before its line fails here.
            auto parsed = parse_ecco_rule(split.fields[1], bases);
            ASSERT_TRUE(parsed) << parsed.error();
            // The name is stored without its "@". Only the parsed blocks are kept, ready for rules
            // further down to refer to.
            bases.insert_or_assign(std::string(split.fields[0].substr(1)), parsed->blocks);
            continue;
        }
        const std::string code(split.fields[0]);
        EXPECT_TRUE(codes.contains(code));
        EXPECT_FALSE(split.fields[2].empty());
        if (split.kind == EccoLine::Kind::Representative) {
            // A code may have several rules but just one representative game, so a failed insert
            // means a duplicate. Its moves are separated by commas, and each is checked by
            // wrapping it in a one-move rule.
            EXPECT_TRUE(with_rep.insert(code).second) << "second representative line";
            for (const auto& move : words(split.fields[3], ',')) EXPECT_TRUE(parse_ecco_rule("r: " + move, {})) << move;
            continue;
        }
        auto body = split.fields[3];
        // The mark in front is not part of the rule language and has to come off before parsing.
        // "=" is a literal variant that is not used, and "+" a tuned one that is.
        const bool literal = body.starts_with('=');
        if (literal || body.starts_with('+')) body.remove_prefix(1);
        auto parsed = parse_ecco_rule(body, bases);
        ASSERT_TRUE(parsed) << parsed.error();
        for (const auto& [low, high] : parsed->exclusions) EXPECT_LE(low, high);
        (literal ? with_literal_rule : with_used_rule).insert(code);
    }
    for (const auto& code : codes) {
        SCOPED_TRACE(code);
        EXPECT_TRUE(with_rep.contains(code));
        // This holds in both directions: a code outside the list needs a used rule, and a listed
        // code that gains one also fails until the list is changed.
        EXPECT_EQ(with_used_rule.contains(code), !only_literal.contains(code));
        if (only_literal.contains(code)) { EXPECT_TRUE(with_literal_rule.contains(code)); }
    }
}

TEST(EccoRuleText, HoldsTheGivenBaseLinesAndRows) {
    const auto text = ecco_rules_text();
    // Lines that begin with a tab leave out the code in front, because the search looks for a
    // substring. Tabs and spacing have to agree exactly.
    for (const char* line : {
             "@C0\tr: h2e2 ; b: h9g7/b9c7 {h9g7,b9c7 ? i9h9,g6g5,c6c5}",
             "@B2\tr: h2e2 ; b: h9g7 [i9h9,h7i7 ? c6c5,g6g5]",
             "@B3\tr: h2e2 ; b: b9c7 [h7f7,h9g7 ? g9e7,c9e7,g6g5,c6c5]",
             "@C20\tr: h2e2 {h0g2,i0h0,h0h6,b0c2} ; b: h9g7/b9c7 {h9g7,i9h9,g6g5,b9c7,c6c5}",
             "@C30\tr: h2e2 {h0g2,i0h0,h0h6,c3c4} ; b: h9g7/b9c7 {h9g7,i9h9,g6g5,b9c7}",
             "@C61\tr: h2e2 {h0g2,i0h0,b0a2,b2c2} ; b: h9g7/b9c7 {h9g7,i9h9,g6g5,b9c7}",
             "@C72\tr: h2e2 {h0g2,i0h0,g3g4,b0a2,b2c2} ; b: h9g7/b9c7 {h9g7,i9h9,b9c7,c6c5,a6a5,c7b5}",
             "@D1\tr: h2e2 h0g2 i0h0 ; b: h7e7 h9g7",
             "@D2\tr: h2e2 h0g2 i0h0 ; b: h7e7 {h9g7,i9i8}",
             "@D3\tr: h2e2 h0g2 i0h0 g3g4 ; b: h9g7 i9h9 h7h3 b7e7",
             "@D4\tr: h2e2 ; b: h9g7 [i9h9,h7i7,b7e7 ? h9h4,c6c5,g6g5]",
             "@D5\tr: h2e2 ; b: h9g7 [b7e7 ? i9h9,g6g5,c6c5]",
             "\tPhi Tượng Cuộc\tr: g0e2 ; x: A11-A39",
             "\tThuận Tượng Cuộc\tr: g0e2 ; b: g9e7",
             "\tTrung Pháo đối Tiến Hữu Mã\t+r: h2e2 ; b: b9c7 ; x: B02-C99",
             "\tTrung Pháo đối Phản Cung Mã Hậu Bổ Tả Mã\t+r: h2e2 ; b: b9c7 [h7f7 ? g9e7,c9e7,g6g5,c6c5] "
             "[~h9g7/g9e7/c9e7/g6g5/c6c5 ? g9e7,c9e7,g6g5,c6c5] ; x: B31-B59",
             "\tTrung Pháo Quá Hà Xe Thất Lộ Mã đối Bình Phong Mã Lưỡng Đầu Xà\tr: @C20 ; b: @C20 ; x: C21-C25",
             "\tThuận Pháo Trực Xe đối Hoành Xe (đỏ Tiên Thượng Sĩ)\t+r: @D2 [f0e1/d0e1 ? b0c2,g3g4,c3c4] ; b: "
             "@D2 ; x: D28-D29",
             "\tĐối Binh chuyển Binh Để Pháo đối Hữu Trung Pháo\tr: g3g4 b2c2 ; b: c6c5 b7e7",
         })
        EXPECT_NE(text.find(line), std::string_view::npos) << line;
}

TEST(EccoClassify, RepresentativeLinesGiveTheirOwnCodeAsPlayedAndMirrored) {
    const std::set<std::string> only_literal = {"B56", "C25", "C46"};
    int checked = 0;
    for (auto line : text_lines(ecco_rules_text())) {
        const auto split = split_ecco_line(line);
        if (split.kind != EccoLine::Kind::Representative) continue;
        const std::string code(split.fields[0]);
        if (only_literal.contains(code)) continue;
        auto moves = words(split.fields[3], ',');
        auto position = *core::parse_fen_position(kEccoStart);
        for (const auto& move : moves) {
            // Each representative move is also played on a board, so a misprint that is still well
            // formed, such as one from an empty point, is reported with its line.
            const auto parsed = core::parse_uci_move(position.pieces, position.side_to_move, move);
            if (!parsed) {
                ADD_FAILURE() << parsed.error() << " in " << line;
                break;
            }
            core::apply_move_in_place(position.pieces, *parsed);
            // The parser needs to know whose turn it is, so the side has to change after each
            // applied move.
            position.side_to_move = position.side_to_move == core::Side::Red ? core::Side::Black : core::Side::Red;
        }
        const auto played = ecco_classify_game(kEccoStart, moves);
        ASSERT_TRUE(played);
        EXPECT_EQ(played->code, code) << line;
        // The rules are written for one wing only. A game with the wings swapped must get the same
        // code through the classifier's mirrored pass.
        for (auto& m : moves) m = mirror(m);
        const auto mirrored = ecco_classify_game(kEccoStart, moves);
        ASSERT_TRUE(mirrored);
        EXPECT_EQ(mirrored->code, code) << "mirrored " << line;
        ++checked;
    }
    // 259 codes less the three literal-only ones leave 256. Without this count, a fault in
    // splitting lines could skip them all and the test would still pass.
    EXPECT_EQ(checked, 256);
}

TEST(EccoClassify, BuiltInTableCases) {
    struct Case {
        const char* fen;
        const char* moves;
        std::optional<EccoResult> want;
    };
    // The first two rows are one opening on opposite wings and differ only in the mirrored flag. A
    // position without a side to move counts as Red's turn. An unmatched game gets A00 at ply 0,
    // whereas no moves, Black to move first or a missing horse give no result at all.
    const Case cases[] = {
        {kEccoStart, "h2e2 h9g7", EccoResult{"B05", "Trung Pháo đối Tiến Tả Mã", 2, false}},
        {kEccoStart, "b2e2 b9c7", EccoResult{"B05", "Trung Pháo đối Tiến Tả Mã", 2, true}},
        {kEccoStart, "g0e2", EccoResult{"A10", "Phi Tượng Cuộc", 1, false}},
        {kEccoStart, "g0e2 g9e7", EccoResult{"A11", "Thuận Tượng Cuộc", 2, false}},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR", "c3c4",
         EccoResult{"E00", "Tiên Nhân Chỉ Lộ", 1, true}},
        {kEccoStart, "e3e4 e6e5", EccoResult{"A00", "Khai cuộc khác", 0, false}},
        {kEccoStart, "", std::nullopt},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b", "h9g7", std::nullopt},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKAB1R w", "h2e2", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.fen << " | " << c.moves);
        EXPECT_EQ(ecco_classify_game(c.fen, words(c.moves)), c.want);
    }
}

TEST(EccoClassify, OnlyTheFirstFortyPliesCount) {
    // The rule lets Red play anything before i3i4, so only the limit on plies can keep it from
    // matching.
    const EccoTable table = build_ecco_table("A01\tx\tLate\tr: {i3i4 ? *}\n");
    std::vector<std::string> moves;
    // Twenty rounds of both generals stepping out and back fill exactly 40 plies without touching
    // a pawn.
    for (int i = 0; i < 20; ++i) {
        moves.push_back(i % 2 ? "e1e0" : "e0e1");
        moves.push_back(i % 2 ? "e8e9" : "e9e8");
    }
    auto late = moves;
    // This is ply 41, one past the limit, so it goes unseen.
    late.push_back("i3i4");
    EXPECT_EQ(ecco_classify_game(table, kEccoStart, late)->code, "A00");
    // Index 38 is ply 39, Red's last move within the limit; index 39 belongs to Black.
    moves[38] = "i3i4";
    EXPECT_EQ(ecco_classify_game(table, kEccoStart, moves)->code, "A01");
}

// Small hand-written tables, one behaviour each.
TEST(EccoRuleLanguage, MatchingAndChoiceOnSmallTables) {
    struct Case {
        const char* name;
        const char* table;
        const char* moves;
        const char* code;  // "A00": no rule fits
        // Plies count both sides' moves, so a rule completed by Red's second move ends at ply 3
        // and by Red's third at ply 5. It is 0 when no rule fits.
        unsigned ply;
    };
    // In a rule, square brackets ask for moves in order and braces for any order. Moves after "?"
    // are allowed extras, with "*" for any. "~" negates and "/" lists alternatives. In the row on
    // one entry per code, A01 completes at ply 5 by one rule and at ply 2 by the other. It counts
    // as 2, so A02 at ply 3 wins; had 5 been kept, A01 would.
    const Case cases[] = {
        {"ordered set in order", "A01\tx\tn\tr: [a3a4,c3c4 ? *]", "a3a4 h9g7 c3c4", "A01", 3},
        {"ordered set out of order", "A01\tx\tn\tr: [a3a4,c3c4 ? *]", "c3c4 h9g7 a3a4", "A00", 0},
        {"any order either way", "A01\tx\tn\tr: {a3a4,c3c4 ? *}", "c3c4 h9g7 a3a4", "A01", 3},
        {"set without extras refuses a move between", "A01\tx\tn\tr: {a3a4,i3i4}", "a3a4 h9g7 e3e4 h7h8 i3i4", "A00",
         0},
        {"listed extra allowed", "A01\tx\tn\tr: {a3a4,i3i4 ? e3e4}", "a3a4 h9g7 e3e4 h7h8 i3i4", "A01", 5},
        {"move outside the extras fails even if the items are played after it", "A01\tx\tn\tr: {a3a4,i3i4 ? e3e4}",
         "a3a4 h9g7 c3c4 h7h8 i3i4", "A00", 0},
        {"negated one move", "A01\tx\tn\tr: a3a4 ; b: ~h9g7/b9c7", "a3a4 h7h8", "A01", 2},
        {"negated one move refuses", "A01\tx\tn\tr: a3a4 ; b: ~h9g7/b9c7", "a3a4 b9c7", "A00", 0},
        {"negated set item takes any other move", "A01\tx\tn\tr: a3a4 ; b: {~h9g7 ? *}", "a3a4 h9g7 i3i4 b9c7", "A01",
         4},
        {"item played before the set counts", "A01\tx\tn\tr: a3a4 {a3a4,i3i4}", "a3a4 h9g7 i3i4", "A01", 3},
        {"alternatives", "A01\tx\tn\tr: a3a4/i3i4", "i3i4", "A01", 1},
        {"base inside a base", "@P\tr: a3a4\n@Q\tr: @P i3i4\nA01\tx\tn\tr: @Q c3c4", "a3a4 h9g7 i3i4 h7h8 c3c4", "A01",
         5},
        {"missing base skips the rule", "A01\tx\tn\tr: @Q a3a4", "a3a4", "A00", 0},
        {"base after its use skips the rule", "A01\tx\tn\tr: @P\n@P\tr: a3a4", "a3a4", "A00", 0},
        {"unclosed bracket skips the rule", "A01\tx\tn\tr: {a3a4,i3i4", "a3a4 h9g7 i3i4", "A00", 0},
        {"literal variant skipped, tuned used", "A01\tx\tn\t=r: a3a4\nA02\tx\tn\t+r: a3a4", "a3a4", "A02", 1},
        {"bad code skipped", "A1\tx\tn\tr: a3a4\nF01\tx\tn\tr: a3a4", "a3a4", "A00", 0},
        {"strict beats loose", "A01\tx\tn\tr: a3a4\nA02\tx\tn\tr: a3a4 {i3i4 ? *}", "a3a4 h9g7 i3i4", "A01", 1},
        {"then the later completion", "A05\tx\tn\tr: a3a4 ; b: {h9g7 ? *}\nA02\tx\tn\tr: a3a4 {i3i4 ? *}",
         "a3a4 h9g7 i3i4", "A02", 3},
        {"then the larger code", "A02\tx\tn\tr: a3a4\nA03\tx\tn\tr: a3a4", "a3a4", "A03", 1},
        {"exclusion drops the wider code", "A03\tx\tn\tr: a3a4 ; x: A01-A02\nA01\tx\tn\tr: a3a4 {i3i4 ? *}",
         "a3a4 h9g7 i3i4", "A01", 3},
        {"exclusion needs the other code to match", "A03\tx\tn\tr: a3a4 ; x: A01-A02\nA01\tx\tn\tr: c3c4", "a3a4",
         "A03", 1},
        {"one entry per code: the earlier completion",
         "A01\tx\tn\tr: a3a4 {c3c4 ? *}\nA01\tx\tn\tr: a3a4 ; b: {h9g7 ? *}\nA02\tx\tn\tr: a3a4 {i3i4 ? *}",
         "a3a4 h9g7 i3i4 h7h8 c3c4", "A02", 3},
        {"rules not led by a plain move are tried too", "A01\tx\tn\tb: h9g7", "a3a4 h9g7", "A01", 2},
        {"carriage returns and blank lines", "\r\n# note\r\nA01\tx\tn\tr: a3a4\r\n", "a3a4", "A01", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = build_ecco_table(c.table);
        const auto got = ecco_classify_game(table, kEccoStart, words(c.moves));
        // Bad rules in a table are skipped, not fatal, so even a table left with no rules still
        // gives an answer, A00.
        ASSERT_TRUE(got);
        EXPECT_EQ(got->code, c.code);
        EXPECT_EQ(got->completion_ply, c.ply);
    }
}

TEST(EccoRuleLanguage, MirroredPassWinsOnlyWhenLater) {
    // Mirror-image rules: both passes complete at ply 3, so the moves as played keep the result.
    const auto pair = build_ecco_table("A01\tx\tn\tr: a3a4 {c3c4 ? *}\nA02\tx\tn\tr: i3i4 {g3g4 ? *}\n");
    // As played, a3a4 and c3c4 complete A01 at ply 3. Mirrored they read i3i4 and g3g4 and
    // complete A02, also at ply 3.
    EXPECT_EQ(ecco_classify_game(pair, kEccoStart, words("a3a4 h9g7 c3c4")), (EccoResult{"A01", "n", 3, false}));
    // The mirrored pass completes later (ply 3 against 1) and replaces the first result.
    const auto later = build_ecco_table("A01\tx\tn\tr: a3a4\nA02\tx\tn\tr: i3i4 {g3g4 ? *}\n");
    // A01 is strict and A02 allows extras, yet A02 wins. Strictness decides within one pass;
    // between the two passes only the later completion counts.
    EXPECT_EQ(ecco_classify_game(later, kEccoStart, words("a3a4 h9g7 c3c4")), (EccoResult{"A02", "n", 3, true}));
    // The move e3e4 mirrors onto itself and not onto g3g4, so the mirrored pass completes nothing
    // and the played one stands.
    EXPECT_EQ(ecco_classify_game(later, kEccoStart, words("a3a4 h9g7 e3e4")), (EccoResult{"A01", "n", 1, false}));
}

TEST(EccoRuleLanguage, ParseErrors) {
    const EccoBases bases;
    // The inputs cover unclosed brackets, an unknown side, a missing colon, malformed moves, sets
    // without items, alternatives or negation among the extras, an unknown base, and broken or
    // out-of-range codes in an exclusion.
    for (const char* bad : {"r: {a3a4,i3i4", "r: [a3a4", "q: a3a4", "r a3a4", "r: a3a", "r: j3j4", "r: {}", "r: { ? *}",
                            "r: {a3a4 ? a3a4/i3i4}", "r: {a3a4 ? ~i3i4}", "r: @X", "x: A1", "x: C10-", "x: F00"})
        EXPECT_FALSE(parse_ecco_rule(bad, bases)) << bad;
    EXPECT_EQ(parse_ecco_rule("r: a3a4 {i3i4", bases).error(), "<khối chưa đóng>");
    struct Strictness {
        const char* rule;
        bool strict;
    };
    // A rule is strict when it allows no extra moves. A "?" with nothing after it adds none, so
    // that rule stays strict, while a single named extra on either side is enough to make a rule
    // loose.
    for (const auto& [rule, strict] : std::initializer_list<Strictness>{{"r: a3a4 i3i4 ; b: ~h9g7", true},
                                                                        {"r: {a3a4,i3i4}", true},
                                                                        {"r: {a3a4 ? }", true},
                                                                        {"r: a3a4 ; b: [h9g7 ? b9c7]", false},
                                                                        {"b: {h9g7 ? *}", false}})
        EXPECT_EQ(parse_ecco_rule(rule, bases)->strict, strict) << rule;
    // A single code becomes a range of one, and C02-C04 becomes 202 to 204. Spaces around the
    // parts are ignored.
    EXPECT_EQ(parse_ecco_rule(" r : a3a4 ; x: A01, C02-C04 ", bases)->exclusions,
              (std::vector<std::pair<int, int>>{{1, 1}, {202, 204}}));
}

TEST(EccoTable, IndexesRulesByRedsFirstPlainMove) {
    // Only a rule that opens with plain Red moves can be found by the game's first move. A
    // negation, a set or a rule for Black alone says too little about that move, so such rules go
    // on the list tried for any game.
    const auto table = build_ecco_table(
        "A01\tx\tn\tr: a3a4/i3i4\nA02\tx\tn\tr: ~a3a4\nA03\tx\tn\tr: {a3a4}\nA04\tx\tn\tb: h9g7\n");
    ASSERT_EQ(table.rules.size(), 4u);
    // A rule with alternatives is entered under each of them, or games starting with the second
    // one would miss it.
    EXPECT_EQ(table.by_first_move.at("a3a4"), std::vector<std::size_t>{0});
    EXPECT_EQ(table.by_first_move.at("i3i4"), std::vector<std::size_t>{0});
    EXPECT_EQ(table.others, (std::vector<std::size_t>{1, 2, 3}));
}

TEST(EccoTable, ConcurrentFirstCallsShareOneTable) {
    // The vector has its full size before any thread starts, so each thread writes its own slot
    // and nothing is moved. The slots are read only after every thread has been joined.
    std::vector<const EccoTable*> seen(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] {
            // Eight threads may race to build the table. All must see the same address, which also
            // lets callers hold on to the reference.
            seen[i] = &ecco_table();
            (void)ecco_classify_game(kEccoStart, std::vector<std::string>{"h2e2", "h9g7"});
        });
    for (auto& t : threads) t.join();
    for (const auto* t : seen) EXPECT_EQ(t, seen[0]);
    EXPECT_GE(seen[0]->rules.size(), 256u);
}

TEST(GamePhase, ByMoveNumberThenHeavyPieces) {
    // Four heavy pieces, then five, then five in Black's lower case. N and H both count as a
    // horse, and the general does not count.
    const char* four = "4k4/9/9/9/9/9/9/9/R1N1C1H2/4K4 w";
    const char* five = "4k4/9/9/9/9/9/9/9/R1N1C1Hc1/4K4 w";
    const char* lower = "4k4/9/9/9/9/9/9/9/r1n1c1h1c/4K4 b";
    struct Case {
        const char* fen;
        unsigned plies;
        GamePhase want;
    };
    // Up to ply 20 the count of pieces is ignored. From ply 21 on, five heavy pieces make a middle
    // game and four an endgame. A position without a board has none and so falls to the endgame.
    for (const auto& c : std::initializer_list<Case>{{five, 0, GamePhase::Opening},
                                                     {four, 20, GamePhase::Opening},
                                                     {four, 21, GamePhase::End},
                                                     {five, 21, GamePhase::Middle},
                                                     {lower, 40, GamePhase::Middle},
                                                     {"", 30, GamePhase::End},
                                                     {" w", 30, GamePhase::End}}) {
        SCOPED_TRACE(::testing::Message() << c.fen << " @" << c.plies);
        EXPECT_EQ(game_phase_at(c.fen, c.plies), c.want);
    }
    // The same word is written to the profile file, so changing it would make stored summaries
    // unreadable.
    EXPECT_EQ(game_phase_name(GamePhase::Middle), "Middle");
}

}  // namespace
}  // namespace velqa::app
