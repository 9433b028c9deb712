/*
 * Generates Xiangqi moves from a piece list and drops those that leave the mover's General open to
 * capture. A query builds an Occupancy over the list, pseudo_into picks the generator for the
 * piece's kind, and the squares collect in a Destinations buffer. For legality each candidate is
 * played into a LookAhead list, which general_safe tests by generating the enemy's replies. That
 * test uses movement rules alone, never legality, so the two do not call each other in a circle,
 * and a piece that may not legally move still gives check. The functions that apply moves work on
 * the plain list and need no table.
 */
#include "velqa-core/rules.hpp"

#include <array>
#include <cstdlib>
#include <optional>

namespace velqa::core {
namespace {

bool on_board(int file, int rank) { return file >= 0 && file < kFiles && rank >= 0 && rank < kRanks; }

// Ranks count from Black's back rank, so Red's palace is ranks 7 to 9 and Black's is 0 to 2, both
// on files 3 to 5.
bool in_own_palace(Side side, int file, int rank) {
    if (file < 3 || file > 5) return false;
    return side == Side::Red ? (rank >= 7 && rank <= 9) : (rank >= 0 && rank <= 2);
}

// The river runs between ranks 4 and 5.
bool on_own_half(Side side, int rank) {
    return side == Side::Red ? (rank >= 5 && rank <= 9) : (rank >= 0 && rank <= 4);
}

// The first piece of `side` on the square, searched past pieces of the other side.
bool own_piece_on(std::span<const Piece> pieces, Side side, int file, int rank) {
    for (const Piece& p : pieces) {
        if (p.file == file && p.rank == rank && p.side == side) return true;
    }
    return false;
}

// Who stands on each of the board's 90 squares, found once per position rather than by a
// scan of the list at every square a generator looks at. Squares off the board, and lists
// the table cannot answer as the scan does (two pieces on one square, a side out of range,
// too many pieces to index), are answered by scanning the list.
class Occupancy {
public:
    explicit Occupancy(std::span<const Piece> pieces) : pieces_(pieces) {
        // Indexes are stored in one byte and 255 marks an empty square, so a list of 255 or more
        // pieces is scanned instead. The table is left unfilled on this path, which is why the
        // lookups test scan_ before they read it.
        scan_ = pieces.size() >= kNone;
        if (scan_) return;
        any_.fill(kNone);
        for (std::size_t i = 0; i < pieces.size(); ++i) {
            const Piece& p = pieces[i];
            if (p.side != Side::Red && p.side != Side::Black) {
                scan_ = true;
                return;
            }
            // A piece off the board has no slot, but a lookup off the board scans the list and
            // still finds it.
            if (!on_board(p.file, p.rank)) continue;
            // Rank by rank, nine files each: file 4, rank 9 is slot 9 * 9 + 4 = 85, and the last
            // slot is 89.
            std::uint8_t& at = any_[static_cast<std::size_t>(p.rank) * kFiles + p.file];
            // One slot cannot answer for two pieces. With a Red piece listed before a Black one on
            // the same square, own_at for Black must be true, yet the slot would name only the Red
            // piece.
            if (at != kNone) {
                scan_ = true;
                return;
            }
            at = static_cast<std::uint8_t>(i);
        }
    }

    std::span<const Piece> pieces() const { return pieces_; }

    const Piece* at(int file, int rank) const {
        if (scan_ || !on_board(file, rank)) return piece_on(pieces_, file, rank);
        const std::uint8_t i = any_[static_cast<std::size_t>(rank * kFiles + file)];
        return i == kNone ? nullptr : &pieces_[i];
    }

    // With one piece a square, the first of a side there is the one piece, if it is of that side.
    bool own_at(Side side, int file, int rank) const {
        if (scan_ || !on_board(file, rank)) return own_piece_on(pieces_, side, file, rank);
        const std::uint8_t i = any_[static_cast<std::size_t>(rank * kFiles + file)];
        return i != kNone && pieces_[i].side == side;
    }

private:
    static constexpr std::uint8_t kNone = 255;
    // A view, not a copy: the list must outlive this object and stay unchanged, since the table
    // holds positions in it.
    std::span<const Piece> pieces_;
    bool scan_ = false;
    std::array<std::uint8_t, kFiles * kRanks> any_;
};

// One piece's destinations without the heap: a rook or cannon reaches at most 8 + 9 squares,
// even from off the board (it then lies on at most one of the board's lines).
class Destinations {
public:
    void push(int file, int rank) {
        if (count_ < items_.size())
            items_[count_++] = Square{static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(rank)};
    }
    void clear() { count_ = 0; }
    std::span<const Square> squares() const { return {items_.data(), count_}; }
    bool contains(int file, int rank) const {
        for (const Square& d : squares())
            if (d.file == file && d.rank == rank) return true;
        return false;
    }

private:
    std::array<Square, 17> items_{};
    std::size_t count_ = 0;
};

constexpr int kOrthogonal[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

// Steps stay inside the palace, but the facing rule adds the enemy General's own square as a
// capture. Through that capture general_safe sees two Generals facing on an open file, so a move
// that removes the last piece between them is rejected.
void general_destinations(const Occupancy& board, const Piece& g, Destinations& out) {
    for (const auto& d : kOrthogonal) {
        int f = g.file + d[0], r = g.rank + d[1];
        if (in_own_palace(g.side, f, r) && !board.own_at(g.side, f, r)) out.push(f, r);
    }
    // Facing rule: only the first enemy General in list order counts.
    for (const Piece& p : board.pieces()) {
        if (p.kind != PieceKind::General || p.side == g.side) continue;
        if (p.file == g.file) {
            // Only the squares strictly between the Generals count: with ranks 0 and 9, ranks 1 to
            // 8 must be empty. Neighbouring Generals leave nothing to scan and the file is open.
            int lo = p.rank < g.rank ? p.rank : g.rank;
            int hi = p.rank < g.rank ? g.rank : p.rank;
            bool open = true;
            for (int r = lo + 1; r < hi && open; ++r) {
                if (board.at(g.file, r) != nullptr) open = false;
            }
            if (open) out.push(p.file, p.rank);
        }
        // Stops at the first enemy General even when it stands on another file.
        break;
    }
}

void advisor_destinations(const Occupancy& board, const Piece& a, Destinations& out) {
    constexpr int steps[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& d : steps) {
        int f = a.file + d[0], r = a.rank + d[1];
        if (in_own_palace(a.side, f, r) && !board.own_at(a.side, f, r)) out.push(f, r);
    }
}

void elephant_destinations(const Occupancy& board, const Piece& e, Destinations& out) {
    constexpr int steps[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (const auto& d : steps) {
        int f = e.file + d[0], r = e.rank + d[1];
        if (!on_board(f, r) || !on_own_half(e.side, r)) continue;
        // The midpoint of the diagonal must be empty, and a piece of either side blocks it. From
        // (2, 9) to (4, 7) that square is (3, 8).
        if (board.at(e.file + d[0] / 2, e.rank + d[1] / 2) != nullptr) continue;
        if (!board.own_at(e.side, f, r)) out.push(f, r);
    }
}

void horse_destinations(const Occupancy& board, const Piece& h, Destinations& out) {
    // (file delta, rank delta, leg file delta, leg rank delta)
    constexpr int jumps[8][4] = {{1, 2, 0, 1}, {-1, 2, 0, 1}, {1, -2, 0, -1}, {-1, -2, 0, -1},
                                 {2, 1, 1, 0}, {2, -1, 1, 0}, {-2, 1, -1, 0}, {-2, -1, -1, 0}};
    for (const auto& j : jumps) {
        int f = h.file + j[0], r = h.rank + j[1];
        // The square next to the horse in the long direction must be empty. A horse on (1, 9)
        // going to (2, 7) is blocked by any piece on (1, 8).
        if (board.at(h.file + j[2], h.rank + j[3]) != nullptr) continue;
        if (!on_board(f, r) || board.own_at(h.side, f, r)) continue;
        out.push(f, r);
    }
}

void rook_destinations(const Occupancy& board, const Piece& rk, Destinations& out) {
    for (const auto& d : kOrthogonal) {
        for (int f = rk.file + d[0], r = rk.rank + d[1]; on_board(f, r); f += d[0], r += d[1]) {
            const Piece* there = board.at(f, r);
            if (there == nullptr) {
                out.push(f, r);
                continue;
            }
            // The first piece met ends the line: an enemy's square is included as a capture, an
            // own piece's is not.
            if (there->side != rk.side) out.push(f, r);
            break;
        }
    }
}

void cannon_destinations(const Occupancy& board, const Piece& c, Destinations& out) {
    for (const auto& d : kOrthogonal) {
        bool screened = false;
        for (int f = c.file + d[0], r = c.rank + d[1]; on_board(f, r); f += d[0], r += d[1]) {
            const Piece* there = board.at(f, r);
            // Before the screen the cannon moves like a rook but cannot capture. The first piece
            // met, of either side, becomes the screen; beyond it empty squares are passed over,
            // and the next piece ends the line, captured if it is an enemy. From the start
            // position Red's cannon on (1, 7) reaches ranks 6 to 3, takes the Black cannon on rank
            // 2 as its screen and can capture the horse on rank 0.
            if (!screened) {
                if (there == nullptr)
                    out.push(f, r);
                else
                    screened = true;
                continue;
            }
            if (there == nullptr) continue;
            if (there->side != c.side) out.push(f, r);
            break;
        }
    }
}

void soldier_destinations(const Occupancy& board, const Piece& s, Destinations& out) {
    // Red advances towards rank 0, Black towards rank 9.
    int forward = s.side == Side::Red ? -1 : 1;
    auto step = [&](int f, int r) {
        if (on_board(f, r) && !board.own_at(s.side, f, r)) out.push(f, r);
    };
    step(s.file, s.rank + forward);
    // Judged on the rank the soldier stands on now. A Red soldier starting on rank 6 steps to 5,
    // still on its own half, and gains the sideways steps only once it stands on rank 4.
    bool crossed = s.side == Side::Red ? s.rank <= 4 : s.rank >= 5;
    if (crossed) {
        step(s.file - 1, s.rank);
        step(s.file + 1, s.rank);
    }
}

// Whether `piece` could have (file, rank) among its destinations, by the shape of its moves
// alone: a piece that fails this has no need of its destinations being generated.
bool could_reach(const Piece& piece, int file, int rank) {
    const int df = std::abs(piece.file - file), dr = std::abs(piece.rank - rank);
    switch (piece.kind) {
        case PieceKind::General: return df == 0 || df + dr == 1;  // facing along the file, or a step
        case PieceKind::Advisor: return df == 1 && dr == 1;
        case PieceKind::Elephant: return df == 2 && dr == 2;
        case PieceKind::Horse: return (df == 1 && dr == 2) || (df == 2 && dr == 1);
        case PieceKind::Rook:
        case PieceKind::Cannon: return df == 0 || dr == 0;
        case PieceKind::Soldier: return df + dr == 1;
    }
    // A kind outside the enum passes the filter, and pseudo_into then gives it no destinations.
    return true;
}

void pseudo_into(const Occupancy& board, const Piece& piece, Destinations& out) {
    switch (piece.kind) {
        case PieceKind::General: general_destinations(board, piece, out); break;
        case PieceKind::Advisor: advisor_destinations(board, piece, out); break;
        case PieceKind::Elephant: elephant_destinations(board, piece, out); break;
        case PieceKind::Horse: horse_destinations(board, piece, out); break;
        case PieceKind::Rook: rook_destinations(board, piece, out); break;
        case PieceKind::Cannon: cannon_destinations(board, piece, out); break;
        case PieceKind::Soldier: soldier_destinations(board, piece, out); break;
    }
}

// apply_move_to_copy into a buffer of the usual size, the heap only for longer lists.
class LookAhead {
public:
    LookAhead(std::span<const Piece> pieces, std::uint8_t piece_id, int to_file, int to_rank) {
        // A full set of 32 pieces fits the array of 48. Both branches must give the same pieces in
        // the same order, so a change here belongs in apply_move_to_copy too.
        if (pieces.size() > inline_.size()) {
            heap_ = apply_move_to_copy(pieces, piece_id, to_file, to_rank);
            view_ = heap_;
            return;
        }
        std::size_t n = 0;
        for (const Piece& p : pieces) {
            // The id is tested before the square, so the mover is kept even if it already stands
            // on the destination.
            if (p.id == piece_id) {
                Piece moved = p;
                moved.file = static_cast<std::uint8_t>(to_file);
                moved.rank = static_cast<std::uint8_t>(to_rank);
                inline_[n++] = moved;
            } else if (!(p.file == to_file && p.rank == to_rank)) {
                inline_[n++] = p;
            }
        }
        view_ = {inline_.data(), n};
    }
    LookAhead(const LookAhead&) = delete;  // the view points into this object
    LookAhead& operator=(const LookAhead&) = delete;

    std::span<const Piece> pieces() const { return view_; }

private:
    std::array<Piece, 48> inline_;
    std::vector<Piece> heap_;
    std::span<const Piece> view_;
};

// Legal destinations of `piece`, the board of its position given.
void legal_into(const Occupancy& board, const Piece& piece, Destinations& out) {
    Destinations pseudo;
    pseudo_into(board, piece, pseudo);
    for (const Square& d : pseudo.squares()) {
        // The captured piece is gone from this list, so taking the checking piece counts as an
        // answer to the check, and a General that moves is tested on its new square.
        const LookAhead after(board.pieces(), piece.id, d.file, d.rank);
        if (general_safe(after.pieces(), piece.side)) out.push(d.file, d.rank);
    }
}

std::vector<Square> to_vector(const Destinations& d) {
    const auto s = d.squares();
    return {s.begin(), s.end()};
}

}  // namespace

// Ids run in the order of the calls to add: Black's back rank 0-8, cannons 9-10, soldiers 11-15,
// then Red's back rank 16-24, cannons 25-26, soldiers 27-31. Changing the order of the calls
// renumbers the pieces.
std::vector<Piece> initial_position_pieces() {
    using K = PieceKind;
    constexpr K back[9] = {K::Rook,    K::Horse,    K::Elephant, K::Advisor, K::General,
                           K::Advisor, K::Elephant, K::Horse,    K::Rook};
    std::vector<Piece> out;
    out.reserve(32);
    std::uint8_t id = 0;
    auto add = [&](Side side, K kind, int file, int rank) {
        out.push_back(Piece{side, kind, id++, static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(rank)});
    };
    for (Side side : {Side::Black, Side::Red}) {
        bool black = side == Side::Black;
        int back_rank = black ? 0 : 9, cannon_rank = black ? 2 : 7, soldier_rank = black ? 3 : 6;
        for (int f = 0; f < 9; ++f) add(side, back[f], f, back_rank);
        add(side, K::Cannon, 1, cannon_rank);
        add(side, K::Cannon, 7, cannon_rank);
        for (int f = 0; f < 9; f += 2) add(side, K::Soldier, f, soldier_rank);
    }
    return out;
}

const Piece* piece_on(std::span<const Piece> pieces, int file, int rank) noexcept {
    for (const Piece& p : pieces) {
        if (p.file == file && p.rank == rank) return &p;
    }
    return nullptr;
}

std::vector<Square> pseudo_legal_destinations(std::span<const Piece> pieces, const Piece& piece) {
    Destinations out;
    pseudo_into(Occupancy(pieces), piece, out);
    return to_vector(out);
}

// Looks for an enemy piece whose pseudo-legal destinations include the General's square.
// could_reach first drops pieces whose move shape cannot fit, so many positions need no table at
// all.
bool general_safe(std::span<const Piece> pieces, Side side) {
    const Piece* general = nullptr;
    for (const Piece& p : pieces) {
        if (p.side == side && p.kind == PieceKind::General) {
            general = &p;
            break;
        }
    }
    // A side without a General is never safe, so it has no legal moves.
    if (general == nullptr) return false;
    std::optional<Occupancy> board;  // made only when some piece could reach the General
    Destinations dests;
    for (const Piece& p : pieces) {
        if (p.side == side || !could_reach(p, general->file, general->rank)) continue;
        if (!board) board.emplace(pieces);
        // The buffer is shared by all the enemy pieces; without the clear, one piece's squares
        // would be counted for the next.
        dests.clear();
        pseudo_into(*board, p, dests);
        if (dests.contains(general->file, general->rank)) return false;
    }
    return true;
}

std::vector<Square> legal_destinations(std::span<const Piece> pieces, const Piece& piece) {
    Destinations out;
    legal_into(Occupancy(pieces), piece, out);
    return to_vector(out);
}

bool is_legal_move(std::span<const Piece> pieces, const Piece& piece, int to_file, int to_rank) {
    Destinations pseudo;
    pseudo_into(Occupancy(pieces), piece, pseudo);
    // The match is made on int values, so a target such as -1 is turned down here, before
    // LookAhead would narrow it to a byte.
    if (!pseudo.contains(to_file, to_rank)) return false;
    const LookAhead after(pieces, piece.id, to_file, to_rank);
    return general_safe(after.pieces(), piece.side);
}

// One table serves every piece, because look-aheads work on their own lists and leave this
// position as it is. An empty result means the side cannot move, whether or not it is in check.
std::vector<Move> legal_moves(std::span<const Piece> pieces, Side side) {
    std::vector<Move> out;
    const Occupancy board(pieces);
    Destinations dests;
    for (const Piece& p : pieces) {
        if (p.side != side) continue;
        dests.clear();
        legal_into(board, p, dests);
        for (const Square& d : dests.squares()) out.push_back(Move{d.file, d.rank, p.id});
    }
    return out;
}

std::vector<Piece> apply_move_to_copy(std::span<const Piece> pieces, std::uint8_t piece_id, int to_file, int to_rank) {
    std::vector<Piece> out;
    out.reserve(pieces.size());
    for (const Piece& p : pieces) {
        if (p.id == piece_id) {
            Piece moved = p;
            moved.file = static_cast<std::uint8_t>(to_file);
            moved.rank = static_cast<std::uint8_t>(to_rank);
            out.push_back(moved);
        } else if (!(p.file == to_file && p.rank == to_rank)) {
            out.push_back(p);
        }
    }
    return out;
}

void apply_move_in_place(std::vector<Piece>& pieces, const Move& move) {
    for (auto it = pieces.begin(); it != pieces.end(); ++it) {
        // The id test keeps the mover from being erased when it already stands on the destination.
        // Erasing invalidates the iterator, so the loop has to end here, with one piece removed at
        // most.
        if (it->file == move.to_file && it->rank == move.to_rank && it->id != move.piece_id) {
            pieces.erase(it);
            break;
        }
    }
    // A fresh pass from the front, because the erase may have shifted the mover's place in the
    // list.
    for (Piece& p : pieces) {
        if (p.id == move.piece_id) {
            p.file = move.to_file;
            p.rank = move.to_rank;
            break;
        }
    }
}

std::vector<Piece> with_move_applied(std::span<const Piece> pieces, const Move& move) {
    std::vector<Piece> out(pieces.begin(), pieces.end());
    apply_move_in_place(out, move);
    return out;
}

}  // namespace velqa::core
