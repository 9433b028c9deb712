/*
 * Turns FEN text into an EngineBoard ready for search. The fields are split and the counters
 * checked before any piece is placed, then the ranks are read from row 0 down, and last the side
 * key and the first history entries are added. The first fault found ends the parse with its
 * message, so a caller gets either a complete board or none.
 */
#include "ab-search/fen.hpp"

#include <charconv>
#include <optional>
#include <vector>

namespace absearch {

namespace {

bool is_fen_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Runs of separators collapse, so no field is ever empty. The views point into the caller's text
// and must not outlive it.
std::vector<std::string_view> split_fields(std::string_view text) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_fen_space(text[i])) ++i;
        const size_t start = i;
        while (i < text.size() && !is_fen_space(text[i])) ++i;
        if (i > start) fields.push_back(text.substr(start, i - start));
    }
    return fields;
}

std::optional<uint32_t> parse_counter(std::string_view s) {
    // std::from_chars takes no plus sign, so one is stripped here: "+5" gives 5, while "++5" fails
    // the digit test.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (c < '0' || c > '9') return std::nullopt;
    uint32_t value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Digits alone do not ensure a value: 4294967296 passes the loop above but overflows uint32_t
    // and is refused here.
    if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
    return value;
}

int kind_of_letter(char lower) {
    switch (lower) {
        case 'k': return General;
        case 'a': return Advisor;
        case 'b':
        case 'e': return Elephant;
        case 'n':
        case 'h': return Horse;
        case 'r': return Rook;
        case 'c': return Cannon;
        case 'p': return Soldier;
        default: return -1;
    }
}

// Length of the UTF-8 scalar starting at s[i]; 0 when the bytes are not one.
size_t scalar_length(std::string_view s, size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::expected<EngineBoard, std::string> parse_engine_fen(std::string_view text) {
    const std::vector<std::string_view> fields = split_fields(text);
    if (fields.empty()) return std::unexpected(std::string("empty fen"));
    if (fields.size() < 2 || (fields[1] != "w" && fields[1] != "b"))
        return std::unexpected(std::string("side to move must be w or b"));
    uint32_t halfmove = 0, fullmove = 1;
    if (fields.size() == 6) {
        if (fields[2] != "-" || fields[3] != "-")
            return std::unexpected(std::string("expected board/side or six-field xiangqi FEN"));
        const auto h = parse_counter(fields[4]);
        if (!h) return std::unexpected(std::string("invalid halfmove counter"));
        const auto f = parse_counter(fields[5]);
        if (!f) return std::unexpected(std::string("invalid fullmove counter"));
        if (*f == 0) return std::unexpected(std::string("fullmove must be positive"));
        halfmove = *h;
        fullmove = *f;
    } else if (fields.size() != 2) {
        return std::unexpected(std::string("expected board/side or six-field xiangqi FEN"));
    }

    EngineBoard board = EngineBoard::empty();
    board.halfmove_clock = halfmove;
    board.fullmove_number = fullmove;
    board.side_to_move = fields[1] == "w" ? RED : BLACK;

    std::vector<std::string_view> ranks;
    std::string_view rest = fields[0];
    // The text after the last slash is pushed too, so nine slashes give ten ranks and a trailing
    // slash gives an empty one, which counts.
    for (;;) {
        const size_t slash = rest.find('/');
        ranks.push_back(rest.substr(0, slash));
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    if (ranks.size() != 10) return std::unexpected(std::string("fen needs 10 ranks"));

    for (unsigned row = 0; row < 10; ++row) {
        const std::string_view part = ranks[row];
        size_t file = 0;
        for (size_t i = 0; i < part.size();) {
            const char c = part[i];
            if (c >= '0' && c <= '9') {
                // A digit skips that many files and may run past 9, which the width test after the
                // loop catches. A 0 is accepted and skips nothing.
                file += static_cast<size_t>(c - '0');
                ++i;
                continue;
            }
            const bool upper = c >= 'A' && c <= 'Z';
            const int kind = kind_of_letter(upper ? static_cast<char>(c - 'A' + 'a') : c);
            if (kind >= 0) {
                // Tested before placing, because file 9 would give the square of file 0 on the
                // next row: row 2 and file 9 make 27, which is row 3.
                if (file >= 9) return std::unexpected(std::string("rank too wide"));
                place_piece(board, row * 9 + static_cast<unsigned>(file),
                            piece_code(upper ? RED : BLACK, static_cast<unsigned>(kind)));
                ++file;
                ++i;
                continue;
            }
            const size_t n = scalar_length(part, i);
            // A byte that starts no UTF-8 scalar is quoted as the replacement character.
            return std::unexpected("bad fen char " +
                                   (n ? std::string(part.substr(i, n)) : std::string("\xEF\xBF\xBD")));
        }
        if (part.empty() || file != 9) return std::unexpected(std::string("rank width"));
    }
    // Black to move changes the key, so one placement hashes differently for each side. This has
    // to happen before the key is pushed to the history below.
    if (board.side_to_move == BLACK) board.key ^= ZOBRIST_SIDE;
    if (board.pieces[RED][General].none() || board.pieces[BLACK][General].none())
        return std::unexpected(std::string("both kings required"));
    board.key_history.push_back(board.key);
    // The root needs its own entry, since move generation reads the last one to learn whether the
    // side to move is in check.
    board.check_history.push_back(side_in_check(board, board.side_to_move));
    return board;
}

EngineBoard start_board() {
    auto board = parse_engine_fen(START_FEN);
    if (!board) engine_fatal("start position does not parse");
    return std::move(*board);
}

}  // namespace absearch
