#include "velqa-formats/other.hpp"

#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"

#include <algorithm>

namespace velqa::formats {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
std::size_t cell_of(char file, char row) { return static_cast<std::size_t>(row - '0') * 9 + static_cast<std::size_t>(file - '0'); }

}  // namespace

bool txt_first_move_is_black(std::string_view cells, char file, char row) {
    if (!is_digit(file) || !is_digit(row) || file >= '9') return false;
    const std::size_t at = cell_of(file, row);
    return at < cells.size() && cells[at] >= 'a' && cells[at] <= 'z';
}

std::expected<record::CanonicalRecord, std::string> parse_txt_record(std::string_view bytes) {
    auto text = decode_record_text(bytes);
    if (!text) return std::unexpected(text.error());
    auto rec = new_source_record(record::SourceFormat::Txt);

    std::optional<std::string> position;
    std::string moves;
    std::string_view rest = *text;
    for (;;) {
        const auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_whitespace(line);
        if (line.size() >= 9 && line.starts_with("position=")) position = std::string(line.substr(9));
        else if (line.starts_with("moves=")) moves += line.substr(6);
        else moves += line;
        if (lf == std::string_view::npos) break;
    }

    if (position) {
        const std::string& p = *position;
        if (p.size() != 64 || !std::all_of(p.begin(), p.end(), is_digit))
            return std::unexpected(std::string("TXT position must contain 64 digits"));
        std::string cells(90, '.');
        for (std::size_t i = 0; i < 32; ++i) {
            const char file = p[2 * i], row = p[2 * i + 1];
            if (file == '9' && row == '9') continue;
            if (file > '8') return std::unexpected(std::string("Invalid TXT square"));
            char& cell = cells[cell_of(file, row)];
            if (cell != '.') return std::unexpected(std::string("Duplicate TXT square"));
            const char letter = kTxtPieceOrder[i % 16];
            cell = i >= 16 ? static_cast<char>(letter - 'A' + 'a') : letter;
        }
        const bool black = moves.size() >= 2 && txt_first_move_is_black(cells, moves[0], moves[1]);
        rec.start_fen = board_to_fen(cells, black);
    }

    if (moves.size() % 4 || !std::all_of(moves.begin(), moves.end(), is_digit))
        return std::unexpected(std::string("TXT moves must be coordinate quadruples"));
    TreeBuilder builder;
    std::size_t current = 0;
    for (std::size_t i = 0; i < moves.size(); i += 4) {
        const unsigned x1 = static_cast<unsigned>(moves[i] - '0'), y1 = static_cast<unsigned>(moves[i + 1] - '0');
        const unsigned x2 = static_cast<unsigned>(moves[i + 2] - '0'), y2 = static_cast<unsigned>(moves[i + 3] - '0');
        auto move = coordinate_move_text(x1, 9 - y1, x2, 9 - y2);
        if (!move) return std::unexpected(move.error());
        auto index = builder.add_node(current, std::move(*move));
        if (!index) return std::unexpected(index.error());
        current = *index;
    }
    auto root = std::move(builder).finish();
    if (!root) return std::unexpected(root.error());
    rec.root = std::move(*root);
    return rec;
}

}  // namespace velqa::formats
