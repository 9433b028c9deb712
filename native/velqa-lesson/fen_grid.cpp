/*
 * Reads the first two fields of a FEN into a grid, writes a grid back as text, and replays a move
 * by lifting one letter and setting it down. Parsing is the gate: `apply_uci_to_fen` and
 * `piece_at_square` parse the text afresh on each call and pass its error on unchanged. The two
 * form checks at the end belong before those calls, because squares are turned into cell indexes
 * without a bounds test. `fen_position_key` does not parse the board at all.
 */
#include "velqa-lesson/fen_grid.hpp"

#include <vector>

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

namespace velqa::lesson {

namespace {

// Fields are split at Unicode White_Space; FEN text is ASCII but for the odd pasted space.
// The length of the white space at text[i], or 0.
std::size_t space_at(std::string_view text, std::size_t i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // ASCII is settled without decoding; other bytes are decoded as one character, whose byte
    // length is returned so the caller can step over it whole.
    if (c < 0x80) return (c == ' ' || (c >= 0x09 && c <= 0x0D)) ? 1 : 0;
    std::size_t j = i;
    const char32_t ch = base::next_char(text, j);
    return base::is_white_space(ch) ? j - i : 0;
}

// The first `want` whitespace-separated fields.
std::vector<std::string_view> leading_fields(std::string_view text, std::size_t want) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (out.size() < want) {
        for (std::size_t n; i < text.size() && (n = space_at(text, i)) > 0;) i += n;
        if (i == text.size()) break;
        const std::size_t start = i;
        while (i < text.size() && space_at(text, i) == 0) ++i;
        // The fields are views into the caller's text and must not outlive it.
        out.push_back(text.substr(start, i - start));
    }
    return out;
}

bool is_piece_letter(char c) { return std::string_view("rnbakcpRNBAKCP").find(c) != std::string_view::npos; }

LessonBundleError fen_error(std::string message) { return {"E_FEN", std::move(message)}; }

}  // namespace

// Fields after the second are ignored. The side is checked first, then the row count, then the
// rows from top to bottom, and the first failure decides the message.
std::expected<FenGrid, LessonBundleError> parse_fen_grid(std::string_view fen) {
    const auto fields = leading_fields(fen, 2);
    if (fields.size() < 2 || fields[1].size() != 1 || (fields[1][0] != 'w' && fields[1][0] != 'b'))
        return std::unexpected(fen_error("FEN thiếu bên đi: " + base::quoted_form(fen)));
    FenGrid grid;
    grid.side = fields[1][0];
    std::vector<std::string_view> rows;
    const std::string_view board = fields[0];
    // A part is pushed before the test for a last slash, so a trailing slash yields an extra empty
    // row, which counts towards the ten.
    for (std::size_t start = 0;;) {
        const std::size_t slash = board.find('/', start);
        rows.push_back(board.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    if (rows.size() != 10) return std::unexpected(fen_error("FEN không đủ 10 hàng: " + base::quoted_form(fen)));
    for (std::size_t r = 0; r < 10; ++r) {
        const std::string_view row = rows[r];
        std::uint64_t file = 0;
        for (std::size_t i = 0; i < row.size();) {
            const char c = row[i];
            if (c >= '0' && c <= '9') {
                file += std::uint64_t(c - '0');  // bounded by the row's length, never wraps
                ++i;
            } else if (is_piece_letter(c)) {
                // Tested before the write, so the index stays within the row: at most 9 * 9 + 8 =
                // 89.
                if (file >= 9) return std::unexpected(fen_error("hàng FEN quá 9 cột: " + base::quoted_form(row)));
                grid.cells[r * 9 + file] = c;
                ++file;
                ++i;
            } else {
                const char32_t ch = base::next_char(row, i);
                return std::unexpected(fen_error("ký tự lạ " + base::quoted_char_form(ch) + " trong FEN " +
                                                 base::quoted_form(fen)));
            }
        }
        // Also catches digits that run past the edge: "55" adds up to 10. Split counts such as
        // "45" add up to 9 and pass.
        if (file != 9) return std::unexpected(fen_error("hàng FEN không đủ 9 cột: " + base::quoted_form(row)));
    }
    return grid;
}

// A run never exceeds nine cells, so one digit is enough. A row read from "45" is written back as
// "9".
std::string fen_grid_board_text(const FenGrid& grid) {
    std::string out;
    out.reserve(90);
    for (int r = 0; r < 10; ++r) {
        if (r > 0) out += '/';
        int empty = 0;
        for (int f = 0; f < 9; ++f) {
            const char c = grid.at(r, f);
            if (c == 0) {
                ++empty;
                continue;
            }
            if (empty > 0) out += char('0' + empty);
            empty = 0;
            out += c;
        }
        if (empty > 0) out += char('0' + empty);
    }
    return out;
}

std::string fen_position_key(std::string_view fen) {
    const auto fields = leading_fields(fen, 2);
    if (fields.size() < 2) return {};
    // Fields are copied as spelled, so rows "45" and "9" give different keys although they
    // describe the same cells.
    std::string out(fields[0]);
    out += ' ';
    out += fields[1];
    return out;
}

// The result has just two fields and can be fed back in to replay the next move. Example: "a0a1"
// moves the letter in cell 81 to cell 72.
std::expected<std::string, LessonBundleError> apply_uci_to_fen(std::string_view fen, std::string_view uci) {
    auto grid = parse_fen_grid(fen);
    if (!grid) return std::unexpected(std::move(grid.error()));
    const std::string_view origin = uci.substr(0, 2);
    const std::size_t from = square_cell(origin), to = square_cell(uci.substr(2, 2));
    const char piece = grid->cells[from];
    if (piece == 0)
        return std::unexpected(LessonBundleError{
            "E_EDGE", "không có quân ở " + std::string(origin) + " để đi " + std::string(uci)});
    const bool red = piece >= 'A' && piece <= 'Z';
    if (red != (grid->side == 'w'))
        return std::unexpected(LessonBundleError{"E_EDGE", std::string(uci) + ": quân ở " + std::string(origin) +
                                                               " không phải của bên đang đi (" + grid->side + ")"});
    // The origin is cleared before the target is set; in the reverse order a move onto its own
    // square would erase the piece. Whatever stood on the target is overwritten, of either colour.
    grid->cells[from] = 0;
    grid->cells[to] = piece;
    std::string out = fen_grid_board_text(*grid);
    out += ' ';
    out += grid->side == 'w' ? 'b' : 'w';
    return out;
}

// An unreadable FEN is an error, distinct from `false` for an empty square.
std::expected<bool, LessonBundleError> piece_at_square(std::string_view fen, std::string_view square) {
    auto grid = parse_fen_grid(fen);
    if (!grid) return std::unexpected(std::move(grid.error()));
    return grid->cells[square_cell(square)] != 0;
}

// These bounds keep `square_cell` in range: "a9" is cell 0 and "i0" is cell 89.
bool is_square_text(std::string_view text) {
    return text.size() == 2 && text[0] >= 'a' && text[0] <= 'i' && text[1] >= '0' && text[1] <= '9';
}

bool is_uci_move_text(std::string_view text) {
    return text.size() == 4 && is_square_text(text.substr(0, 2)) && is_square_text(text.substr(2, 2));
}

}  // namespace velqa::lesson
