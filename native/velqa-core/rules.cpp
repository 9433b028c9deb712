#include "velqa-core/rules.hpp"

#include <cstdlib>

namespace velqa::core {
namespace {

bool on_board(int file, int rank) { return file >= 0 && file < kFiles && rank >= 0 && rank < kRanks; }

bool in_own_palace(Side side, int file, int rank) {
    if (file < 3 || file > 5) return false;
    return side == Side::Red ? (rank >= 7 && rank <= 9) : (rank >= 0 && rank <= 2);
}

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

void push(std::vector<Square>& out, int file, int rank) {
    out.push_back(Square{static_cast<std::uint8_t>(file), static_cast<std::uint8_t>(rank)});
}

constexpr int kOrthogonal[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};

void general_destinations(std::span<const Piece> pieces, const Piece& g, std::vector<Square>& out) {
    for (const auto& d : kOrthogonal) {
        int f = g.file + d[0], r = g.rank + d[1];
        if (in_own_palace(g.side, f, r) && !own_piece_on(pieces, g.side, f, r)) push(out, f, r);
    }
    // Facing rule: only the first enemy General in list order counts.
    for (const Piece& p : pieces) {
        if (p.kind != PieceKind::General || p.side == g.side) continue;
        if (p.file == g.file) {
            int lo = p.rank < g.rank ? p.rank : g.rank;
            int hi = p.rank < g.rank ? g.rank : p.rank;
            bool open = true;
            for (int r = lo + 1; r < hi && open; ++r) {
                if (piece_on(pieces, g.file, r) != nullptr) open = false;
            }
            if (open) push(out, p.file, p.rank);
        }
        break;
    }
}

void advisor_destinations(std::span<const Piece> pieces, const Piece& a, std::vector<Square>& out) {
    constexpr int steps[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (const auto& d : steps) {
        int f = a.file + d[0], r = a.rank + d[1];
        if (in_own_palace(a.side, f, r) && !own_piece_on(pieces, a.side, f, r)) push(out, f, r);
    }
}

void elephant_destinations(std::span<const Piece> pieces, const Piece& e, std::vector<Square>& out) {
    constexpr int steps[4][2] = {{-2, -2}, {-2, 2}, {2, -2}, {2, 2}};
    for (const auto& d : steps) {
        int f = e.file + d[0], r = e.rank + d[1];
        if (!on_board(f, r) || !on_own_half(e.side, r)) continue;
        if (piece_on(pieces, e.file + d[0] / 2, e.rank + d[1] / 2) != nullptr) continue;
        if (!own_piece_on(pieces, e.side, f, r)) push(out, f, r);
    }
}

void horse_destinations(std::span<const Piece> pieces, const Piece& h, std::vector<Square>& out) {
    // (file delta, rank delta, leg file delta, leg rank delta)
    constexpr int jumps[8][4] = {{1, 2, 0, 1}, {-1, 2, 0, 1}, {1, -2, 0, -1}, {-1, -2, 0, -1},
                                 {2, 1, 1, 0}, {2, -1, 1, 0}, {-2, 1, -1, 0}, {-2, -1, -1, 0}};
    for (const auto& j : jumps) {
        int f = h.file + j[0], r = h.rank + j[1];
        if (piece_on(pieces, h.file + j[2], h.rank + j[3]) != nullptr) continue;
        if (!on_board(f, r) || own_piece_on(pieces, h.side, f, r)) continue;
        push(out, f, r);
    }
}

void rook_destinations(std::span<const Piece> pieces, const Piece& rk, std::vector<Square>& out) {
    for (const auto& d : kOrthogonal) {
        for (int f = rk.file + d[0], r = rk.rank + d[1]; on_board(f, r); f += d[0], r += d[1]) {
            const Piece* there = piece_on(pieces, f, r);
            if (there == nullptr) {
                push(out, f, r);
                continue;
            }
            if (there->side != rk.side) push(out, f, r);
            break;
        }
    }
}

void cannon_destinations(std::span<const Piece> pieces, const Piece& c, std::vector<Square>& out) {
    for (const auto& d : kOrthogonal) {
        bool screened = false;
        for (int f = c.file + d[0], r = c.rank + d[1]; on_board(f, r); f += d[0], r += d[1]) {
            const Piece* there = piece_on(pieces, f, r);
            if (!screened) {
                if (there == nullptr)
                    push(out, f, r);
                else
                    screened = true;
                continue;
            }
            if (there == nullptr) continue;
            if (there->side != c.side) push(out, f, r);
            break;
        }
    }
}

void soldier_destinations(std::span<const Piece> pieces, const Piece& s, std::vector<Square>& out) {
    int forward = s.side == Side::Red ? -1 : 1;
    auto step = [&](int f, int r) {
        if (on_board(f, r) && !own_piece_on(pieces, s.side, f, r)) push(out, f, r);
    };
    step(s.file, s.rank + forward);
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
    return true;
}

void pseudo_into(std::span<const Piece> pieces, const Piece& piece, std::vector<Square>& out) {
    switch (piece.kind) {
        case PieceKind::General: general_destinations(pieces, piece, out); break;
        case PieceKind::Advisor: advisor_destinations(pieces, piece, out); break;
        case PieceKind::Elephant: elephant_destinations(pieces, piece, out); break;
        case PieceKind::Horse: horse_destinations(pieces, piece, out); break;
        case PieceKind::Rook: rook_destinations(pieces, piece, out); break;
        case PieceKind::Cannon: cannon_destinations(pieces, piece, out); break;
        case PieceKind::Soldier: soldier_destinations(pieces, piece, out); break;
    }
}

}  // namespace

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
    std::vector<Square> out;
    out.reserve(17);
    pseudo_into(pieces, piece, out);
    return out;
}

bool general_safe(std::span<const Piece> pieces, Side side) {
    const Piece* general = nullptr;
    for (const Piece& p : pieces) {
        if (p.side == side && p.kind == PieceKind::General) {
            general = &p;
            break;
        }
    }
    if (general == nullptr) return false;
    std::vector<Square> dests;
    dests.reserve(17);
    for (const Piece& p : pieces) {
        if (p.side == side || !could_reach(p, general->file, general->rank)) continue;
        dests.clear();
        pseudo_into(pieces, p, dests);
        for (const Square& d : dests) {
            if (d.file == general->file && d.rank == general->rank) return false;
        }
    }
    return true;
}

std::vector<Square> legal_destinations(std::span<const Piece> pieces, const Piece& piece) {
    std::vector<Square> out;
    for (const Square& d : pseudo_legal_destinations(pieces, piece)) {
        if (general_safe(apply_move_to_copy(pieces, piece.id, d.file, d.rank), piece.side)) out.push_back(d);
    }
    return out;
}

bool is_legal_move(std::span<const Piece> pieces, const Piece& piece, int to_file, int to_rank) {
    for (const Square& d : pseudo_legal_destinations(pieces, piece)) {
        if (d.file == to_file && d.rank == to_rank) {
            return general_safe(apply_move_to_copy(pieces, piece.id, to_file, to_rank), piece.side);
        }
    }
    return false;
}

std::vector<Move> legal_moves(std::span<const Piece> pieces, Side side) {
    std::vector<Move> out;
    for (const Piece& p : pieces) {
        if (p.side != side) continue;
        for (const Square& d : legal_destinations(pieces, p)) out.push_back(Move{d.file, d.rank, p.id});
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
        if (it->file == move.to_file && it->rank == move.to_rank && it->id != move.piece_id) {
            pieces.erase(it);
            break;
        }
    }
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
