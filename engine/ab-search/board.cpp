/*
 * Keeps a 90-square xiangqi position up to date while moves are made and taken back, and answers
 * which squares a side attacks. A position is held twice, as a mailbox and as piece sets, along
 * with hash keys; the functions that change it must keep all of them in step. Making a move pushes
 * an undo record, a key and a check flag, so moves must be taken back in reverse order with the
 * matching unmake. The attack tests look outward from the target square through step and line
 * tables built at compile time.
 */
#include "ab-search/board.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace absearch {

namespace {

constexpr bool on_board(int row, int file) { return row >= 0 && row < 10 && file >= 0 && file < 9; }
// Squares run row by row from Black's back rank: row 0, file 4 is 4 and row 9, file 4 is 85. Red
// therefore advances towards smaller numbers.
constexpr uint8_t sq_at(int row, int file) { return static_cast<uint8_t>(row * 9 + file); }

constexpr EngineTables build_tables() {
    EngineTables t{};
    // Filled explicitly: absent steps must read NO_SQUARE.
    for (int sq = 0; sq < 90; ++sq) {
        for (auto& s : t.horse[sq]) s = {NO_SQUARE, NO_SQUARE};
        for (auto& s : t.horse_attackers[sq]) s = {NO_SQUARE, NO_SQUARE};
        for (auto& s : t.elephant[sq]) s = {NO_SQUARE, NO_SQUARE};
    }
    for (int sq = 0; sq < 90; ++sq) {
        const int r = sq / 9, f = sq % 9;
        if (f >= 3 && f <= 5 && r >= 7) t.palace[RED].set(sq);
        if (f >= 3 && f <= 5 && r <= 2) t.palace[BLACK].set(sq);
        if (r >= 5)
            t.own_half[RED].set(sq);
        else
            t.own_half[BLACK].set(sq);

        // Each entry is the step in rows and files, then the leg square that blocks it. From 82
        // (row 9, file 1) the step {-2, 1} reaches 65 through 73. The leg lies between the two
        // rows or files, so it is on the board whenever the target is.
        constexpr int horse[8][4] = {{2, 1, 1, 0}, {2, -1, 1, 0}, {-2, 1, -1, 0}, {-2, -1, -1, 0},
                                     {1, 2, 0, 1}, {-1, 2, 0, 1}, {1, -2, 0, -1}, {-1, -2, 0, -1}};
        for (int i = 0; i < 8; ++i) {
            const int tr = r + horse[i][0], tf = f + horse[i][1];
            if (on_board(tr, tf)) t.horse[sq][i] = {sq_at(tr, tf), sq_at(r + horse[i][2], f + horse[i][3])};
        }
        // The blocking square is the midpoint: from 83 (row 9, file 2) the step {-2, 2} reaches 67
        // through 75. The table ignores the river; the attack tests check own_half instead.
        constexpr int eleph[4][2] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};
        for (int i = 0; i < 4; ++i) {
            const int tr = r + eleph[i][0], tf = f + eleph[i][1];
            if (on_board(tr, tf)) t.elephant[sq][i] = {sq_at(tr, tf), sq_at(r + eleph[i][0] / 2, f + eleph[i][1] / 2)};
        }
        // The order matters: the two directions along a row come first and the two along a file
        // last, since the attack tests use dir >= DIR_SOUTH to mean along a file.
        constexpr int ortho[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
        constexpr int diag[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        for (int i = 0; i < 4; ++i) {
            const int orr = r + ortho[i][0], of = f + ortho[i][1];
            t.orthogonal[sq][i] = on_board(orr, of) ? sq_at(orr, of) : NO_SQUARE;
            const int dr = r + diag[i][0], df = f + diag[i][1];
            t.diagonal[sq][i] = on_board(dr, df) ? sq_at(dr, df) : NO_SQUARE;
            uint8_t n = 0;
            // Walks to the edge of the board. The ray keeps the squares from near to far, and line
            // holds the same squares as a set.
            for (int k = 1;; ++k) {
                const int rr = r + ortho[i][0] * k, ff = f + ortho[i][1] * k;
                if (!on_board(rr, ff)) break;
                t.ray[sq][i][n++] = sq_at(rr, ff);
                t.line[sq][i].set(sq_at(rr, ff));
            }
            t.ray_len[sq][i] = n;
        }
    }
    // A second pass, because it needs the finished horse table. It stores the leg of the horse
    // that attacks sq, which is not the leg of a horse leaving sq: from 82 to 65 the leg is 73,
    // but from 65 to 82 it is 74.
    for (int sq = 0; sq < 90; ++sq) {
        for (int i = 0; i < 8; ++i) {
            const uint8_t h = t.horse[sq][i].to;
            if (h == NO_SQUARE) continue;
            for (int j = 0; j < 8; ++j)
                if (t.horse[h][j].to == sq) {
                    t.horse_attackers[sq][i] = {h, t.horse[h][j].via};
                    t.horse_sources[sq].set(h);
                }
        }
    }
    return t;
}

constexpr EngineTables TABLES = build_tables();

constexpr std::array<uint8_t, 90> start_mailbox() {
    std::array<uint8_t, 90> m{};
    for (auto& c : m) c = NO_PIECE;
    constexpr std::string_view board = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";
    // The position of a letter in this string is used as the piece kind, so the order must match
    // the numbering of the kinds.
    constexpr std::string_view letters = "kabnrcp";
    int row = 0, file = 0;
    for (char ch : board) {
        if (ch == '/') {
            ++row;
            file = 0;
            continue;
        }
        // A digit skips that many empty files: in "1c5c1" on row 2 the cannons land on files 1 and
        // 7, squares 19 and 25.
        if (ch >= '0' && ch <= '9') {
            file += ch - '0';
            continue;
        }
        const bool red = ch >= 'A' && ch <= 'Z';
        const char lower = red ? static_cast<char>(ch - 'A' + 'a') : ch;
        m[row * 9 + file] = piece_code(red ? RED : BLACK, static_cast<unsigned>(letters.find(lower)));
        ++file;
    }
    return m;
}

constexpr std::array<uint8_t, 90> START_MAILBOX = start_mailbox();

// Stays at the maximum instead of wrapping to 0, which would look like a fresh counter.
constexpr uint32_t saturating_inc(uint32_t v) { return v == UINT32_MAX ? v : v + 1; }

// XORs a piece in or out of bitboards and keys; the mailbox is the caller's.
inline void toggle_piece(BoardCore& b, unsigned sq, uint8_t code) {
    // Everything here is an XOR, so a second call with the same arguments undoes the first. That
    // is why making and unmaking a move can share it.
    const unsigned side = code_side(code), kind = code_kind(code);
    b.pieces[side][kind].toggle(sq);
    b.occupied[side].toggle(sq);
    const uint64_t z = ZOBRIST[code][sq];
    b.key ^= z;
    // Each piece is in the full key and in exactly one of pawn_key or its side's key; horses and
    // cannons are in minor_key as well.
    if (kind == Soldier) {
        b.pawn_key ^= z;
    } else {
        b.side_keys[side] ^= z;
        if (kind == Horse || kind == Cannon) b.minor_key ^= z;
    }
}

// Reads the mailbox as if the move had been made, without changing it. The target is tested first,
// so a captured piece is hidden behind the mover.
inline uint8_t piece_after(const BoardCore& b, unsigned s, unsigned from, unsigned to, uint8_t mover) {
    if (s == to) return mover;
    if (s == from) return NO_PIECE;
    return b.mailbox[s];
}

inline bool enemy_half_of(unsigned side, unsigned sq) {
    // Red's enemy half is rows 0-4, Black's rows 5-9.
    return side == RED ? sq < 45 : sq >= 45;
}

}  // namespace

const EngineTables& engine_tables() { return TABLES; }

// Does not return, so the checks that call it need no error path of their own.
void engine_fatal(const char* message) {
    std::fprintf(stderr, "[engine] fatal: %s\n", message);
    std::fflush(stderr);
    std::abort();
}

EngineBoard EngineBoard::empty() {
    EngineBoard b;
    b.undo_stack.reserve(256);
    b.key_history.reserve(512);
    b.check_history.reserve(512);
    return b;
}

// A piece already on the square is removed first; otherwise its bits and hash value would remain
// after the mailbox entry is overwritten. Side to move and histories are not touched.
void place_piece(BoardCore& board, unsigned sq, uint8_t code) {
    if (sq >= 90 || code >= 14) engine_fatal("square or piece out of range");
    if (board.mailbox[sq] != NO_PIECE) remove_piece(board, sq);
    toggle_piece(board, sq, code);
    board.mailbox[sq] = code;
}

void remove_piece(BoardCore& board, unsigned sq) {
    if (sq >= 90) engine_fatal("square out of range");
    const uint8_t code = board.mailbox[sq];
    if (code == NO_PIECE) return;
    toggle_piece(board, sq, code);
    board.mailbox[sq] = NO_PIECE;
}

// Checks only that the move is in range and starts from a piece; whether it is legal is up to the
// caller.
void engine_make_move(EngineBoard& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t mover = b.mailbox[from];
    if (mover == NO_PIECE || from == to) engine_fatal("move out of range");
    const uint8_t captured = b.mailbox[to];
    // Saved before anything changes. The mover, the side and the keys are not recorded, because
    // unmaking can work them out from the board.
    b.undo_stack.push_back({b.null_barrier, b.halfmove_clock, b.fullmove_number, move, captured});

    toggle_piece(b, from, mover);
    b.mailbox[from] = NO_PIECE;
    if (captured != NO_PIECE) {
        toggle_piece(b, to, captured);
        b.halfmove_clock = 0;
    } else {
        // Captures and soldier moves restart the clock; other moves count one up.
        b.halfmove_clock = code_kind(mover) == Soldier ? 0 : saturating_inc(b.halfmove_clock);
    }
    toggle_piece(b, to, mover);
    b.mailbox[to] = mover;

    if (b.side_to_move == BLACK) b.fullmove_number = saturating_inc(b.fullmove_number);
    const unsigned moved = b.side_to_move;
    b.side_to_move ^= 1;
    b.key ^= ZOBRIST_SIDE;
    b.key_history.push_back(b.key);
    // A captured general leaves nothing to test: the flag is false then.
    const unsigned g = b.general_square(b.side_to_move);
    // True when the side now to move is in check from the move just made. One flag is pushed for
    // each key, so the two histories grow together.
    b.check_history.push_back(g != NO_SQUARE && is_square_attacked(b, g, moved));
}

void engine_unmake_move(EngineBoard& b) {
    if (b.undo_stack.empty()) engine_fatal("unmake without make");
    const UndoRecord u = b.undo_stack.back();
    // A null move has no squares to restore and must be taken back with engine_unmake_null.
    if (u.move == NULL_MOVE) engine_fatal("unmake of a null move");
    b.undo_stack.pop_back();
    if (!b.key_history.empty()) b.key_history.pop_back();
    if (!b.check_history.empty()) b.check_history.pop_back();
    b.side_to_move ^= 1;
    b.key ^= ZOBRIST_SIDE;

    const unsigned from = move_from(u.move), to = move_to(u.move);
    // The record holds no mover, so it is read from the target square, before that square gets the
    // captured piece back.
    const uint8_t mover = b.mailbox[to];
    toggle_piece(b, to, mover);
    toggle_piece(b, from, mover);
    b.mailbox[from] = mover;
    b.mailbox[to] = u.captured;
    if (u.captured != NO_PIECE) toggle_piece(b, to, u.captured);
    b.halfmove_clock = u.halfmove_clock;
    b.fullmove_number = u.fullmove_number;
    b.null_barrier = u.null_barrier;
}

void engine_make_null(EngineBoard& b) {
    b.undo_stack.push_back({b.null_barrier, b.halfmove_clock, b.fullmove_number, NULL_MOVE, NO_PIECE});
    // The index the next key will get: with 5 keys in the history the barrier becomes 5, and the
    // key pushed below is the first one at or past it. The old barrier is in the undo record.
    b.null_barrier = static_cast<uint32_t>(b.key_history.size());
    b.side_to_move ^= 1;
    b.key ^= ZOBRIST_SIDE;
    b.key_history.push_back(b.key);
    // Pushed without an attack test, just to keep the flags level with the keys.
    b.check_history.push_back(0);
}

void engine_unmake_null(EngineBoard& b) {
    if (b.undo_stack.empty()) engine_fatal("unmake null without make");
    const UndoRecord u = b.undo_stack.back();
    if (u.move != NULL_MOVE) engine_fatal("unmake null of a real move");
    b.undo_stack.pop_back();
    b.null_barrier = u.null_barrier;
    if (!b.key_history.empty()) b.key_history.pop_back();
    if (!b.check_history.empty()) b.check_history.pop_back();
    b.side_to_move ^= 1;
    b.key ^= ZOBRIST_SIDE;
}

// Moves the pieces and keeps the keys right but saves no undo record, clocks or histories. A
// caller who needs the old position must keep a copy.
void apply_move_light(BoardCore& b, Move move) {
    if (move >= MOVE_LIMIT) engine_fatal("move out of range");
    const unsigned from = move_from(move), to = move_to(move);
    const uint8_t mover = b.mailbox[from];
    if (mover == NO_PIECE || from == to) engine_fatal("move out of range");
    const uint8_t captured = b.mailbox[to];
    toggle_piece(b, from, mover);
    b.mailbox[from] = NO_PIECE;
    if (captured != NO_PIECE) toggle_piece(b, to, captured);
    toggle_piece(b, to, mover);
    b.mailbox[to] = mover;
    b.side_to_move ^= 1;
    b.key ^= ZOBRIST_SIDE;
}

// Tests a square as it would stand after a move, without making it. occ must already be the
// occupancy after the move, with from empty and to filled; the piece sets and mailbox are still
// those before it. Elephants, advisors and sideways general steps are left out, as they cannot
// reach the enemy general.
bool attacked_after_move(const BoardCore& b, unsigned square, unsigned attacker, Bitboard occ, unsigned from,
                         unsigned to, uint8_t mover_code) {
    const EngineTables& t = TABLES;
    const uint8_t rook = piece_code(attacker, Rook), cannon = piece_code(attacker, Cannon);
    const uint8_t general = piece_code(attacker, General);
    // Lines without a rook, cannon or general of the attacker need no walk; a mover of
    // the attacker's own counts where it lands.
    Bitboard sliders = b.pieces[attacker][Rook] | b.pieces[attacker][Cannon];
    Bitboard file_sliders = sliders | b.pieces[attacker][General];
    if (mover_code != NO_PIECE && code_side(mover_code) == attacker) {
        sliders.set(to);
        file_sliders.set(to);
    }
    for (int dir = 0; dir < 4; ++dir) {
        // A quick way out only. The sets may still contain the mover's old square or a piece just
        // captured, which costs a needless walk but no wrong answer, since piece_after decides
        // below.
        if ((t.line[square][dir] & (dir >= DIR_SOUTH ? file_sliders : sliders)).none()) continue;
        Bitboard on_line = occ & t.line[square][dir];
        if (on_line.none()) continue;
        const unsigned near = nearest_on_line(on_line, dir);
        const uint8_t first = piece_after(b, near, from, to, mover_code);
        if (first == rook || (first == general && dir >= DIR_SOUTH)) return true;
        on_line.clear(near);
        // A cannon needs exactly one piece in between, so only the second piece on the line
        // counts. For square 4 with pieces on 31 and 67, a Red cannon on 67 attacks over 31; if 31
        // is vacated, the cannon becomes the first piece and attacks nothing.
        if (on_line.any() && piece_after(b, nearest_on_line(on_line, dir), from, to, mover_code) == cannon) return true;
    }
    const uint8_t horse = piece_code(attacker, Horse);
    Bitboard horses = b.pieces[attacker][Horse];
    if (mover_code == horse) horses.set(to);
    if ((horses & t.horse_sources[square]).any()) {
        for (const StepPair& h : t.horse_attackers[square]) {
            if (h.to == NO_SQUARE) continue;
            if (piece_after(b, h.to, from, to, mover_code) == horse && !occ.test(h.via)) return true;
        }
    }
    const uint8_t soldier = piece_code(attacker, Soldier);
    const unsigned row = square_row(square), file = square_file(square);
    if (attacker == RED ? row < 9 : row > 0) {
        // The soldier stands one row back from the square it attacks: Red moves up the board, so
        // one attacking 40 is on 49. The row test keeps this index on the board.
        const unsigned behind = attacker == RED ? square + 9 : square - 9;
        if (piece_after(b, behind, from, to, mover_code) == soldier) return true;
    }
    // Sideways attacks exist only past the river. A soldier beside the square is on the same row,
    // so testing the square is enough.
    if (enemy_half_of(attacker, square)) {
        if (file > 0 && piece_after(b, square - 1, from, to, mover_code) == soldier) return true;
        if (file < 8 && piece_after(b, square + 1, from, to, mover_code) == soldier) return true;
    }
    return false;
}

namespace {

// The tests attacked_by and is_square_attacked share, on piece sets already within occ:
// a soldier or horse step onto square, and a rook, cannon or (along files) general line.
inline bool step_attacks(Bitboard soldiers, Bitboard horses, unsigned square, unsigned side, Bitboard occ) {
    const EngineTables& t = TABLES;
    if (soldiers.any()) {
        const unsigned row = square_row(square), file = square_file(square);
        if ((side == RED ? row < 9 : row > 0) && soldiers.test(side == RED ? square + 9 : square - 9)) return true;
        if (enemy_half_of(side, square) &&
            ((file > 0 && soldiers.test(square - 1)) || (file < 8 && soldiers.test(square + 1))))
            return true;
    }
    // One set test spares the loop over eight steps when no horse is at the right distance.
    if ((horses & t.horse_sources[square]).any())
        for (const StepPair& h : t.horse_attackers[square])
            if (h.to != NO_SQUARE && horses.test(h.to) && !occ.test(h.via)) return true;
    return false;
}

inline bool line_attacks(Bitboard rooks, Bitboard cannons, Bitboard general, unsigned square, Bitboard occ) {
    const EngineTables& t = TABLES;
    for (int dir = 0; dir < 4; ++dir) {
        // The general is added only for directions along a file, where two generals may not face
        // each other on an open line.
        if ((t.line[square][dir] & (rooks | cannons | (dir >= DIR_SOUTH ? general : Bitboard{}))).none()) continue;
        // A line that passed the test holds a piece of occ, so on_line is not empty.
        Bitboard on_line = occ & t.line[square][dir];
        const unsigned near = nearest_on_line(on_line, dir);
        if (rooks.test(near) || (dir >= DIR_SOUTH && general.test(near))) return true;
        on_line.clear(near);
        if (on_line.any() && cannons.test(nearest_on_line(on_line, dir))) return true;
    }
    return false;
}

}  // namespace

bool is_square_attacked(const BoardCore& b, unsigned square, unsigned attacker) {
    if (square >= 90) engine_fatal("square out of range");
    // attacked_after_move without a move, read from the piece sets: every move made asks
    // it for the check flag.
    const Bitboard occ = b.occupancy();
    const Bitboard(&p)[7] = b.pieces[attacker];
    return step_attacks(p[Soldier], p[Horse], square, attacker, occ) ||
           line_attacks(p[Rook], p[Cannon], p[General], square, occ);
}

// A side without a general is never in check.
bool side_in_check(const BoardCore& b, unsigned side) {
    const unsigned g = b.general_square(side);
    return g != NO_SQUARE && is_square_attacked(b, g, side ^ 1);
}

// Collects the attackers of a square. Each piece set is cut down to occ, so a caller can take a
// piece off by clearing its bit: it then neither attacks nor blocks, and whatever stood behind it
// comes into view.
Bitboard attackers_to(const Bitboard (&pieces)[2][7], unsigned square, unsigned side, Bitboard occ,
                      bool include_general) {
    const EngineTables& t = TABLES;
    Bitboard result;
    const Bitboard rooks = pieces[side][Rook] & occ, cannons = pieces[side][Cannon] & occ;
    // The flag governs only the general's attack along an open file; its single steps inside the
    // palace are counted below in either case.
    const Bitboard general = include_general ? pieces[side][General] & occ : Bitboard{};
    for (int dir = 0; dir < 4; ++dir) {
        Bitboard on_line = occ & t.line[square][dir];
        if (on_line.none()) continue;
        const unsigned near = nearest_on_line(on_line, dir);
        if (rooks.test(near) || (dir >= DIR_SOUTH && general.test(near))) result.set(near);
        on_line.clear(near);
        if (on_line.none()) continue;
        const unsigned second = nearest_on_line(on_line, dir);
        if (cannons.test(second)) result.set(second);
    }
    const Bitboard horses = pieces[side][Horse] & occ;
    for (const StepPair& h : t.horse_attackers[square])
        if (h.to != NO_SQUARE && horses.test(h.to) && !occ.test(h.via)) result.set(h.to);
    // Elephants do not cross the river, so they attack only squares of their own half. The
    // midpoint is the same both ways, so the table of steps from the square also finds the
    // elephants that reach it.
    if (t.own_half[side].test(square)) {
        const Bitboard elephants = pieces[side][Elephant] & occ;
        for (const StepPair& e : t.elephant[square])
            if (e.to != NO_SQUARE && elephants.test(e.to) && !occ.test(e.via)) result.set(e.to);
    }
    // Advisors and generals stay in the palace, so a square outside it needs no test for them.
    if (t.palace[side].test(square)) {
        const Bitboard advisors = pieces[side][Advisor] & occ;
        const Bitboard generals = pieces[side][General] & occ;
        for (int i = 0; i < 4; ++i) {
            const uint8_t d = t.diagonal[square][i], o = t.orthogonal[square][i];
            if (d != NO_SQUARE && advisors.test(d)) result.set(d);
            if (o != NO_SQUARE && generals.test(o)) result.set(o);
        }
    }
    const Bitboard soldiers = pieces[side][Soldier] & occ;
    const unsigned row = square_row(square), file = square_file(square);
    if (side == RED ? row < 9 : row > 0) {
        const unsigned behind = side == RED ? square + 9 : square - 9;
        if (soldiers.test(behind)) result.set(behind);
    }
    if (enemy_half_of(side, square)) {
        if (file > 0 && soldiers.test(square - 1)) result.set(square - 1);
        if (file < 8 && soldiers.test(square + 1)) result.set(square + 1);
    }
    return result;
}

// Gives the same answer as asking whether attackers_to found any piece, but stops at the first. A
// new attack rule has to go into both.
bool attacked_by(const Bitboard (&pieces)[2][7], unsigned square, unsigned side, Bitboard occ, bool include_general) {
    const EngineTables& t = TABLES;
    // The steps first: they need no walk along a line.
    if (step_attacks(pieces[side][Soldier] & occ, pieces[side][Horse] & occ, square, side, occ)) return true;
    if (t.own_half[side].test(square)) {
        const Bitboard elephants = pieces[side][Elephant] & occ;
        for (const StepPair& e : t.elephant[square])
            if (e.to != NO_SQUARE && elephants.test(e.to) && !occ.test(e.via)) return true;
    }
    const Bitboard generals = pieces[side][General] & occ;
    if (t.palace[side].test(square)) {
        const Bitboard advisors = pieces[side][Advisor] & occ;
        for (int i = 0; i < 4; ++i) {
            const uint8_t d = t.diagonal[square][i], o = t.orthogonal[square][i];
            if (d != NO_SQUARE && advisors.test(d)) return true;
            if (o != NO_SQUARE && generals.test(o)) return true;
        }
    }
    return line_attacks(pieces[side][Rook] & occ, pieces[side][Cannon] & occ, include_general ? generals : Bitboard{},
                        square, occ);
}

// Soldiers do not count here, so a side with soldiers alone gets false.
bool has_attacking_pieces(const BoardCore& b, unsigned side) {
    return (b.pieces[side][Rook] | b.pieces[side][Horse] | b.pieces[side][Cannon]).any();
}

// Tries the most reliable source first: with more than one key in the history, each key after the
// first is one ply. Otherwise the move number is used, so move 5 with side_to_move 1 gives 4 * 2 +
// 1 = 9.
unsigned game_ply_estimate(const EngineBoard& b) {
    const size_t len = b.key_history.size();
    if (len > 1) return len - 1 > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(len - 1);
    const uint64_t moves = b.fullmove_number > 0 ? b.fullmove_number - 1 : 0;
    const uint64_t plies = moves * 2 + b.side_to_move;
    if (plies != 0) return plies > UINT32_MAX ? UINT32_MAX : static_cast<unsigned>(plies);
    // No counter helps from here on, so the board itself is judged: fewer than 26 of the 32
    // starting pieces counts as ply 20.
    if (b.occupancy().count() < 26) return 20;
    unsigned differing = 0;
    for (unsigned sq = 0; sq < 90; ++sq)
        if (b.mailbox[sq] != START_MAILBOX[sq]) ++differing;
    // A first move changes two squares, the one left and the one reached, so two differing squares
    // count as one ply and the starting position gives 0.
    return differing / 2;
}

}  // namespace absearch
