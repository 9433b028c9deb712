/*
 * Turns FEN text into a board and a board into the key it is filed under. The FEN reader splits
 * placement and side at white space, fills the 90 squares and hands back the remaining text. The
 * key maker packs the squares into nibbles, may take the left-right mirror instead, and hashes the
 * bytes behind a fixed label. The functions share no state. The label, the nibble order and the
 * choice of mirror all feed the hash, so changing one of them gives other keys for the same
 * boards.
 */
#include "velqa-tsb/position_key.hpp"

#include "velqa-tsb/blake3_hash.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <algorithm>

namespace velqa::tsb {

namespace {

constexpr std::string_view kKeyLabel = "TSB-PK1";

TsbError bad_fen() { return TsbError::bad_schema("FEN không hợp lệ"); }

// Length of the White_Space character at s[i], or 0 when there is none (invalid bytes are
// not white space).
std::size_t white_space_at(std::string_view s, std::size_t i) {
    std::size_t j = i;
    const char32_t c = base::next_char(s, j);
    return c != 0xFFFD && base::is_white_space(c) ? j - i : 0;
}

// Index of the first White_Space character at or after `from`, or npos.
std::size_t find_white_space(std::string_view s, std::size_t from) {
    for (std::size_t i = from; i < s.size(); ++i)
        if (white_space_at(s, i) != 0) return i;
    return std::string_view::npos;
}

std::size_t skip_white_space(std::string_view s, std::size_t i) {
    while (i < s.size()) {
        const std::size_t n = white_space_at(s, i);
        if (n == 0) break;
        i += n;
    }
    return i;
}

// The place of the letter in kLetters plus 1 is the code, with 8 more for lower case: R is found
// at 4 and gives 5, r gives 13. A character not in the list gives -1.
int piece_code(char c) {
    constexpr std::string_view kLetters = "KABNRCP";
    const bool black = c >= 'a' && c <= 'z';
    const char upper = black ? static_cast<char>(c - 'a' + 'A') : c;
    const auto at = kLetters.find(upper);
    if (at == std::string_view::npos) return -1;
    return static_cast<int>(at) + 1 + (black ? 8 : 0);
}

}  // namespace

std::array<std::uint8_t, 11> PositionKey::bytes() const {
    std::array<std::uint8_t, 11> out{};
    std::copy(digest.begin(), digest.end(), out.begin());
    out[10] = mirrored;
    return out;
}

TsbResult<ParsedFen> parse_fen_to_board(std::string_view text) {
    const std::string_view t = base::trim_white_space(text);
    const std::size_t placement_end = find_white_space(t, 0);
    // Without white space after the placement there is no side field, so a bare placement or an
    // empty text fails here.
    if (placement_end == std::string_view::npos) return std::unexpected(bad_fen());
    const std::string_view placement = t.substr(0, placement_end);

    const std::size_t side_begin = skip_white_space(t, placement_end);
    std::size_t side_end = find_white_space(t, side_begin);
    if (side_end == std::string_view::npos) side_end = t.size();
    const std::string_view side = t.substr(side_begin, side_end - side_begin);
    ParsedFen out;
    if (side == "w" || side == "r")
        out.board.side_to_move = 0;
    else if (side == "b")
        out.board.side_to_move = 1;
    else
        return std::unexpected(bad_fen());
    out.rest = std::string(t.substr(skip_white_space(t, side_end)));

    std::size_t field = 0;
    std::size_t file = 0;
    // The loop runs one step past the last character, so the final rank is closed by the same
    // check as a rank ended by a slash.
    for (std::size_t i = 0; i <= placement.size(); ++i) {
        if (field >= 10) return std::unexpected(bad_fen());  // an eleventh rank field
        if (i == placement.size() || placement[i] == '/') {
            if (file != 9) return std::unexpected(bad_fen());
            ++field;
            file = 0;
            continue;
        }
        const char c = placement[i];
        if (c >= '1' && c <= '9') {
            // Digits may run past the ninth file; the check at the end of the rank catches that,
            // so 54 fills a rank and 91 fails.
            file += static_cast<std::size_t>(c - '0');
            continue;
        }
        const int code = piece_code(c);
        // A tenth piece must be refused before the write below, or it would land in another rank's
        // squares or, on rank 9, past the array.
        if (code < 0 || file >= 9) return std::unexpected(bad_fen());
        // The first field is rank 9, so its first character goes to square 81.
        const std::size_t rank = 9 - field;
        out.board.squares[rank * 9 + file] = static_cast<std::uint8_t>(code);
        ++file;
    }
    if (field != 10) return std::unexpected(bad_fen());
    return out;
}

// The codes fit in four bits: 5 on square 0 and 4 on square 1 give the byte 0x45.
PackedBoardBytes pack_board(const PackedBoard& board) {
    PackedBoardBytes out{};
    for (std::size_t k = 0; k < 45; ++k)
        out[k] = static_cast<std::uint8_t>((board.squares[2 * k] & 0x0F) | ((board.squares[2 * k + 1] & 0x0F) << 4));
    out[45] = board.side_to_move;
    return out;
}

PackedBoard mirror_board(const PackedBoard& board) {
    PackedBoard m;
    m.side_to_move = board.side_to_move;
    for (std::size_t rank = 0; rank < 10; ++rank)
        for (std::size_t file = 0; file < 9; ++file) m.squares[rank * 9 + file] = board.squares[rank * 9 + (8 - file)];
    return m;
}

PositionKey tsb_position_key(const PackedBoard& board, bool fold_mirror) {
    PackedBoardBytes chosen = pack_board(board);
    PositionKey key;
    if (fold_mirror) {
        const PackedBoardBytes mirrored = pack_board(mirror_board(board));
        // The smaller packing in byte order is hashed, so a board and its mirror get the same
        // digest and differ only in the flag. A symmetric board ties and keeps the flag at 0.
        if (mirrored < chosen) {
            chosen = mirrored;
            key.mirrored = 1;
        }
    }
    Blake3 h;
    h.update(kKeyLabel);
    h.update(chosen);
    const Blake3Digest d = h.finalize();
    std::copy_n(d.begin(), key.digest.size(), key.digest.begin());
    return key;
}

}  // namespace velqa::tsb
