/*
 * Builds the fixtures shared by the tests: a random network with a fixed seed, boards read from
 * FEN text, and the moves available on such a board. Boards are 90 bytes in row order, with 0xFF
 * for an empty square, 0 to 6 for Red and 7 to 13 for Black. The parser writes these codes, and
 * the move generator recovers the side with a division by 7 and the piece kind with the remainder.
 */
#include "test_support.hpp"

#include <cstdlib>

#include "model-runtime/nnue_writer.hpp"

namespace modelrt::testing {

// The local static is built once, even when several threads call at the same time, and the
// returned reference stays valid until the program exits.
const std::vector<std::uint8_t>& test_network_bytes() {
    static const std::vector<std::uint8_t> bytes = [] {
        NnueWriterOptions o;
        o.seed = 7;
        return write_random_nnue(o);
    }();
    return bytes;
}

const std::shared_ptr<const NnueNetwork>& test_network() {
    static const std::shared_ptr<const NnueNetwork> net = [] {
        auto n = load_nnue_network(test_network_bytes());
        // Stops the process, so callers never have to handle a null network.
        if (!n) std::abort();
        return std::make_shared<const NnueNetwork>(std::move(*n));
    }();
    return net;
}

// Reads up to the first space, so the other FEN fields may follow. In "1c5c1" on row 2, the digits
// move the file to 1 and then to 7, which puts the two cannons on squares 19 and 25.
Mailbox mailbox_from_fen(std::string_view fen) {
    Mailbox b;
    b.fill(0xFF);
    constexpr std::string_view letters = "kabnrcp";
    int row = 0, file = 0;
    for (char ch : fen) {
        if (ch == ' ') break;
        if (ch == '/') {
            ++row;
            file = 0;
        } else if (ch >= '1' && ch <= '9') {
            file += ch - '0';
        } else {
            const bool red = ch >= 'A' && ch <= 'Z';
            const auto kind = letters.find(char(red ? ch - 'A' + 'a' : ch));
            // Tested before the write, so a tenth piece in a row stops the process instead of
            // spilling into the next row.
            if (kind == std::string_view::npos || row > 9 || file > 8) std::abort();
            // The position in the letter list is the piece kind: 'R' becomes 4 and 'r' becomes 11.
            b[row * 9 + file] = std::uint8_t((red ? 0 : 7) + kind);
            ++file;
        }
    }
    return b;
}

std::vector<PseudoMove> pseudo_moves(const Mailbox& b, int side) {
    std::vector<PseudoMove> out;
    auto own = [&](int s) { return b[s] != 0xFF && b[s] / 7 == side; };
    // Every move passes through here, so the piece rules below can offer squares that are off the
    // board or held by an own piece. A remainder of 0 is a general of either side, which is never
    // captured.
    auto add = [&](int from, int r, int f) {
        if (r < 0 || r > 9 || f < 0 || f > 8) return;
        const int to = r * 9 + f;
        if (own(to) || (b[to] != 0xFF && b[to] % 7 == 0)) return;
        out.push_back({std::uint8_t(from), std::uint8_t(to)});
    };
    auto in_palace = [&](int r, int f) { return f >= 3 && f <= 5 && (side == 0 ? r >= 7 : r <= 2); };
    for (int s = 0; s < 90; ++s) {
        if (!own(s)) continue;
        const int kind = b[s] % 7, r = s / 9, f = s % 9;
        switch (kind) {
            case 0:
                for (auto [dr, df] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}})
                    if (in_palace(r + dr, f + df)) add(s, r + dr, f + df);
                break;
            case 1:
                for (auto [dr, df] : {std::pair{1, 1}, {1, -1}, {-1, 1}, {-1, -1}})
                    if (in_palace(r + dr, f + df)) add(s, r + dr, f + df);
                break;
            case 2:
                for (auto [dr, df] : {std::pair{2, 2}, {2, -2}, {-2, 2}, {-2, -2}}) {
                    const int rr = r + dr, ff = f + df;
                    // Keeps the piece on its own side of the river, rows 5 to 9 for Red and 0 to 4
                    // for Black. The bounds must be checked before the middle square is read.
                    if (rr < 0 || rr > 9 || ff < 0 || ff > 8 || (side == 0 ? rr < 5 : rr > 4)) continue;
                    if (b[(r + dr / 2) * 9 + f + df / 2] == 0xFF) add(s, rr, ff);
                }
                break;
            case 3:
                for (auto [dr, df] :
                     {std::pair{2, 1}, {2, -1}, {-2, 1}, {-2, -1}, {1, 2}, {-1, 2}, {1, -2}, {-1, -2}}) {
                    const int rr = r + dr, ff = f + df;
                    if (rr < 0 || rr > 9 || ff < 0 || ff > 8) continue;
                    // The blocking square is one step along the longer leg. From row 9, file 1 to
                    // row 7, file 2 it is row 8, file 1.
                    const int lr = std::abs(dr) == 2 ? r + dr / 2 : r, lf = std::abs(df) == 2 ? f + df / 2 : f;
                    if (b[lr * 9 + lf] == 0xFF) add(s, rr, ff);
                }
                break;
            case 4:
            // Both kinds slide along the same four rays. Kind 4 stops at the first piece, while
            // kind 5 passes one piece and can then only capture the next. In the start position
            // the Red cannon on 64 reaches 55, 46, 37 and 28, jumps the piece on 19 and captures
            // on 1.
            case 5:
                for (auto [dr, df] : {std::pair{0, 1}, {0, -1}, {1, 0}, {-1, 0}}) {
                    bool screen = false;
                    for (int rr = r + dr, ff = f + df; rr >= 0 && rr <= 9 && ff >= 0 && ff <= 8; rr += dr, ff += df) {
                        const bool occ = b[rr * 9 + ff] != 0xFF;
                        if (kind == 4) {
                            add(s, rr, ff);
                            if (occ) break;
                        } else if (!screen) {
                            if (occ)
                                screen = true;
                            else
                                add(s, rr, ff);
                        } else if (occ) {
                            add(s, rr, ff);
                            break;
                        }
                    }
                }
                break;
            case 6: {
                add(s, side == 0 ? r - 1 : r + 1, f);
                // Sideways steps are allowed only across the river. The forward step above needs
                // no test for the last row, because add drops squares off the board.
                if (side == 0 ? r <= 4 : r >= 5) {
                    add(s, r, f - 1);
                    add(s, r, f + 1);
                }
                break;
            }
        }
    }
    return out;
}

}  // namespace modelrt::testing
