/*
 * Checks and converts the parts of a record that end up in export files: a start position, a move,
 * a result, a comment, a whole move tree. The text readers return views or numbers and give an
 * absent value for malformed input, while the checks that must stop an export return an error
 * text. UTF-16 conversion runs in two steps, first the byte length of a character, then its scalar
 * value, and both must see the same length. The tree writers append to one caller-owned string
 * through the recursion, so after an error it holds a partial result that the caller has to drop.
 */
#include "velqa-formats/export/common.hpp"

#include <fmt/format.h>

namespace velqa::formats {

using record::RecordNode;

std::expected<ExportBoard, std::string> export_board_from_fen(std::string_view fen) {
    ExportBoard board;
    board.fill('.');
    const auto begin = fen.find_first_not_of(" \t\r\n\f\v");
    if (begin == std::string_view::npos) return std::unexpected("Missing FEN");
    const auto end = fen.find_first_of(" \t\r\n\f\v", begin);
    const std::string_view field = fen.substr(begin,
                                              end == std::string_view::npos ? std::string_view::npos : end - begin);
    std::vector<std::string_view> ranks;
    // The piece after the last slash is pushed before the loop ends, so a trailing slash adds an
    // empty rank: ten ranks and a final "/" count as eleven and are refused.
    for (std::size_t at = 0;;) {
        const auto slash = field.find('/', at);
        ranks.push_back(field.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at));
        if (slash == std::string_view::npos) break;
        at = slash + 1;
    }
    if (ranks.size() != 10) return std::unexpected("Bad FEN ranks");
    constexpr std::string_view kPieces = "rnbakcpRNBAKCP";
    for (std::size_t row = 0; row < 10; ++row) {
        unsigned col = 0;
        if (ranks[row].empty()) return std::unexpected("Bad FEN width");
        for (const char c : ranks[row]) {
            if (c >= '0' && c <= '9') {
                // Digits add up one by one, so "45" fills nine cells just as "9" does, and "0"
                // fills none.
                col += static_cast<unsigned>(c - '0');
                continue;
            }
            // The column test has to come before the write. A tenth piece in the last row would go
            // to index 9 * 9 + 9 = 90, one past the board, and in an earlier row it would land in
            // the next rank.
            if (col > 8 || kPieces.find(c) == std::string_view::npos) return std::unexpected("Bad FEN piece");
            board[row * 9 + col] = c;
            ++col;
        }
        if (col != 9) return std::unexpected("Bad FEN width");
    }
    return board;
}

namespace {

// Shared by the decimal and hexadecimal readers; letters count as digits only in base 16. One
// leading "+" is dropped, and a lone "+" is then empty and absent.
std::optional<std::uint32_t> parse_digits(std::string_view text, std::uint32_t max, unsigned base) {
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (const char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9')
            d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
        v = v * base + d;
        // Testing after each digit keeps v at or below max before the next multiplication, so the
        // 64-bit value cannot wrap however long the text is. With max 255, "256" stops at its
        // third digit.
        if (v > max) return std::nullopt;
    }
    return static_cast<std::uint32_t>(v);
}

}  // namespace

std::string_view export_fen_field(std::string_view fen, std::size_t index) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    std::size_t a = 0;
    // Each turn steps over one field and leaves a on the whitespace behind it, which the next turn
    // skips. Runs of whitespace therefore count as one separator.
    for (std::size_t i = 0;; ++i) {
        a = fen.find_first_not_of(ws, a);
        if (a == std::string_view::npos) return {};
        const auto b = fen.find_first_of(ws, a);
        if (i == index) return fen.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a);
        if (b == std::string_view::npos) return {};
        a = b;
    }
}

std::optional<std::uint32_t> parse_export_unsigned(std::string_view text, std::uint32_t max) {
    return parse_digits(text, max, 10);
}

std::optional<std::uint32_t> parse_export_hex(std::string_view text, std::uint32_t max) {
    return parse_digits(text, max, 16);
}

std::optional<std::uint8_t> export_u8_key(const record::TextMap& map, std::string_view key) {
    const auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    const auto v = parse_export_unsigned(it->second, 255);
    if (!v) return std::nullopt;
    return static_cast<std::uint8_t>(*v);
}

// The known results come from the enum, and the raw key only picks between the two draw codes.
std::uint8_t export_result_code(const record::RecordMeta& meta, std::string_view prefix) {
    using record::GameResult;
    const auto raw = export_u8_key(meta.source_metadata, fmt::format("{}.result_raw", prefix));
    switch (meta.result) {
        case GameResult::Red: return 1;
        case GameResult::Black: return 2;
        // An absent raw value compares unequal to 4, so a draw without the key becomes 3.
        case GameResult::Draw: return raw == 4 ? 4 : 3;
        case GameResult::Unknown: break;
    }
    const auto text = parse_export_unsigned(meta.result_text, 255);
    // Codes 1 to 4 are refused here because they would claim a result that the record marks as
    // unknown: the text "7" gives 7, while "2" or "abc" gives 0.
    return text && *text >= 5 ? static_cast<std::uint8_t>(*text) : 0;
}

// Checks the shape and the board range only, not whether the move is legal. "h2e2" gives file 7,
// rank 2, file 4, rank 2.
std::expected<ExportSquares, std::string> check_export_uci(std::string_view m) {
    auto file = [](char c) { return c >= 'a' && c <= 'i'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (m.size() != 4 || !file(m[0]) || !digit(m[1]) || !file(m[2]) || !digit(m[3]))
        return std::unexpected(fmt::format("Bad UCI in export: {}", m));
    return ExportSquares{static_cast<unsigned>(m[0] - 'a'), static_cast<unsigned>(m[1] - '0'),
                         static_cast<unsigned>(m[2] - 'a'), static_cast<unsigned>(m[3] - '0')};
}

std::string export_comment_text(const RecordNode& node) {
    const bool external = node.comment_external && !node.comment_external->empty();
    const bool mine = node.comment_mine && !node.comment_mine->empty();
    if (external && mine)
        return fmt::format("{}\n{} {}", *node.comment_external, kPersonalNoteLabel, *node.comment_mine);
    if (external) return *node.comment_external;
    if (mine) return *node.comment_mine;
    return {};
}

// The index must be inside the text. The result is at least 1, so loops that step by it make
// progress even on malformed bytes. Overlong forms and surrogates still get their full length here
// and are turned into U+FFFD by utf8_scalar.
std::size_t utf8_char_length(std::string_view s, std::size_t i) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b >= 0xF0 && b < 0xF8 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    if (b >= 0xF8) n = 1;
    if (i + n > s.size()) return 1;
    for (std::size_t k = 1; k < n; ++k)
        if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
    return n;
}

namespace {

// The scalar of the sequence at s[i] of length n, U+FFFD when it is not a valid one.
char32_t utf8_scalar(std::string_view s, std::size_t i, std::size_t n) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (n == 1) return b < 0x80 ? b : 0xFFFD;
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    // Smallest scalar that needs each length, indexed by n. The bytes C0 80 decode to 0, below
    // 0x80, and so count as overlong.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0xFFFD;
    return c;
}

void put_unit(std::string& out, std::uint32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
}

}  // namespace

std::string utf8_to_utf16le(std::string_view s) {
    std::string out;
    // Twice the input is an upper bound: a single byte yields one two-byte unit, and longer
    // sequences yield no more than two bytes per input byte.
    out.reserve(s.size() * 2);
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t n = utf8_char_length(s, i);
        const char32_t c = utf8_scalar(s, i, n);
        if (c >= 0x10000) {
            // Scalars beyond 16 bits need a surrogate pair. U+1F600 leaves 0xF600 after the
            // subtraction, which gives D83D and then DE00.
            put_unit(out, 0xD800 + ((c - 0x10000) >> 10));
            put_unit(out, 0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            put_unit(out, c);
        }
        i += n;
    }
    return out;
}

std::size_t utf8_prefix_fitting(std::string_view text, std::size_t limit,
                                std::size_t (*size_of)(std::string_view character)) {
    std::size_t used = 0, i = 0;
    while (i < text.size()) {
        const std::size_t n = utf8_char_length(text, i);
        const std::size_t size = size_of(text.substr(i, n));
        // Stops at the first character that does not fit, even if a later, smaller one would,
        // because the result has to be a prefix.
        if (used + size > limit) break;
        used += size;
        i += n;
    }
    return i;
}

std::expected<void, std::string> write_cbr_moves(std::string& out, const std::vector<RecordNode>& siblings,
                                                 std::size_t depth) {
    // This test runs even for an empty list, and the last move of a line still recurses once. A
    // line of 512 moves therefore ends at depth 512 and passes, and one more move fails.
    if (depth > kExportMaxDepth) return std::unexpected(std::string(kExportTreeTooDeep));
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        const RecordNode& node = siblings[i];
        const auto sq = check_export_uci(node.move_uci);
        if (!sq) return std::unexpected(sq.error());
        const std::string comment = utf8_to_utf16le(export_comment_text(node));
        std::uint8_t flags = 0;
        // Bit 1 says that no reply follows, bit 2 that another sibling comes after this subtree,
        // and bit 4 that a comment length and text follow. Without bit 4 no length is written at
        // all.
        if (node.children.empty()) flags |= 1;
        if (i + 1 < siblings.size()) flags |= 2;
        if (!comment.empty()) flags |= 4;
        out.push_back(static_cast<char>(flags));
        out.push_back(static_cast<char>(export_u8_key(node.ext, "cbr.b1").value_or(0)));
        // Squares count row by row from Black's back rank, as in ExportBoard, so the rank is
        // flipped: h2 becomes (9 - 2) * 9 + 7 = 70.
        out.push_back(static_cast<char>((9 - sq->from_rank) * 9 + sq->from_file));
        out.push_back(static_cast<char>((9 - sq->to_rank) * 9 + sq->to_file));
        if (!comment.empty()) {
            const auto n = static_cast<std::uint32_t>(comment.size());
            // The length counts UTF-16 bytes, not characters, and goes out low byte first.
            for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((n >> (8 * k)) & 0xFF));
            out += comment;
        }
        if (auto r = write_cbr_moves(out, node.children, depth + 1); !r) return r;
    }
    return {};
}

// The closing mark keeps different trees with the same moves apart: h2e2 answered by h9g7 gives
// "h2e2h9g7)))", while the two as siblings give "h2e2)h9g7))".
void move_tree_signature(const RecordNode& node, std::string& text) {
    for (const auto& child : node.children) {
        text += child.move_uci;
        move_tree_signature(child, text);
    }
    text += ')';
}

}  // namespace velqa::formats
