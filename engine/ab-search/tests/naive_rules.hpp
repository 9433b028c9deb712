// A deliberately simple Xiangqi move generator over a 10 x 9 array, used only
// to cross-check the engine's generator: pseudo-legal moves by the plain
// rules, kept when afterwards no enemy move could take the general and the
// generals do not face each other.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ab-search/board.hpp"

namespace naive {

using Cells = std::array<uint8_t, 90>;

// Row 0 is the top of the board. Side 0 lives at the bottom, so its palace is rows 7 to 9, and
// that of side 1 is rows 0 to 2; the files 3 to 5 are shared.
inline bool in_palace(unsigned side, int r, int f) {
    return f >= 3 && f <= 5 && (side == 0 ? r >= 7 : r <= 2);
}

// Appends (from, to) pairs to out without clearing it, with squares numbered row * 9 + file.
// Whether the mover's own general is left open to capture is not looked at here; legal() does
// that.
inline void pseudo(const Cells& c, unsigned side, std::vector<std::pair<int, int>>& out) {
    auto at = [&](int r, int f) { return c[r * 9 + f]; };
    // 255 marks an empty cell and must be ruled out before the side is decoded from the code.
    auto own = [&](int r, int f) {
        uint8_t p = at(r, f);
        return p != 255 && absearch::code_side(p) == side;
    };
    auto ok = [](int r, int f) { return r >= 0 && r < 10 && f >= 0 && f < 9; };
    auto add = [&](int fr, int ff, int r, int f) {
        // The last filter for most moves. The bounds test has to come first, because own() reads
        // the array without checking. An enemy piece on the target passes, so captures and quiet
        // moves share this path.
        if (ok(r, f) && !own(r, f)) out.push_back({fr * 9 + ff, r * 9 + f});
    };
    for (int s = 0; s < 90; ++s) {
        uint8_t p = c[s];
        if (p == 255 || absearch::code_side(p) != side) continue;
        int r = s / 9, f = s % 9;
        switch (absearch::code_kind(p)) {
        case absearch::General: {
            const int d[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
            for (auto& x : d)
                if (ok(r + x[0], f + x[1]) && in_palace(side, r + x[0], f + x[1])) add(r, f, r + x[0], f + x[1]);
            // Looks up and down the file to the first piece and adds a capture if that is the
            // enemy general. Through this move exposed() also sees generals facing each other, so
            // no separate test for that rule is needed.
            for (int dr : {1, -1})
                for (int rr = r + dr; rr >= 0 && rr < 10; rr += dr) {
                    uint8_t q = at(rr, f);
                    if (q == 255) continue;
                    if (absearch::code_kind(q) == absearch::General && absearch::code_side(q) != side)
                        add(r, f, rr, f);
                    break;
                }
            break;
        }
        case absearch::Advisor:
            for (int dr : {1, -1})
                for (int df : {1, -1})
                    if (ok(r + dr, f + df) && in_palace(side, r + dr, f + df)) add(r, f, r + dr, f + df);
            break;
        case absearch::Elephant:
            for (int dr : {2, -2})
                for (int df : {2, -2}) {
                    int rr = r + dr, ff = f + df;
                    // The eye is the midpoint of the diagonal: from row 9, file 2 to row 7, file 4
                    // it is row 8, file 3. With the target on the board the midpoint is too, so
                    // the order of the two tests keeps the read in range.
                    if (!ok(rr, ff) || at(r + dr / 2, f + df / 2) != 255) continue;
                    // Rows 5 to 9 belong to side 0 and rows 0 to 4 to side 1; an elephant stays on
                    // its own half.
                    if (side == 0 ? rr < 5 : rr > 4) continue;
                    add(r, f, rr, ff);
                }
            break;
        case absearch::Horse: {
            // Each row holds the jump and then the leg, both as row and file steps. For {2, 1, 1,
            // 0} the horse lands two rows down and one file right, and the cell directly below it
            // must be empty.
            const int d[8][4] = {{2, 1, 1, 0},  {2, -1, 1, 0}, {-2, 1, -1, 0}, {-2, -1, -1, 0},
                                 {1, 2, 0, 1},  {-1, 2, 0, 1}, {1, -2, 0, -1}, {-1, -2, 0, -1}};
            for (auto& x : d)
                if (ok(r + x[0], f + x[1]) && at(r + x[2], f + x[3]) == 255) add(r, f, r + x[0], f + x[1]);
            break;
        }
        case absearch::Rook:
        case absearch::Cannon: {
            const bool cannon = absearch::code_kind(p) == absearch::Cannon;
            const int d[4][2] = {{0, 1}, {0, -1}, {1, 0}, {-1, 0}};
            for (auto& x : d) {
                // Set once a cannon has met its first piece. With a cannon on file 0 and pieces on
                // files 3 and 6, files 1 and 2 are quiet moves, 3 is the screen, 4 and 5 are
                // skipped, and 6 is added if it is an enemy. A rook ends at the first piece it
                // meets.
                bool screen = false;
                for (int rr = r + x[0], ff = f + x[1]; ok(rr, ff); rr += x[0], ff += x[1]) {
                    if (at(rr, ff) == 255) {
                        if (!screen) add(r, f, rr, ff);
                        continue;
                    }
                    if (!cannon) { add(r, f, rr, ff); break; }
                    if (!screen) { screen = true; continue; }
                    add(r, f, rr, ff);
                    break;
                }
            }
            break;
        }
        case absearch::Soldier: {
            // Side 0 moves towards row 0. On the far row the forward step leaves the board and
            // add() drops it, as it does sideways steps past the edge files.
            const int fwd = side == 0 ? -1 : 1;
            add(r, f, r + fwd, f);
            // True once the soldier has crossed the river: rows 0 to 4 for side 0, rows 5 to 9 for
            // side 1.
            if (side == 0 ? r <= 4 : r >= 5) {
                add(r, f, r, f - 1);
                add(r, f, r, f + 1);
            }
            break;
        }
        }
    }
}

inline int general_of(const Cells& c, unsigned side) {
    for (int s = 0; s < 90; ++s)
        if (c[s] == absearch::piece_code(side, absearch::General)) return s;
    return -1;
}

// Generates all replies of the other side and looks for one that lands on the general. A side
// without a general counts as exposed.
inline bool exposed(const Cells& c, unsigned side) {
    const int g = general_of(c, side);
    if (g < 0) return true;
    std::vector<std::pair<int, int>> replies;
    pseudo(c, side ^ 1, replies);
    for (auto& m : replies)
        if (m.second == g) return true;
    return false;
}

// Legal moves as (from, to). Empty when a general is missing.
inline std::vector<std::pair<int, int>> legal(const Cells& c, unsigned side) {
    std::vector<std::pair<int, int>> out, cand;
    if (general_of(c, 0) < 0 || general_of(c, 1) < 0) return out;
    pseudo(c, side, cand);
    for (auto& m : cand) {
        // Taking the general ends the game, so the move stands even if the mover's own general
        // would be open to attack afterwards.
        if (c[m.second] != 255 && absearch::code_kind(c[m.second]) == absearch::General) {
            out.push_back(m);
            continue;
        }
        // The move is tried on a copy, so the next candidate starts from the unchanged cells.
        Cells n = c;
        n[m.second] = n[m.first];
        n[m.first] = 255;
        if (!exposed(n, side)) out.push_back(m);
    }
    return out;
}

// Counts leaves by copying the board for each move, so c comes back unchanged. A branch in which a
// general was taken has no moves and adds 0 at deeper levels.
inline uint64_t perft(Cells& c, unsigned side, unsigned depth) {
    if (depth == 0) return 1;
    auto moves = legal(c, side);
    if (depth == 1) return moves.size();
    uint64_t n = 0;
    for (auto& m : moves) {
        Cells k = c;
        k[m.second] = k[m.first];
        k[m.first] = 255;
        n += perft(k, side ^ 1, depth - 1);
    }
    return n;
}

} // namespace naive
