/*
 * Turns FEN text into a Position and back, and builds the normal form and the General count on top
 * of that pair. Reading splits the text into fields, checks the side, splits the board into rows
 * and then walks each row by code point, stopping at the first failure. Writing scans the squares
 * in the same row order and merges empty runs. Both directions map letters to piece kinds through
 * one string, so they can't drift apart.
 */
#include "velqa-core/fen.hpp"

#include <vector>

#include "velqa-base/utf8.hpp"

namespace velqa::core {
namespace {

// A letter's index here is the numeric value of its PieceKind, cast both ways below; reordering
// either side alone would silently change the pieces.
constexpr std::string_view kFenLetters = "kabnrcp";

bool fen_space(char c) {
    // Vertical tab is deliberately not whitespace here.
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Runs of whitespace count as one separator, and empty fields are not produced. The views point
// into text, which must outlive them.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && fen_space(text[i])) ++i;
        std::size_t start = i;
        while (i < text.size() && !fen_space(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

void append_char_literal(std::string& out, char32_t c) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '\'';
    switch (c) {
        case U'\0': out += "\\0"; break;
        case U'\t': out += "\\t"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\'': out += "\\'"; break;
        case U'\\': out += "\\\\"; break;
        default:
            if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
                out += "\\u{";
                bool started = false;
                for (int shift = 20; shift >= 0; shift -= 4) {
                    unsigned nib = (c >> shift) & 0xF;
                    if (nib != 0 || started || shift == 0) {
                        out += hex[nib];
                        started = true;
                    }
                }
                out += '}';
            } else {
                base::append_utf8(out, c);
            }
    }
    out += '\'';
}

}  // namespace

std::string fen_error_text(const FenError& error) {
    switch (error.kind) {
        case FenErrorKind::BadRankCount: return "BadRankCount";
        case FenErrorKind::BadRowWidth: return "BadRowWidth";
        case FenErrorKind::MissingSideToMove: return "MissingSideToMove";
        case FenErrorKind::BadChar: break;
    }
    std::string out = "BadChar(";
    append_char_literal(out, error.character);
    out += ')';
    return out;
}

std::expected<Position, FenError> parse_fen_position(std::string_view text) {
    auto fields = split_fields(text);
    // A lone board field ends here too, so a damaged board without a side is reported as a missing
    // side.
    if (fields.size() < 2 || (fields[1] != "w" && fields[1] != "b")) {
        return std::unexpected(FenError{FenErrorKind::MissingSideToMove});
    }
    Position pos;
    pos.side_to_move = fields[1] == "w" ? Side::Red : Side::Black;

    std::vector<std::string_view> rows;
    std::string_view board = fields[0];
    // Empty rows are kept, so a leading, doubled or trailing slash adds a row and fails the count
    // below.
    for (std::size_t start = 0;;) {
        std::size_t slash = board.find('/', start);
        if (slash == std::string_view::npos) {
            rows.push_back(board.substr(start));
            break;
        }
        rows.push_back(board.substr(start, slash - start));
        start = slash + 1;
    }
    if (rows.size() != kRanks) return std::unexpected(FenError{FenErrorKind::BadRankCount});

    pos.pieces.reserve(32);
    std::uint8_t next_id = 0;
    for (std::size_t rank = 0; rank < rows.size(); ++rank) {
        std::string_view row = rows[rank];
        std::size_t column = 0;
        for (std::size_t i = 0; i < row.size();) {
            // next_char moves i past the character it reads, which is why the loop header has no
            // step.
            char32_t c = base::next_char(row, i);
            if (c >= U'0' && c <= U'9') {
                // Digits add up one by one: "45" skips nine files just as "9" does, and "0" skips
                // none. An overlong run is caught at the next piece or at the end of the row.
                column += c - U'0';
                continue;
            }
            char32_t lower = (c >= U'A' && c <= U'Z') ? c + (U'a' - U'A') : c;
            // The range test must come before the cast. U+016B cut down to a char would be 0x6B,
            // 'k', and pass for a General.
            std::size_t kind = lower < 0x80 ? kFenLetters.find(static_cast<char>(lower)) : std::string_view::npos;
            if (kind == std::string_view::npos) return std::unexpected(FenError{FenErrorKind::BadChar, c});
            if (column >= kFiles) return std::unexpected(FenError{FenErrorKind::BadRowWidth});
            // An unchanged character was lower case and so is Black; upper case is Red. The width
            // check above keeps column on the board, and a full board has too few squares to
            // overflow the 8-bit id.
            pos.pieces.push_back(Piece{lower == c ? Side::Black : Side::Red, static_cast<PieceKind>(kind), next_id++,
                                       static_cast<std::uint8_t>(column), static_cast<std::uint8_t>(rank)});
            ++column;
        }
        if (column != kFiles) return std::unexpected(FenError{FenErrorKind::BadRowWidth});
    }
    return pos;
}

std::string write_fen(std::span<const Piece> pieces, Side side_to_move) {
    std::string out;
    out.reserve(64);
    for (int rank = 0; rank < kRanks; ++rank) {
        if (rank > 0) out += '/';
        int empty = 0;
        for (int file = 0; file < kFiles; ++file) {
            const Piece* p = piece_on(pieces, file, rank);
            if (p == nullptr) {
                ++empty;
                continue;
            }
            // A run never exceeds the files of one row, so a single digit is enough.
            if (empty > 0) out += static_cast<char>('0' + empty);
            empty = 0;
            char letter = kFenLetters[static_cast<std::size_t>(p->kind)];
            out += p->side == Side::Red ? static_cast<char>(letter - 'a' + 'A') : letter;
        }
        if (empty > 0) out += static_cast<char>('0' + empty);
    }
    out += side_to_move == Side::Red ? " w" : " b";
    return out;
}

std::expected<std::string, std::string> normalize_fen(std::string_view text) {
    auto pos = parse_fen_position(text);
    if (!pos) return std::unexpected("FEN: " + fen_error_text(pos.error()));
    // Writing the parsed position back is what normalises: a row given as "45" returns as "9", and
    // fields after the side disappear. Equal positions thus give equal keys.
    return write_fen(pos->pieces, pos->side_to_move);
}

std::expected<void, std::string> parse_fen_one_general_each(std::string_view text) {
    auto pos = parse_fen_position(text);
    if (!pos) return std::unexpected("FEN: " + fen_error_text(pos.error()));
    // Counts Generals over the whole board; where they stand plays no part in this check.
    int red = 0, black = 0;
    for (const Piece& p : pos->pieces) {
        if (p.kind != PieceKind::General) continue;
        (p.side == Side::Red ? red : black) += 1;
    }
    if (red != 1 || black != 1) return std::unexpected(std::string("Vị trí phải có đúng một Tướng mỗi bên"));
    return {};
}

}  // namespace velqa::core
