/*
 * Finds the legal Xiangqi moves of the side to move and answers narrower questions about single
 * moves, working on occupancy copies so that only perft makes moves on the board. enumerate_legal
 * proposes candidates piece by piece, offer drops those that leave the mover's general attacked,
 * and a sink stores, counts or stops at the rest. The check state is read from the last
 * check_history entry, so that history must match the position. Squares are row * 9 + file, and
 * Red advances toward row 0. Separate helpers score opening moves and sort scored lists.
 */
#include "ab-search/movegen.hpp"

#include <algorithm>

namespace absearch {

namespace {

// Facts about one position, worked out once and shared by the tests of its candidates. It refers
// to the board rather than copying it, so the board must not change while the context is in use.
struct GenContext {
    const EngineBoard& b;
    unsigned us;
    unsigned them;
    unsigned general;
    Bitboard occ;
    Bitboard own;
    Bitboard danger;
    bool in_check;
};

// Direction from a to b when they share a row or file, else -1.
inline int line_direction(unsigned a, unsigned b) {
    if (square_row(a) == square_row(b)) return square_file(b) > square_file(a) ? DIR_EAST : DIR_WEST;
    if (square_file(a) == square_file(b)) return square_row(b) > square_row(a) ? DIR_SOUTH : DIR_NORTH;
    return -1;
}

// Reads the mailbox as if the move had been made, which lets the attack tests run without writing
// to the board. The order matters little, since a move's two squares differ.
inline uint8_t piece_after_move(const BoardCore& b, unsigned s, unsigned from, unsigned to, uint8_t mover) {
    if (s == to) return mover;
    if (s == from) return NO_PIECE;
    return b.mailbox[s];
}

// Whether a rook, cannon or (along the file) the general of the other side sees
// the general along one line once the move is made.
inline bool line_attack_after(const GenContext& c, int dir, Bitboard occ, unsigned from, unsigned to, uint8_t mover) {
    // The occupancy passed in already reflects the move, so the nearest piece may be the mover
    // itself. A cannon counts only as the second piece, with exactly one screen before it.
    Bitboard on_line = occ & engine_tables().line[c.general][dir];
    if (on_line.none()) return false;
    const unsigned near = nearest_on_line(on_line, dir);
    const uint8_t first = piece_after_move(c.b, near, from, to, mover);
    if (first == piece_code(c.them, Rook) || (first == piece_code(c.them, General) && dir >= DIR_SOUTH)) return true;
    on_line.clear(near);
    return on_line.any() &&
           piece_after_move(c.b, nearest_on_line(on_line, dir), from, to, mover) == piece_code(c.them, Cannon);
}

// A move of a piece other than the general, with the general not in check, can
// expose it only along the lines through its two squares, or by leaving the leg
// square of a horse aimed at it.
inline bool exposes_general(const GenContext& c, unsigned from, unsigned to, uint8_t mover, Bitboard occ) {
    // Example: general on 85, own rook on 58, enemy rook on 22, all on file 4. The move 58 to 57
    // leaves the file, the enemy rook becomes the nearest piece and the move is refused. The move
    // 58 to 49 stays on the file and still blocks. Here both directions are equal, and one look is
    // enough because the occupancy holds both changes.
    const int from_dir = line_direction(c.general, from), to_dir = line_direction(c.general, to);
    if (from_dir >= 0 && line_attack_after(c, from_dir, occ, from, to, mover)) return true;
    if (to_dir >= 0 && to_dir != from_dir && line_attack_after(c, to_dir, occ, from, to, mover)) return true;
    const uint8_t horse = piece_code(c.them, Horse);
    // A horse standing on the destination is skipped, since the move captures it and it can no
    // longer attack.
    for (const StepPair& h : engine_tables().horse_attackers[c.general])
        if (h.via == from && h.to != to && h.to != NO_SQUARE && c.b.mailbox[h.to] == horse) return true;
    return false;
}

// Filters one candidate; returns true when the sink asks to stop.
template <bool CapturesOnly, class Sink>
[[gnu::always_inline]] inline bool offer(const GenContext& c, unsigned from, unsigned to, uint8_t mover, Sink& sink) {
    const uint8_t target = c.b.mailbox[to];
    if constexpr (CapturesOnly) {
        if (target == NO_PIECE) return false;
    }
    const Move m = encode_move(from, to);
    // Taking the general arises only when the side not to move is in check.
    if (target != NO_PIECE && code_kind(target) == General) return sink(m);
    const bool general_moves = code_kind(mover) == General;
    // Outside the danger mask neither square can open an attack, so no further test is needed.
    // General moves and replies to check cannot use this, because the mask describes a general
    // that stays where it is and is not yet attacked.
    if (!general_moves && !c.in_check && !c.danger.test(from) && !c.danger.test(to)) return sink(m);
    Bitboard occ = c.occ;
    occ.clear(from);
    occ.set(to);
    if (!general_moves && !c.in_check) return exposes_general(c, from, to, mover, occ) ? false : sink(m);
    // The general is tested on its new square. Other pieces get here only while in check, where
    // the attack may come along a line that the move does not touch, so the whole board has to be
    // examined.
    const unsigned king = general_moves ? to : c.general;
    if (attacked_after_move(c.b, king, c.them, occ, from, to, mover)) return false;
    return sink(m);
}

// Returns true only when the sink asked to stop, and false after the last candidate. With
// CapturesOnly the quiet loops of rook and cannon are compiled out, while for the other pieces
// offer drops moves to empty squares.
template <bool CapturesOnly, class Sink>
bool enumerate_legal(const EngineBoard& b, Sink&& sink) {
    const EngineTables& t = engine_tables();
    const unsigned us = b.side_to_move, them = us ^ 1;
    const unsigned g = b.general_square(us);
    // With either general missing no move is offered, so lists come out empty and counts are zero.
    if (g == NO_SQUARE || b.general_square(them) == NO_SQUARE) return false;
    const GenContext c{b,
                       us,
                       them,
                       g,
                       b.occupancy(),
                       b.occupied[us],
                       king_danger_mask(b, us, g),
                       !b.check_history.empty() && b.check_history.back() != 0};
    const uint8_t enemy_general = piece_code(them, General);

    for (Bitboard set = b.pieces[us][General]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, General);
        for (uint8_t to : t.orthogonal[from]) {
            if (to == NO_SQUARE || !t.palace[us].test(to) || c.own.test(to)) continue;
            if (offer<CapturesOnly>(c, from, to, mover, sink)) return true;
        }
        // Along the file the general can take the enemy general when nothing stands between them.
        // The scan stops at the first piece, and any other piece found there is ignored.
        for (int dir = DIR_SOUTH; dir <= DIR_NORTH; ++dir) {
            const uint8_t* ray = t.ray[from][dir];
            const unsigned n = t.ray_len[from][dir];
            unsigned i = 0;
            while (i < n && !c.occ.test(ray[i])) ++i;
            if (i < n && b.mailbox[ray[i]] == enemy_general && offer<CapturesOnly>(c, from, ray[i], mover, sink))
                return true;
        }
    }
    for (Bitboard set = b.pieces[us][Advisor]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Advisor);
        for (uint8_t to : t.diagonal[from]) {
            if (to == NO_SQUARE || !t.palace[us].test(to) || c.own.test(to)) continue;
            if (offer<CapturesOnly>(c, from, to, mover, sink)) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Elephant]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Elephant);
        for (const StepPair& s : t.elephant[from]) {
            // The via square must be empty of both sides' pieces, whereas the destination may hold
            // an enemy. The own_half test keeps elephants on their side of the board.
            if (s.to == NO_SQUARE || !t.own_half[us].test(s.to) || c.occ.test(s.via) || c.own.test(s.to)) continue;
            if (offer<CapturesOnly>(c, from, s.to, mover, sink)) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Horse]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Horse);
        for (const StepPair& s : t.horse[from]) {
            if (s.to == NO_SQUARE || c.occ.test(s.via) || c.own.test(s.to)) continue;
            if (offer<CapturesOnly>(c, from, s.to, mover, sink)) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Rook]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Rook);
        for (int dir = 0; dir < 4; ++dir) {
            const Bitboard on_line = c.occ & t.line[from][dir];
            // When the line is empty the blocker is NO_SQUARE, which matches no square of the ray,
            // so the quiet loop runs to the edge of the board.
            const unsigned blocker = on_line.any() ? nearest_on_line(on_line, dir) : NO_SQUARE;
            if constexpr (!CapturesOnly) {
                const uint8_t* ray = t.ray[from][dir];
                for (unsigned i = 0, n = t.ray_len[from][dir]; i < n && ray[i] != blocker; ++i)
                    if (offer<CapturesOnly>(c, from, ray[i], mover, sink)) return true;
            }
            if (blocker != NO_SQUARE && !c.own.test(blocker) && offer<CapturesOnly>(c, from, blocker, mover, sink))
                return true;
        }
    }
    for (Bitboard set = b.pieces[us][Cannon]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Cannon);
        for (int dir = 0; dir < 4; ++dir) {
            Bitboard on_line = c.occ & t.line[from][dir];
            // The first piece in the line ends the quiet moves and serves as the screen. Only the
            // second piece can be captured, so the screen is cleared from the line and the nearest
            // one is looked up again.
            const unsigned screen = on_line.any() ? nearest_on_line(on_line, dir) : NO_SQUARE;
            if constexpr (!CapturesOnly) {
                const uint8_t* ray = t.ray[from][dir];
                for (unsigned i = 0, n = t.ray_len[from][dir]; i < n && ray[i] != screen; ++i)
                    if (offer<CapturesOnly>(c, from, ray[i], mover, sink)) return true;
            }
            if (screen == NO_SQUARE) continue;
            on_line.clear(screen);
            if (on_line.none()) continue;
            const unsigned target = nearest_on_line(on_line, dir);
            if (!c.own.test(target) && offer<CapturesOnly>(c, from, target, mover, sink)) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Soldier]; set.any();) {
        const unsigned from = set.pop_lowest();
        const uint8_t mover = piece_code(us, Soldier);
        const unsigned row = square_row(from), file = square_file(from);
        // The row test keeps the forward step on the board, as a soldier on the last row has none
        // left.
        if (us == RED ? row > 0 : row < 9) {
            const unsigned to = us == RED ? from - 9 : from + 9;
            if (!c.own.test(to) && offer<CapturesOnly>(c, from, to, mover, sink)) return true;
        }
        // Squares below 45 are rows 0 to 4, the far half for Red. A red soldier on 40 (row 4, file
        // 4) can go to 31, 39 or 41, while one on 49 can only go to 40. The file tests stop a
        // sideways step from wrapping onto a neighbouring row.
        const bool crossed = us == RED ? from < 45 : from >= 45;
        if (crossed) {
            if (file > 0 && !c.own.test(from - 1) && offer<CapturesOnly>(c, from, from - 1, mover, sink)) return true;
            if (file < 8 && !c.own.test(from + 1) && offer<CapturesOnly>(c, from, from + 1, mover, sink)) return true;
        }
    }
    return false;
}

// Returning false keeps the enumeration going, so the list receives every legal move.
struct ListSink {
    MoveList& out;
    bool operator()(Move m) {
        out.push(m);
        return false;
    }
};

// Counts the occupied squares strictly between a and b, which must be different squares on one row
// or file. For other pairs the walk would not meet b and would count to the edge, so callers check
// the alignment first.
unsigned between_count(Bitboard occ, unsigned a, unsigned b) {
    const EngineTables& t = engine_tables();
    int dir;
    if (square_row(a) == square_row(b))
        dir = square_file(b) > square_file(a) ? DIR_EAST : DIR_WEST;
    else
        dir = square_row(b) > square_row(a) ? DIR_SOUTH : DIR_NORTH;
    unsigned count = 0;
    for (unsigned i = 0; i < t.ray_len[a][dir]; ++i) {
        const unsigned s = t.ray[a][dir][i];
        if (s == b) break;
        if (occ.test(s)) ++count;
    }
    return count;
}

}  // namespace

bool MoveList::contains(Move m) const { return std::find(begin(), end(), m) != end(); }

// Returns the squares that matter to the safety of the general on g. While it is not in check, a
// move by another piece whose two squares both lie outside this mask cannot expose it.
Bitboard king_danger_mask(const BoardCore& b, unsigned side, unsigned g) {
    const EngineTables& t = engine_tables();
    Bitboard mask;
    const uint8_t rook = piece_code(side ^ 1, Rook), cannon = piece_code(side ^ 1, Cannon);
    const uint8_t general = piece_code(side ^ 1, General);
    const Bitboard sliders = b.pieces[side ^ 1][Rook] | b.pieces[side ^ 1][Cannon];
    const Bitboard file_sliders = sliders | b.pieces[side ^ 1][General];
    for (int dir = 0; dir < 4; ++dir) {
        // A direction without an enemy rook or cannon, or the enemy general on the file, holds no
        // danger and is passed over.
        if ((t.line[g][dir] & (dir >= DIR_SOUTH ? file_sliders : sliders)).none()) continue;
        // One move changes the number of pieces between the general and a line
        // piece by at most one: a rook (or the general, along the file) behind a
        // single piece, a cannon with none or two in between are the dangers.
        // The first three pieces along the line, nearest first.
        Bitboard on_line = b.occupancy() & t.line[g][dir];
        unsigned near[3];
        unsigned found = 0;
        for (; found < 3 && on_line.any(); ++found) {
            near[found] = nearest_on_line(on_line, dir);
            on_line.clear(near[found]);
        }
        for (unsigned k = 0; k < found; ++k) {
            const uint8_t p = b.mailbox[near[k]];
            const bool rook_like = p == rook || (p == general && dir >= DIR_SOUTH);
            // With a cannon in third place both pieces before it are marked, since the loss of
            // either leaves one screen. With a cannon in first place the gap is marked: for a
            // general on 85 and a cannon on 49 these are 76, 67 and 58. They come from the
            // general's line minus the cannon's own square and the line beyond it.
            if ((rook_like && k == 1) || (p == cannon && k == 2)) {
                for (unsigned j = 0; j < k; ++j) mask.set(near[j]);
            } else if (p == cannon && k == 0) {
                // Every square between: a piece stepping in becomes its screen.
                mask |= t.line[g][dir] & ~t.line[near[0]][dir] & ~Bitboard::of(near[0]);
            }
        }
    }
    const uint8_t horse = piece_code(side ^ 1, Horse);
    // A piece standing on the leg square blocks the horse, so that square is marked and any move
    // from it gets the closer test.
    for (const StepPair& h : t.horse_attackers[g])
        if (h.to != NO_SQUARE && b.mailbox[h.to] == horse) mask.set(h.via);
    return mask;
}

void generate_legal_moves(const EngineBoard& board, bool captures_only, MoveList& out) {
    // The old content is discarded, so one list can be reused from call to call.
    out.size = 0;
    if (captures_only)
        enumerate_legal<true>(board, ListSink{out});
    else
        enumerate_legal<false>(board, ListSink{out});
}

std::vector<Move> generate_legal_moves(const EngineBoard& board, bool captures_only) {
    MoveList list;
    generate_legal_moves(board, captures_only, list);
    std::vector<Move> out;
    out.reserve(std::max(64u, list.size));
    out.assign(list.begin(), list.end());
    return out;
}

namespace {

// Whether the side to move, not in check, has a move that cannot change what attacks its
// general: a piece other than the general, off the general's lines and off the horse legs
// next to it, going to a square off those lines. Such moves lie outside the king danger
// mask, so the full generator takes them too without an attack test; most positions have
// one among the first pieces looked at.
bool has_quiet_safe_move(const EngineBoard& b, unsigned us, unsigned g) {
    const EngineTables& t = engine_tables();
    const Bitboard lines = t.line[g][0] | t.line[g][1] | t.line[g][2] | t.line[g][3] | Bitboard::of(g);
    // Destinations need only avoid the lines, but starting squares must also avoid the general's
    // diagonal neighbours, where a piece may be blocking a horse.
    Bitboard near = lines;
    for (uint8_t d : t.diagonal[g])
        if (d != NO_SQUARE) near.set(d);
    const Bitboard occ = b.occupancy(), own = b.occupied[us];
    // Enemy pieces off the lines stay in this set, so a capture by a soldier, horse, elephant or
    // advisor counts as well as a quiet move.
    const Bitboard open = ~lines & ~own;
    for (Bitboard set = b.pieces[us][Soldier] & ~near; set.any();) {
        const unsigned from = set.pop_lowest();
        if (us == RED ? square_row(from) > 0 : square_row(from) < 9) {
            if (open.test(us == RED ? from - 9 : from + 9)) return true;
        }
        if (us == RED ? from < 45 : from >= 45) {
            if (square_file(from) > 0 && open.test(from - 1)) return true;
            if (square_file(from) < 8 && open.test(from + 1)) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Horse] & ~near; set.any();) {
        const unsigned from = set.pop_lowest();
        for (const StepPair& s : t.horse[from])
            if (s.to != NO_SQUARE && !occ.test(s.via) && open.test(s.to)) return true;
    }
    for (Bitboard set = (b.pieces[us][Rook] | b.pieces[us][Cannon]) & ~near; set.any();) {
        const unsigned from = set.pop_lowest();
        for (int dir = 0; dir < 4; ++dir) {
            const uint8_t* ray = t.ray[from][dir];
            // The scan ends at the first piece, so captures by rooks and cannons are not tried
            // here. That is harmless, because a false result only sends the caller on to the full
            // generator.
            for (unsigned i = 0, n = t.ray_len[from][dir]; i < n && !occ.test(ray[i]); ++i)
                if (open.test(ray[i])) return true;
        }
    }
    for (Bitboard set = b.pieces[us][Elephant] & ~near; set.any();) {
        const unsigned from = set.pop_lowest();
        for (const StepPair& s : t.elephant[from])
            if (s.to != NO_SQUARE && t.own_half[us].test(s.to) && !occ.test(s.via) && open.test(s.to)) return true;
    }
    for (Bitboard set = b.pieces[us][Advisor] & ~near; set.any();) {
        const unsigned from = set.pop_lowest();
        for (uint8_t to : t.diagonal[from])
            if (to != NO_SQUARE && t.palace[us].test(to) && open.test(to)) return true;
    }
    return false;
}

}  // namespace

// The quick test can prove that a move exists but not that there is none. When it fails or the
// side is in check, the full enumeration decides, and its sink stops at the first legal move.
bool has_legal_move(const EngineBoard& board) {
    const unsigned us = board.side_to_move;
    const unsigned g = board.general_square(us);
    if (g == NO_SQUARE || board.general_square(us ^ 1) == NO_SQUARE) return false;
    const bool in_check = !board.check_history.empty() && board.check_history.back() != 0;
    if (!in_check && has_quiet_safe_move(board, us, g)) return true;
    return enumerate_legal<false>(board, [](Move) { return true; });
}

// Tests who owns the mover and the target and whether the general would be exposed, but not the
// way the piece moves. The answer therefore holds for a move that the piece on the from square
// could make by its shape, with legs and screens already in order.
bool legal_move_probe(const EngineBoard& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t mover = b.mailbox[from];
    const unsigned us = b.side_to_move;
    if (mover == NO_PIECE || code_side(mover) != us || b.occupied[us].test(to)) return false;
    const unsigned g = b.general_square(us);
    if (g == NO_SQUARE || b.general_square(us ^ 1) == NO_SQUARE) return false;
    const GenContext c{b,
                       us,
                       us ^ 1,
                       g,
                       b.occupancy(),
                       b.occupied[us],
                       king_danger_mask(b, us, g),
                       !b.check_history.empty() && b.check_history.back() != 0};
    auto accept = [](Move) { return true; };
    return offer<false>(c, from, to, mover, accept);
}

// Tells whether the move attacks the other side's general, without making it. The piece's new
// square is tried first for a direct check, then attacks opened by the move are sought. The side
// is taken from the moving piece, not from the side to move.
bool move_gives_check(const BoardCore& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const EngineTables& t = engine_tables();
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t mover = b.mailbox[from];
    if (mover == NO_PIECE) return false;
    const unsigned us = code_side(mover), them = us ^ 1;
    const unsigned eg = b.general_square(them);
    if (eg == NO_SQUARE) return false;
    Bitboard occ = b.occupancy();
    // From here on the occupancy is that after the move, so a piece that leaves a line no longer
    // counts as a blocker or screen on it.
    occ.clear(from);
    occ.set(to);
    const bool same_row = square_row(to) == square_row(eg), same_file = square_file(to) == square_file(eg);
    switch (code_kind(mover)) {
        case Horse:
            for (const StepPair& s : t.horse[to])
                if (s.to == eg && !occ.test(s.via)) return true;
            break;
        case Soldier: {
            // A soldier attacks forward only, so for Red it must stand one row below the general:
            // a general on 13 is attacked from 22. The sideways attack also needs the soldier to
            // have crossed the river.
            const bool behind = same_file && (us == RED ? to == eg + 9 : to + 9 == eg);
            const bool beside = same_row && (us == RED ? to < 45 : to >= 45) &&
                                (square_file(to) + 1 == square_file(eg) || square_file(eg) + 1 == square_file(to));
            if (behind || beside) return true;
            break;
        }
        case Rook:
            // The to != eg condition keeps between_count from being called with equal squares,
            // where the walk would never meet its end.
            if ((same_row || same_file) && to != eg && between_count(occ, eg, to) == 0) return true;
            break;
        case Cannon:
            // A cannon gives check over exactly one piece, counted after the move. With none or
            // two between, it attacks nothing there, though the move may still open another attack
            // below.
            if ((same_row || same_file) && to != eg && between_count(occ, eg, to) == 1) return true;
            break;
        case General:
            if (same_file && to != eg && between_count(occ, eg, to) == 0) return true;
            break;
        default: break;
    }
    // Discovered check: the mover's own bit at `from` is outside `occ`, so
    // only other pieces count. Only a line through `from` or `to`, or a horse
    // leg (diagonal to the general) left at `from`, can open one.
    const bool from_diagonal = square_row(from) + 1 == square_row(eg) || square_row(eg) + 1 == square_row(from);
    const bool leg = from_diagonal &&
                     (square_file(from) + 1 == square_file(eg) || square_file(eg) + 1 == square_file(from));
    const bool lines = square_row(from) == square_row(eg) || square_file(from) == square_file(eg) || same_row ||
                       same_file;
    // When neither square touches the general's lines and no leg was vacated, no attack can have
    // opened, and the full attack test is saved.
    if (!leg && !lines) return false;
    return attacked_by(b.pieces, eg, us, occ, true);
}

// Gives a fixed bonus or penalty from the piece and its two squares alone, without looking at
// other pieces or at legality. It is meaningful only for a move the piece can make.
int opening_move_bonus(const BoardCore& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t mover = b.mailbox[from];
    if (mover == NO_PIECE) return 0;
    const bool red = code_side(mover) == RED;
    // Ranks are counted from the mover's own back row, so one set of numbers serves both colours:
    // row 9 for Red and row 0 for Black both become rank 0. Files are not mirrored, but the scores
    // are symmetric about file 4.
    const int rf = red ? 9 - static_cast<int>(square_row(from)) : static_cast<int>(square_row(from));
    const int rt = red ? 9 - static_cast<int>(square_row(to)) : static_cast<int>(square_row(to));
    const int ff = static_cast<int>(square_file(from)), tf = static_cast<int>(square_file(to));
    switch (code_kind(mover)) {
        case General: return -35;
        case Advisor: return rf == 0 && rt == 1 && tf == 4 ? 10 : -6;
        case Elephant:
            // From the back rank an elephant reaches rank 2 on file 0, 4 or 8, so the choice is
            // between the centre at 14 and an edge at -10.
            if (rf == 0 && rt == 2) return tf == 4 ? 14 : -10;
            return 0;
        case Horse: {
            if (rf != 0 || (ff != 1 && ff != 7)) return 4;
            if (rt == 1) {
                constexpr int by_file[9] = {-18, 0, 0, 8, 0, 8, 0, 0, -18};
                return by_file[tf];
            }
            // The usual first step, from file 1 to file 2 on rank 2, scores 18, while going to
            // file 0 on that rank falls through to -18.
            if (rt == 2 && (tf == 2 || tf == 6)) return 18;
            return tf >= 1 && tf <= 7 ? 0 : -18;
        }
        case Rook:
            // Past this line the rook is on file 0 or 8 of its back rank, so the tests below deal
            // only with its first move out of the corner.
            if (rf != 0 || (ff >= 1 && ff <= 7)) return 6;
            if (tf == ff && rt == 1) return 14;
            if (rt == 0) return tf == 1 || tf == 3 || tf == 5 || tf == 7 ? 15 : -6;
            return rt == 2 || rt == 4 ? 10 : -6;
        case Cannon:
            if (rf != 2) return 0;
            // A sideways move along rank 2 is scored by the file it reaches. From file 1 to file 4
            // gives 18, and to file 2 gives 6.
            if (rt == 2) {
                constexpr int by_file[9] = {-14, -14, 6, 12, 18, 12, 6, -14, -14};
                return by_file[tf];
            }
            if (rt == 4 || rt == 6) return 8;
            if (rt == 1 || rt == 3) return -12;
            return 0;
        case Soldier:
            // This is a soldier's first step, which keeps its file, so indexing by the starting
            // file is enough. Files 2 and 6 score 15, the centre -6 and the others -10.
            if (rf == 3 && rt == 4) {
                constexpr int by_file[9] = {-10, -10, 15, -10, -6, -10, 15, -10, -10};
                return by_file[ff];
            }
            return 2;
        default: return 0;
    }
}

// Insertion sort, highest score first. The comparison is strict, so moves with equal scores keep
// their order: scores 5, 9, 5 become 9, 5, 5 with the two fives as they were. The cost grows with
// the square of the length when the input is badly ordered, which suits short move lists.
void sort_scored_moves(std::pair<int32_t, Move>* first, std::pair<int32_t, Move>* last) {
    // An empty range must not be advanced past its end, and an empty vector may supply null
    // pointers, hence the test before adding one.
    for (auto* i = first + (first != last ? 1 : 0); i < last; ++i) {
        const auto item = *i;
        auto* j = i;
        while (j > first && (j - 1)->first < item.first) {
            *j = *(j - 1);
            --j;
        }
        *j = item;
    }
}

void sort_scored_moves(std::vector<std::pair<int32_t, Move>>& list) {
    sort_scored_moves(list.data(), list.data() + list.size());
}

// Counts the move sequences of the given length. Depth 1 counts the legal moves without making
// them, which saves a make and unmake for each leaf. A position without legal moves adds 0 at any
// depth above 0.
uint64_t perft(EngineBoard& board, unsigned depth) {
    if (depth == 0) return 1;
    if (depth == 1) {
        uint64_t count = 0;
        enumerate_legal<false>(board, [&count](Move) {
            ++count;
            return false;
        });
        return count;
    }
    MoveList list;
    // The moves are gathered before any is made, because the enumerator reads the board as it goes
    // and would be misled by a change. Each make is paired with an unmake, so the board is back in
    // its starting position for the next move.
    generate_legal_moves(board, false, list);
    uint64_t total = 0;
    for (Move m : list) {
        engine_make_move(board, m);
        total += perft(board, depth - 1);
        engine_unmake_move(board);
    }
    return total;
}

}  // namespace absearch
