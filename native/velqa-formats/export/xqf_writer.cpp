/*
 * Builds one XQF file in memory: a zero-filled header that is patched at fixed offsets, then a
 * root entry, then the move entries in pre-order. Text goes through GB18030, cut to fit in the
 * header slots and in full for comments. The start position is turned into 32 piece slots, 16 for
 * each side. The header must exist at full size before anything is appended, because the tree
 * starts right behind it. An error at any step returns its text and discards the buffer.
 */
#include "velqa-base/charset.hpp"
#include "velqa-formats/export/common.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-formats/xqf_format.hpp"

#include <algorithm>

namespace velqa::formats {

using record::CanonicalRecord;
using record::RecordNode;

// Replaces the encoder's own failure with the one fixed text that export_error_user_text looks up.
std::expected<std::string, std::string> encode_gb18030(std::string_view text) {
    auto bytes = base::encode_gb18030(text);
    if (!bytes) return std::unexpected("Text cannot be encoded as GB18030");
    return std::move(*bytes);
}

// A FEN with no second field counts as not Black to move.
bool fen_black_to_move(std::string_view fen) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    auto a = fen.find_first_not_of(ws);
    if (a == std::string_view::npos) return false;
    a = fen.find_first_of(ws, a);
    if (a == std::string_view::npos) return false;
    a = fen.find_first_not_of(ws, a);
    if (a == std::string_view::npos) return false;
    const auto b = fen.find_first_of(ws, a);
    return fen.substr(a, b == std::string_view::npos ? std::string_view::npos : b - a) == "b";
}

namespace {

// Low byte first: 300 goes out as 2C 01 00 00.
void put_u32(std::string& out, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// The length is written even for an empty comment, as four zero bytes, unlike in the CCBridge
// records.
std::expected<void, std::string> put_comment(std::string& out, const RecordNode& node) {
    auto bytes = encode_gb18030(export_comment_text(node));
    if (!bytes) return std::unexpected(bytes.error());
    put_u32(out, static_cast<std::uint32_t>(bytes->size()));
    out += *bytes;
    return {};
}

// Four bytes is the longest GB18030 character, so a failed encoding is counted at its upper bound.
std::size_t gb18030_char_size(std::string_view c) {
    auto b = base::encode_gb18030(c);
    return b ? b->size() : 4;
}

// The GB18030 bytes of the longest prefix of whole characters that fits `limit`. GB18030
// is stateless, so the prefix's bytes are those of its characters in a row.
std::expected<std::string, std::string> encode_cut(std::string_view text, std::size_t limit) {
    // The whole text is encoded before any cut, so a character that cannot be encoded fails the
    // export even if it lies beyond the limit.
    auto bytes = encode_gb18030(text);
    if (!bytes || bytes->size() <= limit) return bytes;
    return encode_gb18030(text.substr(0, utf8_prefix_fitting(text, limit, gb18030_char_size)));
}

}  // namespace

std::expected<void, std::string> write_xqf_moves(std::string& out, const std::vector<RecordNode>& siblings,
                                                 std::size_t depth) {
    if (depth > kExportMaxDepth) return std::unexpected(std::string(kExportTreeTooDeep));
    for (std::size_t i = 0; i < siblings.size(); ++i) {
        const RecordNode& node = siblings[i];
        const auto sq = check_export_uci(node.move_uci);
        if (!sq) return std::unexpected(sq.error());
        std::uint8_t flags = 0;
        // The high half of the byte says that replies follow, the low half that another sibling
        // comes after this subtree.
        if (!node.children.empty()) flags |= 0xF0;
        if (i + 1 < siblings.size()) flags |= 0x0F;
        // A square is file * 10 + rank plus an offset that differs for origin and target: h2e2
        // gives 72 + 24 = 96 and 42 + 32 = 74. The largest value, 89 + 32 = 121, fits the byte.
        out.push_back(static_cast<char>(sq->from_file * 10 + sq->from_rank + 24));
        out.push_back(static_cast<char>(sq->to_file * 10 + sq->to_rank + 32));
        out.push_back(static_cast<char>(flags));
        out.push_back(0);
        if (auto r = put_comment(out, node); !r) return r;
        if (auto r = write_xqf_moves(out, node.children, depth + 1); !r) return r;
    }
    return {};
}

std::expected<std::string, std::string> export_xqf(const CanonicalRecord& rec) {
    using record::RecordType;
    const auto& m = rec.meta;
    std::string out(xqf::kHeaderSize, '\0');
    out[0] = 'X';
    out[1] = 'Q';
    out[xqf::kVersion] = 10;
    // Slots that no piece takes keep 0xFF. A real square is at most 89, so the two cannot be
    // confused.
    std::fill_n(out.begin() + xqf::kPieces, 32, static_cast<char>(0xFF));

    const std::uint8_t result = export_result_code(m, "xqf");
    // Codes from 5 up, which export_result_code can take from the result text, are written as 0
    // here.
    out[xqf::kResult] = static_cast<char>(result >= 5 ? 0 : result);
    out[xqf::kWhoPlay] = static_cast<char>(export_u8_key(m.source_metadata, "xqf.who_play").value_or(0));
    std::uint8_t type = 0;
    switch (m.record_type) {
        case RecordType::Full: type = 0; break;
        case RecordType::Opening: type = 1; break;
        case RecordType::Middlegame: type = 2; break;
        case RecordType::Endgame: type = 3; break;
        // These two types have no code of their own, so the raw value kept in the metadata is
        // used, or 0 without one.
        case RecordType::Unknown:
        case RecordType::Composed: type = export_u8_key(m.source_metadata, "xqf.type_raw").value_or(0); break;
    }
    out[xqf::kType] = static_cast<char>(type);

    const auto title_b = m.source_metadata.find(std::string_view("xqf.title_b"));
    // Each slot is a length byte followed by the text, so the limit is one less than the slot's
    // size: 63 bytes at offset 80 end right before offset 144. A larger limit would run into the
    // next slot.
    const struct {
        std::size_t offset, limit;
        std::string_view text;
    } slots[] = {
        {80, 63, m.title},
        {144, 63, title_b == m.source_metadata.end() ? std::string_view() : std::string_view(title_b->second)},
        {208, 63, m.event},
        {272, 15, m.date},
        {288, 15, m.site},
        {304, 15, m.red},
        {320, 15, m.black},
        {336, 63, m.time_rule},
        {400, 15, m.red_time},
        {416, 15, m.black_time},
        {464, 15, m.annotator},
        {480, 15, m.author},
    };
    for (const auto& s : slots) {
        auto bytes = encode_cut(s.text, s.limit);
        if (!bytes) return std::unexpected(bytes.error());
        out[s.offset] = static_cast<char>(bytes->size());
        std::copy(bytes->begin(), bytes->end(), out.begin() + static_cast<std::ptrdiff_t>(s.offset + 1));
    }

    const auto board = export_board_from_fen(rec.start_fen);
    if (!board) return std::unexpected(board.error());
    std::array<bool, 32> used{};
    for (std::size_t cell = 0; cell < board->size(); ++cell) {
        const char c = (*board)[cell];
        if (c == '.') continue;
        const bool red = c >= 'A' && c <= 'Z';
        const char letter = red ? c : static_cast<char>(c - 'a' + 'A');
        const std::size_t base = red ? 0 : 16;
        std::size_t slot = 32;
        // Takes the first free slot of the same letter, with Red in 0 to 15 and Black in 16 to 31.
        // A second Red rook thus gets the next R slot, and a piece with no slot left fails the
        // export.
        for (std::size_t k = 0; k < 16; ++k) {
            if (!used[base + k] && xqf::kPieceLetters[k] == letter) {
                slot = base + k;
                break;
            }
        }
        if (slot == 32) return std::unexpected("Too many pieces for XQF");
        used[slot] = true;
        const std::size_t row = cell / 9, col = cell % 9;
        // Board rows run from Black's side, so the rank is flipped: the Red king on e0 is cell 85,
        // row 9 and column 4, and is stored as 40.
        out[xqf::kPieces + slot] = static_cast<char>(col * 10 + (9 - row));
    }

    // The root entry has the layout of a move entry with zero squares. It has no siblings, so only
    // the high half of its flags can be set.
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<char>(rec.root.children.empty() ? 0 : 0xF0));
    out.push_back(0);
    if (auto r = put_comment(out, rec.root); !r) return std::unexpected(r.error());
    // The side to move in the FEN is not copied into the header, so without a first move nothing
    // in the output would show that Black starts.
    if (rec.root.children.empty() && fen_black_to_move(rec.start_fen))
        return std::unexpected("XQF source reader cannot preserve Black to move without a first move; use TSM");
    if (auto r = write_xqf_moves(out, rec.root.children, 0); !r) return std::unexpected(r.error());
    return out;
}

}  // namespace velqa::formats
