/*
 * Checks the Chinese chess rules: the starting layout, the moves generated for a position, their
 * legality, and what applying a move does to the piece list. Many positions are written as FEN
 * text and parsed by fen(); some tests build the list directly to reach stacked squares, a second
 * Black General or ids that differ from list positions. The same FEN text feeds grid_from_fen(),
 * whose board drives a separate generator, so perft() and grid_perft() can be compared leaf for
 * leaf. Files run 0 to 8 and ranks 0 to 9, with Black's home at rank 0.
 */
#include "velqa-core/rules.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "rules_print.hpp"
#include "velqa-core/fen.hpp"

namespace velqa::core {
namespace {

constexpr const char* kStartFen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w";

// A parse failure is recorded without ending the test, and the caller goes on with a default
// Position, so later checks in the same test may fail as a consequence.
Position fen(const char* text) {
    auto pos = parse_fen_position(text);
    EXPECT_TRUE(pos.has_value()) << text;
    return pos.value_or(Position{});
}

// On a hit the result refers to a piece of pos, so pos must outlive it. The fallback is static
// because a reference to a local would dangle once the function returns.
const Piece& at(const Position& pos, int file, int rank) {
    const Piece* p = piece_on(pos.pieces, file, rank);
    EXPECT_NE(p, nullptr) << file << "," << rank;
    static const Piece none{};
    return p != nullptr ? *p : none;
}

std::vector<Square> squares(std::initializer_list<std::pair<int, int>> list) {
    std::vector<Square> out;
    for (auto [f, r] : list) out.push_back(Square{static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(r)});
    return out;
}

// Counts the leaves of the move tree. At depth 1 the number of legal moves is already the answer,
// so the last ply is never played out. Depth must be at least 1: starting from 0 the recursion
// steps past the stopping case.
std::uint64_t perft(const std::vector<Piece>& pieces, Side side, int depth) {
    auto moves = legal_moves(pieces, side);
    if (depth == 1) return moves.size();
    std::uint64_t n = 0;
    for (const Move& m : moves) n += perft(with_move_applied(pieces, m), opponent(side), depth - 1);
    return n;
}

// ---------------------------------------------------------------------------
// A second, independent generator: a 10x9 array of FEN letters, and the check
// test done from the General's square outwards (rays, horse legs, soldiers)
// instead of by generating every enemy move. Used to confirm the counts of
// the piece-list rules on positions without published figures.
struct Grid {
    // Indexed as sq[rank][file], the reverse of the (file, rank) argument order used by the
    // helpers below.
    std::array<std::array<char, 9>, 10> sq{};
    bool red = true;
};

using GridMove = std::tuple<int, int, int, int>;  // from file, from rank, to file, to rank

// Expects well-formed text: the squares are written without bounds checks, and a text with no
// space before the side letter makes substr throw.
Grid grid_from_fen(const std::string& text) {
    Grid g;
    // The array starts as zero bytes, which the tests for '.' would take for pieces, so each
    // square is marked empty first.
    for (auto& row : g.sq) row.fill('.');
    int rank = 0, file = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] != ' '; ++i) {
        char c = text[i];
        if (c == '/') {
            ++rank;
            file = 0;
        } else if (c >= '1' && c <= '9') {
            // A digit only moves the file on, since the skipped squares already hold '.'. In
            // "1c5c1" the Cannons land on files 1 and 7.
            file += c - '0';
        } else {
            g.sq[rank][file++] = c;
        }
    }
    g.red = text.substr(i + 1, 1) == "w";
    return g;
}

bool inside(int f, int r) { return f >= 0 && f < 9 && r >= 0 && r < 10; }
bool is_red(char c) { return c >= 'A' && c <= 'Z'; }
// The '.' test has to be there: is_red('.') is false, so without it an empty square would count as
// a Black piece.
bool belongs(char c, bool red) { return c != '.' && is_red(c) == red; }
char lower(char c) { return is_red(c) ? static_cast<char>(c - 'A' + 'a') : c; }
// Bounds the file fully but the rank on one side only: rank 10 passes for Red and -1 for Black.
// Callers therefore need inside() as well before they index the board.
bool palace(bool red, int f, int r) { return f >= 3 && f <= 5 && (red ? r >= 7 : r <= 2); }
bool own_half(bool red, int r) { return red ? r >= 5 : r <= 4; }

constexpr int kJumps[8][2] = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}, {2, 1}, {2, -1}, {-2, 1}, {-2, -1}};
constexpr int kRays[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Is (f, r) attacked by a piece of side `by_red`?
bool attacked(const Grid& g, int f, int r, bool by_red) {
    // inside() comes first so that the board is not indexed with an off-board square; the loops
    // below pass such squares freely.
    auto enemy = [&](int ff, int rr, char kind) {
        return inside(ff, rr) && belongs(g.sq[rr][ff], by_red) && lower(g.sq[rr][ff]) == kind;
    };
    for (const auto& d : kRays) {
        // Counts the pieces met along the ray. The first one attacks if it is a Rook, or a General
        // on the same file at any distance; the second attacks if it is a Cannon, with the first
        // as its screen. Nothing beyond the second can matter.
        int seen = 0;
        for (int ff = f + d[0], rr = r + d[1]; inside(ff, rr); ff += d[0], rr += d[1]) {
            char c = g.sq[rr][ff];
            if (c == '.') continue;
            ++seen;
            if (seen == 1 && belongs(c, by_red) && (lower(c) == 'r' || (lower(c) == 'k' && d[0] == 0))) return true;
            if (seen == 2) {
                if (belongs(c, by_red) && lower(c) == 'c') return true;
                break;
            }
        }
    }
    for (const auto& j : kJumps) {
        // Steps back along the jump to where the Horse would stand. The blocking leg is next to
        // the Horse, not the target: for target (4,4) and jump (1,2) the Horse is at (3,2) and its
        // leg at (3,3).
        int hf = f - j[0], hr = r - j[1];
        int lf = std::abs(j[1]) == 2 ? hf : hf + j[0] / 2;
        int lr = std::abs(j[1]) == 2 ? hr + j[1] / 2 : hr;
        if (enemy(hf, hr, 'n') && g.sq[lr][lf] == '.') return true;
    }
    // Red soldiers advance towards lower ranks, so one that attacks rank r straight ahead stands
    // on rank r + 1; a Black one stands on r - 1.
    int fwd = by_red ? -1 : 1;
    if (enemy(f, r - fwd, 'p')) return true;
    for (int df : {-1, 1}) {
        // A sideways attack keeps the rank, so the target's own rank tells whether the soldier has
        // crossed the river.
        bool crossed = by_red ? r <= 4 : r >= 5;
        if (crossed && enemy(f + df, r, 'p')) return true;
    }
    // Out-of-palace Generals, Advisors and Elephants can reach only their own zones.
    for (const auto& d : kRays) {
        if (palace(by_red, f, r) && enemy(f + d[0], r + d[1], 'k')) return true;
    }
    for (int df : {-1, 1}) {
        for (int dr : {-1, 1}) {
            // The zone tests are made on the target square, not the attacker's, so an Advisor or
            // Elephant standing outside its zone still attacks a square inside it.
            if (palace(by_red, f, r) && enemy(f + df, r + dr, 'a')) return true;
            if (own_half(by_red, r) && enemy(f + 2 * df, r + 2 * dr, 'b') && inside(f + df, r + dr) &&
                g.sq[r + dr][f + df] == '.')
                return true;
        }
    }
    return false;
}

// Works in two passes: collect every move the piece patterns allow, then play each on a copy and
// keep those that leave the mover's General unattacked. Facing Generals need no capture move here,
// because attacked() treats an open file between them as check.
std::vector<GridMove> grid_moves(const Grid& g) {
    std::vector<GridMove> pseudo;
    bool red = g.red;
    auto add = [&](int ff, int fr, int tf, int tr) {
        // Drops targets that are off the board or held by the mover's own side, which lets the
        // cases below offer squares without checking either. The bounds test must precede the
        // lookup.
        if (inside(tf, tr) && !belongs(g.sq[tr][tf], red)) pseudo.emplace_back(ff, fr, tf, tr);
    };
    for (int r = 0; r < 10; ++r) {
        for (int f = 0; f < 9; ++f) {
            char c = g.sq[r][f];
            if (!belongs(c, red)) continue;
            switch (lower(c)) {
                case 'k':
                    for (const auto& d : kRays)
                        if (palace(red, f + d[0], r + d[1])) add(f, r, f + d[0], r + d[1]);
                    break;
                case 'a':
                    for (int df : {-1, 1})
                        for (int dr : {-1, 1})
                            if (palace(red, f + df, r + dr)) add(f, r, f + df, r + dr);
                    break;
                case 'b':
                    for (int df : {-1, 1})
                        for (int dr : {-1, 1})
                            if (inside(f + 2 * df, r + 2 * dr) && own_half(red, r + 2 * dr) &&
                                g.sq[r + dr][f + df] == '.')
                                add(f, r, f + 2 * df, r + 2 * dr);
                    break;
                case 'n':
                    for (const auto& j : kJumps) {
                        // The leg lies one step along the longer part of the jump, beside the
                        // Horse. For a jump of (2,1) from (4,4) it is (5,4); for (1,2) it is
                        // (4,5).
                        int lf = std::abs(j[1]) == 2 ? f : f + j[0] / 2;
                        int lr = std::abs(j[1]) == 2 ? r + j[1] / 2 : r;
                        if (inside(f + j[0], r + j[1]) && g.sq[lr][lf] == '.') add(f, r, f + j[0], r + j[1]);
                    }
                    break;
                case 'r':
                case 'c':
                    for (const auto& d : kRays) {
                        // A Rook stops at the first piece met. A Cannon slides over empty squares
                        // until that piece becomes its screen, then can only take the next piece.
                        // With the Cannon at (4,6), a screen at (4,4) and an enemy at (4,2), going
                        // up the file yields (4,5) and (4,2) but not (4,3).
                        bool screen = false;
                        for (int tf = f + d[0], tr = r + d[1]; inside(tf, tr); tf += d[0], tr += d[1]) {
                            char t = g.sq[tr][tf];
                            if (lower(c) == 'r') {
                                add(f, r, tf, tr);
                                if (t != '.') break;
                            } else if (!screen) {
                                if (t == '.')
                                    add(f, r, tf, tr);
                                else
                                    screen = true;
                            } else if (t != '.') {
                                add(f, r, tf, tr);
                                break;
                            }
                        }
                    }
                    break;
                case 'p': {
                    add(f, r, f, r + (red ? -1 : 1));
                    // Tests the rank the soldier stands on before moving, so the step that crosses
                    // the river does not itself offer sideways moves.
                    if (red ? r <= 4 : r >= 5) {
                        add(f, r, f - 1, r);
                        add(f, r, f + 1, r);
                    }
                    break;
                }
            }
        }
    }
    std::vector<GridMove> legal;
    for (const auto& m : pseudo) {
        auto [ff, fr, tf, tr] = m;
        Grid next = g;
        next.sq[tr][tf] = next.sq[fr][ff];
        next.sq[fr][ff] = '.';
        // Starts false so that a side with no General on the board gets no legal moves, the same
        // result SideWithoutGeneralHasNoMoves expects of the piece-list rules.
        bool safe = false;
        for (int r = 0; r < 10; ++r)
            for (int f = 0; f < 9; ++f)
                if (belongs(next.sq[r][f], red) && lower(next.sq[r][f]) == 'k') safe = !attacked(next, f, r, !red);
        if (safe) legal.push_back(m);
    }
    return legal;
}

// Mirrors perft() on the grid and likewise needs depth of at least 1. The side to move is part of
// the Grid, so it has to be flipped by hand after each move.
std::uint64_t grid_perft(const Grid& g, int depth) {
    auto moves = grid_moves(g);
    if (depth == 1) return moves.size();
    std::uint64_t n = 0;
    for (const auto& [ff, fr, tf, tr] : moves) {
        Grid next = g;
        next.sq[tr][tf] = next.sq[fr][ff];
        next.sq[fr][ff] = '.';
        next.red = !g.red;
        n += grid_perft(next, depth - 1);
    }
    return n;
}

// Turns piece ids into starting squares so that both generators' moves can be compared. The lookup
// result is used unchecked, so each generated move must name an id present in pos.pieces. The
// order stays that of legal_moves().
std::vector<GridMove> model_moves_as_grid(const Position& pos) {
    std::vector<GridMove> out;
    for (const Move& m : legal_moves(pos.pieces, pos.side_to_move)) {
        auto it = std::find_if(pos.pieces.begin(), pos.pieces.end(),
                               [&](const Piece& p) { return p.id == m.piece_id; });
        out.emplace_back(it->file, it->rank, m.to_file, m.to_rank);
    }
    return out;
}

// ---------------------------------------------------------------------------

TEST(RulesStartPosition, LayoutAndIds) {
    auto pieces = initial_position_pieces();
    ASSERT_EQ(pieces.size(), 32u);
    // Ids equal list positions at the start: Black holds 0 to 15 and Red 16 to 31, each side
    // beginning with a Rook and ending with its five Soldiers.
    for (std::size_t i = 0; i < pieces.size(); ++i) EXPECT_EQ(pieces[i].id, i);
    EXPECT_EQ(pieces[4], (Piece{Side::Black, PieceKind::General, 4, 4, 0}));
    EXPECT_EQ(pieces[10], (Piece{Side::Black, PieceKind::Cannon, 10, 7, 2}));
    EXPECT_EQ(pieces[15], (Piece{Side::Black, PieceKind::Soldier, 15, 8, 3}));
    EXPECT_EQ(pieces[16], (Piece{Side::Red, PieceKind::Rook, 16, 0, 9}));
    EXPECT_EQ(pieces[25], (Piece{Side::Red, PieceKind::Cannon, 25, 1, 7}));
    EXPECT_EQ(pieces[27], (Piece{Side::Red, PieceKind::Soldier, 27, 0, 6}));
    // Same placement as the start FEN, different numbering.
    EXPECT_EQ(write_fen(pieces, Side::Red), kStartFen);
}

TEST(RulesStartPosition, FortyFourMovesRookFirst) {
    auto moves = legal_moves(initial_position_pieces(), Side::Red);
    ASSERT_EQ(moves.size(), 44u);
    // Id 16 is the Red Rook at (0,9). Its own Horse blocks the rank, so its first moves go up the
    // file to ranks 8 and 7, where the Soldier at rank 6 stops it.
    EXPECT_EQ(moves[0], (Move{0, 8, 16}));
    EXPECT_EQ(moves[1], (Move{0, 7, 16}));
    EXPECT_EQ(legal_moves(initial_position_pieces(), Side::Black).size(), 44u);
}

TEST(RulesPerft, StartPositionDepthsOneToThree) {
    auto pieces = initial_position_pieces();
    EXPECT_EQ(perft(pieces, Side::Red, 1), 44u);
    // Slightly below 44 * 44 = 1936, because some first moves by Red leave Black fewer than 44
    // replies.
    EXPECT_EQ(perft(pieces, Side::Red, 2), 1920u);
    EXPECT_EQ(perft(pieces, Side::Red, 3), 79666u);
}

// Kept in a suite of its own, so a test filter can leave out the more than three million leaves.
TEST(RulesPerftSlow, StartPositionDepthFour) { EXPECT_EQ(perft(initial_position_pieces(), Side::Red, 4), 3290240u); }

// Counts worked out by hand.
TEST(RulesPerft, HandCountedPositions) {
    struct Case {
        const char* name;
        const char* fen;
        std::uint64_t depth1;
    } cases[] = {
        // Red General: e0->f0 and e0->e1; d0 would face the Black General on the d file.
        {"bare generals", "3k5/9/9/9/9/9/9/9/9/4K4 w", 2},
        // The Rook between the Generals keeps to the file (8 squares), the General has 3 steps.
        {"rook pinned on the open file", "4k4/9/9/9/4R4/9/9/9/9/4K4 w", 11},
        // Every step of the Red General lands next to the Rook: no move, which loses.
        {"stalemated general", "4k4/9/9/9/9/9/9/9/4r4/3K5 w", 0},
        // The checked Black General: e9 and d8 are safe, the Horse covers nothing else.
        {"horse check", "3k5/9/4N4/9/9/9/9/9/9/5K3 b", 2},
    };
    for (const auto& c : cases) {
        Position pos = fen(c.fen);
        EXPECT_EQ(legal_moves(pos.pieces, pos.side_to_move).size(), c.depth1) << c.name;
        // The grid generator is held to the hand counts too, because the comparison test below
        // would not notice a mistake made by both generators.
        EXPECT_EQ(grid_moves(grid_from_fen(c.fen)).size(), c.depth1) << c.name << " (grid)";
    }
}

// Middle-game and end-game positions checked against the independent generator:
// the same set of root moves and the same leaf counts.
TEST(RulesPerft, AgreesWithIndependentGenerator) {
    struct Case {
        const char* fen;
        int depth;
    } cases[] = {
        {"r2akab1r/9/1cn1b1nc1/p1p1p1p1p/9/2P6/P3P1P1P/1CN1C1N2/9/R1BAKAB1R w", 3},
        {"r1bakab1r/9/1cn2cn2/p1p1p3p/6p2/2P3P2/P3P3P/1CN1C1N2/9/R1BAKAB1R b", 3},
        {"2bak4/4a4/4b1c2/p3C3p/2p6/6R2/P3c3P/4B4/4A4/2BAK4 w", 3},
        {"3k5/4a4/3a5/9/2b6/9/9/3n5/4p4/3K1R3 w", 3},
        {"4k4/9/4c4/9/4R4/9/4r4/9/4C4/4K4 w", 3},
        {"2ba1k3/4a4/9/9/2p1P1p2/P7P/9/9/4A4/3AK1B2 b", 3},
        {"3k5/3P5/9/9/9/9/9/9/9/4K4 b", 4},
        {"5k3/9/9/9/9/9/9/5c3/3pN4/3K5 w", 3},
    };
    for (const auto& c : cases) {
        Position pos = fen(c.fen);
        // If the side that has just moved left its General attacked, the position could not arise
        // in play. ASSERT leaves the whole test, so the cases after a bad one do not run.
        ASSERT_TRUE(general_safe(pos.pieces, opponent(pos.side_to_move))) << "bad fixture " << c.fen;
        Grid g = grid_from_fen(c.fen);
        auto model = model_moves_as_grid(pos);
        auto other = grid_moves(g);
        // The generators list moves in different orders, so both are sorted before comparing.
        // Comparing vectors rather than sets also catches a move generated twice.
        std::sort(model.begin(), model.end());
        std::sort(other.begin(), other.end());
        EXPECT_EQ(model, other) << c.fen;
        // Equal root moves say nothing about the positions after them; the deeper count also
        // covers captures, checks and the change of side.
        EXPECT_EQ(perft(pos.pieces, pos.side_to_move, c.depth), grid_perft(g, c.depth)) << c.fen;
    }
}

TEST(RulesDestinations, GenerationOrderPerKind) {
    struct Case {
        const char* name;
        const char* fen;
        int file, rank;
        // Compared element by element, so the order is part of what is tested: rays go file up,
        // file down, rank up, rank down; Soldiers go forward, then to the lower and the higher
        // file; a General's capture along the open file comes last.
        std::vector<Square> expected;
    } cases[] = {
        {"lone rook", "9/9/9/9/4R4/9/9/9/9/9 w", 4, 4,
         squares({{5, 4},
                  {6, 4},
                  {7, 4},
                  {8, 4},
                  {3, 4},
                  {2, 4},
                  {1, 4},
                  {0, 4},
                  {4, 5},
                  {4, 6},
                  {4, 7},
                  {4, 8},
                  {4, 9},
                  {4, 3},
                  {4, 2},
                  {4, 1},
                  {4, 0}})},
        {"free horse", "9/9/9/9/4N4/9/9/9/9/9 w", 4, 4,
         squares({{5, 6}, {3, 6}, {5, 2}, {3, 2}, {6, 5}, {6, 3}, {2, 5}, {2, 3}})},
        {"horse leg below", "9/9/9/9/4N4/4p4/9/9/9/9 w", 4, 4,
         squares({{5, 2}, {3, 2}, {6, 5}, {6, 3}, {2, 5}, {2, 3}})},
        {"horse leg right", "9/9/9/9/4Np3/9/9/9/9/9 w", 4, 4,
         squares({{5, 6}, {3, 6}, {5, 2}, {3, 2}, {2, 5}, {2, 3}})},
        // Screen on the file, then an own piece: no capture; enemy behind the next screen neither.
        {"cannon behind own piece", "9/9/4P4/9/4p4/9/4C4/9/9/9 w", 4, 6,
         squares({{5, 6}, {6, 6}, {7, 6}, {8, 6}, {3, 6}, {2, 6}, {1, 6}, {0, 6}, {4, 7}, {4, 8}, {4, 9}, {4, 5}})},
        {"cannon capture over screen", "9/9/4r4/9/4p4/9/4C4/9/9/9 w", 4, 6,
         squares(
             {{5, 6}, {6, 6}, {7, 6}, {8, 6}, {3, 6}, {2, 6}, {1, 6}, {0, 6}, {4, 7}, {4, 8}, {4, 9}, {4, 5}, {4, 2}})},
        {"soldier before river", "9/9/9/9/9/4P4/9/9/9/9 w", 4, 5, squares({{4, 4}})},
        {"soldier across river", "9/9/9/9/4P4/9/9/9/9/9 w", 4, 4, squares({{4, 3}, {3, 4}, {5, 4}})},
        {"black soldier across river", "9/9/9/9/9/4p4/9/9/9/9 b", 4, 5, squares({{4, 6}, {3, 5}, {5, 5}})},
        {"soldier on last rank", "P8/9/9/9/9/9/9/9/9/9 w", 0, 0, squares({{1, 0}})},
        {"general steps and facing", "4k4/9/9/9/9/9/9/9/9/4K4 w", 4, 9, squares({{5, 9}, {3, 9}, {4, 8}, {4, 0}})},
        {"advisor outside palace", "9/9/9/9/9/9/2A6/9/9/9 w", 2, 6, squares({{3, 7}})},
        {"elephant back across river", "9/9/9/9/2B6/9/9/9/9/9 w", 2, 4, squares({{0, 6}, {4, 6}})},
        {"elephant blocked eye", "9/9/9/9/9/9/9/9/3p5/2B6 w", 2, 9, squares({{0, 7}})},
    };
    for (const auto& c : cases) {
        Position pos = fen(c.fen);
        // Uses the pseudo-legal form because many of these boards have no General, and
        // legal_destinations() gives nothing for a side without one.
        EXPECT_EQ(pseudo_legal_destinations(pos.pieces, at(pos, c.file, c.rank)), c.expected) << c.name;
    }
}

TEST(RulesDestinations, GeneralOutsidePalaceStepsIn) {
    // Red General at (2, 7): only file+1 lands in the palace.
    Position pos = fen("9/9/9/9/9/9/9/2K6/9/9 w");
    EXPECT_EQ(pseudo_legal_destinations(pos.pieces, pos.pieces[0]), squares({{3, 7}}));
}

TEST(RulesLegality, OwnGeneralSafety) {
    // The Rook between the Generals may move along the file only.
    Position pinned = fen("4k4/9/9/9/4R4/9/9/9/9/4K4 w");
    const Piece& rook = at(pinned, 4, 4);
    // The eight sideways squares are pseudo-legal as well, but each would leave the Generals
    // facing each other. What remains is ranks 5 to 8, then 3 to 0.
    EXPECT_EQ(legal_destinations(pinned.pieces, rook),
              squares({{4, 5}, {4, 6}, {4, 7}, {4, 8}, {4, 3}, {4, 2}, {4, 1}, {4, 0}}));
    EXPECT_TRUE(is_legal_move(pinned.pieces, rook, 4, 6));
    EXPECT_FALSE(is_legal_move(pinned.pieces, rook, 3, 4));
    // Not pseudo-legal at all: a diagonal rook move.
    EXPECT_FALSE(is_legal_move(pinned.pieces, rook, 5, 5));

    // A General may not step onto the file of the other General when it is open.
    Position open = fen("3k5/9/9/9/9/9/9/9/9/4K4 w");
    EXPECT_FALSE(is_legal_move(open.pieces, at(open, 4, 9), 3, 9));
    EXPECT_TRUE(is_legal_move(open.pieces, at(open, 4, 9), 5, 9));
}

TEST(RulesLegality, SideWithoutGeneralHasNoMoves) {
    Position pos = fen("4k4/9/9/9/9/9/9/9/9/R8 w");
    const Piece& rook = at(pos, 0, 9);
    // The Rook does have squares to go to; it is the missing General that empties every legal
    // result, since general_safe() reports false for a side without one.
    EXPECT_FALSE(pseudo_legal_destinations(pos.pieces, rook).empty());
    EXPECT_TRUE(legal_destinations(pos.pieces, rook).empty());
    EXPECT_TRUE(legal_moves(pos.pieces, Side::Red).empty());
    EXPECT_FALSE(is_legal_move(pos.pieces, rook, 0, 8));
    EXPECT_FALSE(general_safe(pos.pieces, Side::Red));
}

TEST(RulesLegality, OnlyFirstEnemyGeneralFaces) {
    // Two Black Generals; the first in list order (file 3) is not on the Red General's file.
    std::vector<Piece> pieces = {
        {Side::Red, PieceKind::General, 0, 4, 9},
        {Side::Black, PieceKind::General, 1, 3, 0},
        {Side::Black, PieceKind::General, 2, 4, 0},
    };
    // The General at (4,0) stands on an open file, yet it is not offered as a capture, because
    // only the first enemy General in the list is considered.
    EXPECT_EQ(pseudo_legal_destinations(pieces, pieces[0]), squares({{5, 9}, {3, 9}, {4, 8}}));
}

TEST(RulesApply, StackedSquaresFollowListOrder) {
    // A Red and a Black piece share (4, 5); the first in list order decides.
    std::vector<Piece> pieces = {
        {Side::Red, PieceKind::Rook, 0, 4, 8},      {Side::Red, PieceKind::Soldier, 1, 4, 5},
        {Side::Black, PieceKind::Horse, 2, 4, 5},   {Side::Red, PieceKind::General, 3, 3, 9},
        {Side::Black, PieceKind::General, 4, 5, 0},
    };
    // The Rook moves up from (4,8). At (4,5) the Red Soldier comes before the Black Horse in the
    // list, so the square counts as its own and the Rook stops at (4,6).
    auto dests = pseudo_legal_destinations(pieces, pieces[0]);
    EXPECT_EQ(std::count(dests.begin(), dests.end(), Square{4, 5}), 0);
    EXPECT_EQ(std::count(dests.begin(), dests.end(), Square{4, 6}), 1);

    // Look-ahead form removes both pieces on the square; the played form only the first.
    auto copy = apply_move_to_copy(pieces, 0, 4, 5);
    ASSERT_EQ(copy.size(), 3u);
    EXPECT_EQ(copy[0], (Piece{Side::Red, PieceKind::Rook, 0, 4, 5}));
    EXPECT_EQ(copy[1].id, 3);

    Move m{4, 5, 0};
    auto played = with_move_applied(pieces, m);
    ASSERT_EQ(played.size(), 4u);
    EXPECT_EQ(played[0], (Piece{Side::Red, PieceKind::Rook, 0, 4, 5}));
    // Only the Soldier, id 1, is gone; the Horse, id 2, moves up to index 1 and now shares the
    // square with the Rook.
    EXPECT_EQ(played[1].id, 2);
    auto in_place = pieces;
    apply_move_in_place(in_place, m);
    EXPECT_EQ(in_place, played);
}

TEST(RulesApply, CaptureKeepsOrderAndAbsentIdStillCaptures) {
    // The ids deliberately differ from the list positions, so a lookup by index instead of by id
    // would fail here.
    std::vector<Piece> pieces = {
        {Side::Red, PieceKind::Rook, 7, 0, 9},
        {Side::Black, PieceKind::Soldier, 3, 0, 5},
        {Side::Red, PieceKind::General, 9, 4, 9},
        {Side::Black, PieceKind::General, 1, 3, 0},
    };
    auto after = with_move_applied(pieces, Move{0, 5, 7});
    EXPECT_EQ(after, (std::vector<Piece>{{Side::Red, PieceKind::Rook, 7, 0, 5},
                                         {Side::Red, PieceKind::General, 9, 4, 9},
                                         {Side::Black, PieceKind::General, 1, 3, 0}}));
    // With a single piece on the target square, the look-ahead and played forms must give the same
    // list.
    EXPECT_EQ(apply_move_to_copy(pieces, 7, 0, 5), after);

    // No piece has id 42, so nothing moves, but the Soldier on the target square is still removed:
    // four pieces become three and the Rook stays at (0,9).
    auto ghost = with_move_applied(pieces, Move{0, 5, 42});
    EXPECT_EQ(ghost.size(), 3u);
    EXPECT_EQ(ghost[0], pieces[0]);
}

}  // namespace
}  // namespace velqa::core
