// The rules answer from a table of who stands where; lists that break the usual invariants
// (stacked squares, pieces off the board, repeated ids, a side out of range, very long lists)
// must get exactly the answers of scanning the list at every square, kept here as the
// reference.
#include "velqa-core/rules.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "rules_print.hpp"

namespace velqa::core {
namespace {

namespace scan {

bool on_board(int f, int r) { return f >= 0 && f < kFiles && r >= 0 && r < kRanks; }
// A side that is not Red is treated as Black, which also settles the answer for the out-of-range
// side that odd_list draws.
bool in_palace(Side s, int f, int r) {
    return f >= 3 && f <= 5 && (s == Side::Red ? r >= 7 && r <= 9 : r >= 0 && r <= 2);
}
bool own_half(Side s, int r) { return s == Side::Red ? r >= 5 && r <= 9 : r >= 0 && r <= 4; }
// Looks at all pieces on the square, while at returns just the first in list order. With a black
// piece listed before a red one on the same square, at gives the black one, yet own_on is true for
// Red.
bool own_on(const std::vector<Piece>& ps, Side s, int f, int r) {
    for (const Piece& p : ps)
        if (p.file == f && p.rank == r && p.side == s) return true;
    return false;
}
const Piece* at(const std::vector<Piece>& ps, int f, int r) {
    for (const Piece& p : ps)
        if (p.file == f && p.rank == r) return &p;
    return nullptr;
}

// The order of the pushes is part of the answer, because the test compares whole vectors.
// Duplicates count too: with a red General on (4,7) and a black one on (4,8), the step and the
// facing capture both push (4,8).
std::vector<Square> pseudo(const std::vector<Piece>& ps, const Piece& x) {
    std::vector<Square> out;
    auto push = [&](int f, int r) { out.push_back({static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(r)}); };
    constexpr int orth[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    switch (x.kind) {
        case PieceKind::General:
            for (const auto& d : orth)
                if (in_palace(x.side, x.file + d[0], x.rank + d[1]) &&
                    !own_on(ps, x.side, x.file + d[0], x.rank + d[1]))
                    push(x.file + d[0], x.rank + d[1]);
            for (const Piece& p : ps) {
                if (p.kind != PieceKind::General || p.side == x.side) continue;
                if (p.file == x.file) {
                    bool open = true;
                    // Checks only the squares strictly between the Generals. If they are adjacent
                    // or on the same square the loop does not run and the file counts as open.
                    for (int r = std::min(p.rank, x.rank) + 1; r < std::max(p.rank, x.rank); ++r)
                        if (at(ps, x.file, r)) open = false;
                    if (open) push(p.file, p.rank);
                }
                // Only the first enemy General in the list is considered, even when it stands on
                // another file and a later one would face this piece.
                break;
            }
            break;
        case PieceKind::Advisor:
            for (int df : {-1, 1})
                for (int dr : {-1, 1})
                    if (in_palace(x.side, x.file + df, x.rank + dr) && !own_on(ps, x.side, x.file + df, x.rank + dr))
                        push(x.file + df, x.rank + dr);
            break;
        case PieceKind::Elephant:
            for (int df : {-2, 2})
                for (int dr : {-2, 2}) {
                    const int f = x.file + df, r = x.rank + dr;
                    // The middle square of the diagonal must be empty. From (6,9) to (4,7) that is
                    // (5,8); halving the step of 2 is exact.
                    if (!on_board(f, r) || !own_half(x.side, r) || at(ps, x.file + df / 2, x.rank + dr / 2)) continue;
                    if (!own_on(ps, x.side, f, r)) push(f, r);
                }
            break;
        case PieceKind::Horse: {
            // Each row is the jump followed by the neighbouring square that blocks it: {1, 2, 0,
            // 1} goes one file and two ranks, and is stopped by a piece one rank ahead.
            constexpr int j[8][4] = {{1, 2, 0, 1},  {-1, 2, 0, 1},  {1, -2, 0, -1},  {-1, -2, 0, -1},
                                     {2, 1, 1, 0},  {2, -1, 1, 0},  {-2, 1, -1, 0},  {-2, -1, -1, 0}};
            for (const auto& m : j) {
                const int f = x.file + m[0], r = x.rank + m[1];
                if (at(ps, x.file + m[2], x.rank + m[3]) || !on_board(f, r) || own_on(ps, x.side, f, r)) continue;
                push(f, r);
            }
            break;
        }
        case PieceKind::Rook:
        case PieceKind::Cannon:
            for (const auto& d : orth) {
                bool screened = false;
                for (int f = x.file + d[0], r = x.rank + d[1]; on_board(f, r); f += d[0], r += d[1]) {
                    const Piece* t = at(ps, f, r);
                    // Until a screen is found the Cannon moves over empty squares like a Rook. The
                    // first piece met becomes the screen and is never a target itself, whatever
                    // its side.
                    if (x.kind == PieceKind::Cannon && !screened) {
                        if (t == nullptr) push(f, r);
                        else screened = true;
                        continue;
                    }
                    if (t == nullptr) {
                        // Only a Rook takes empty squares here; a Cannon reaching this point is
                        // already past its screen and needs something to capture.
                        if (x.kind == PieceKind::Rook) push(f, r);
                        continue;
                    }
                    // On a stacked square the first listed piece decides whether this is a
                    // capture, unlike the other kinds, which ask own_on.
                    if (t->side != x.side) push(f, r);
                    break;
                }
            }
            break;
        case PieceKind::Soldier: {
            auto step = [&](int f, int r) {
                if (on_board(f, r) && !own_on(ps, x.side, f, r)) push(f, r);
            };
            step(x.file, x.rank + (x.side == Side::Red ? -1 : 1));
            // Past the river means rank 4 or less for Red and 5 or more for Black. A red Soldier
            // on rank 6 can only step forward, while on rank 4 it has three steps to try, forward
            // first.
            if (x.side == Side::Red ? x.rank <= 4 : x.rank >= 5) {
                step(x.file - 1, x.rank);
                step(x.file + 1, x.rank);
            }
            break;
        }
    }
    return out;
}

bool safe(const std::vector<Piece>& ps, Side side) {
    const Piece* g = nullptr;
    for (const Piece& p : ps)
        if (p.side == side && p.kind == PieceKind::General) {
            g = &p;
            break;
        }
    // Without a General the side counts as not safe, so legal returns nothing for its pieces.
    if (g == nullptr) return false;
    for (const Piece& p : ps) {
        if (p.side == side) continue;
        // Facing Generals need no extra test, since pseudo already lists that capture among a
        // General's destinations.
        for (const Square& d : pseudo(ps, p))
            if (d.file == g->file && d.rank == g->rank) return false;
    }
    return true;
}

std::vector<Square> legal(const std::vector<Piece>& ps, const Piece& x) {
    std::vector<Square> out;
    // Keeps the order of pseudo. The moved copy is made by apply_move_to_copy from the library and
    // picks the piece by id, so that step is not an independent reference.
    for (const Square& d : pseudo(ps, x))
        if (safe(apply_move_to_copy(ps, x.id, d.file, d.rank), x.side)) out.push_back(d);
    return out;
}

}  // namespace scan

// Lists drawn so that stacked squares, off-board pieces and repeated ids are common.
std::vector<Piece> odd_list(std::mt19937& rng, std::size_t count) {
    std::vector<Piece> out;
    // Gives 0 to n - 1, so n must be above zero. The plain modulo on mt19937 yields the same draws
    // with any standard library.
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    for (std::size_t i = 0; i < count; ++i) {
        Piece p;
        p.side = count <= 64 && pick(40) == 0 ? static_cast<Side>(2) : static_cast<Side>(pick(2));
        // At least one piece in four is a General, so lists often have several for one side or
        // facing pairs.
        p.kind = pick(4) == 0 ? PieceKind::General : static_cast<PieceKind>(pick(kPieceKinds));
        // Ids come from a range slightly wider than the list, which gives both repeats and gaps.
        // In the long lists the cast wraps: 260 becomes 4.
        p.id = static_cast<std::uint8_t>(pick(static_cast<int>(count) + 4));
        if (count > 64 && i + 24 < count) {
            // A long list's head off the board: its tail alone stands on it.
            p.file = kFiles + 1, p.rank = kRanks + 1;
        } else if (!out.empty() && pick(5) == 0) {
            // The copied square may itself be off the board. The reference must not be used after
            // the push_back below, which can move the vector's storage.
            const Piece& under = out[static_cast<std::size_t>(pick(static_cast<int>(out.size())))];
            p.file = under.file, p.rank = under.rank;
        } else {
            // About one draw in twelve lands one or two past the last file; the rank is drawn
            // separately in the same way, so a piece can be off in one direction only.
            p.file = static_cast<std::uint8_t>(pick(12) == 0 ? kFiles + pick(2) : pick(kFiles));
            p.rank = static_cast<std::uint8_t>(pick(12) == 0 ? kRanks + pick(2) : pick(kRanks));
        }
        out.push_back(p);
    }
    return out;
}

TEST(RulesOddLists, AnswerAsTheListScanDoes) {
    // The fixed seed repeats the same lists in each run, so the list number in a failure message
    // is enough to find the case again.
    std::mt19937 rng(20261231);
    // Of the 3000 lists, 30 have 260 to 279 pieces (n ending in 99); the others have 2 to 37.
    for (int n = 0; n < 3000; ++n) {
        // Mostly short lists; some longer than the table can index.
        const std::size_t count = n % 100 == 99 ? 260 + rng() % 20 : 2 + rng() % 36;
        const auto ps = odd_list(rng, count);
        for (Side side : {Side::Red, Side::Black})
            ASSERT_EQ(general_safe(ps, side), scan::safe(ps, side)) << "list " << n;
        for (const Piece& p : ps) {
            if (count > 64 && p.file > kFiles) continue;  // a long list's head, off the board
            const auto pseudo = scan::pseudo(ps, p);
            ASSERT_EQ(pseudo_legal_destinations(ps, p), pseudo) << "list " << n;
            const auto legal = scan::legal(ps, p);
            ASSERT_EQ(legal_destinations(ps, p), legal) << "list " << n;
            // Both loops run one past the board on purpose of coverage: a facing capture takes the
            // other General's square as it stands, even off the board.
            for (int f = 0; f <= kFiles; ++f)
                for (int r = 0; r <= kRanks; ++r) {
                    const bool want = std::find(legal.begin(), legal.end(),
                                                Square{static_cast<std::uint8_t>(f), static_cast<std::uint8_t>(r)}) !=
                                      legal.end();
                    ASSERT_EQ(is_legal_move(ps, p, f, r), want) << "list " << n << " to " << f << "," << r;
                }
        }
        std::vector<Move> moves;
        // Expects pieces in list order and, for each, destinations in scan order. Pieces with the
        // same id can produce equal moves, and these must all be present.
        for (const Piece& p : ps)
            if (p.side == Side::Red)
                for (const Square& d : scan::legal(ps, p)) moves.push_back(Move{d.file, d.rank, p.id});
        ASSERT_EQ(legal_moves(ps, Side::Red), moves) << "list " << n;
    }
}

}  // namespace
}  // namespace velqa::core
