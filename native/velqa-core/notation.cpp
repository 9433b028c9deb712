/*
 * Writes moves as coordinates, WXF or Vietnamese text, and reads coordinate text back into moves.
 * The writers look up the mover by id and take its start square from pieces, so they need the
 * position before the move is applied. File numbers and direction depend on the mover's side,
 * while coordinates are the same for both. The readers differ in strictness, from matching a
 * square to testing full legality.
 */
#include "velqa-core/notation.hpp"

#include <algorithm>
#include <vector>

namespace velqa::core {
namespace {

// This and the Vietnamese names are indexed by the numeric value of PieceKind and must keep its
// order.
constexpr std::string_view kNotationWxfLetters = "KAEHRCP";
constexpr std::string_view kVietnameseNames[kPieceKinds] = {"Tướng", "Sĩ", "Tượng", "Mã", "Xe", "Pháo", "Tốt"};

const Piece* moving_piece(std::span<const Piece> pieces, const Move& move) {
    for (const Piece& p : pieces) {
        if (p.id == move.piece_id) return &p;
    }
    return nullptr;
}

void append_square(std::string& out, int file, int rank) {
    out += static_cast<char>('a' + file);
    // Ranks are stored from the top but written from the bottom, so file 7, rank 7 is "h2".
    out += static_cast<char>('0' + (9 - rank));
}

// Each side counts files from its own right: file 7 is 2 for Red and 8 for Black.
int file_number(Side side, int file) { return side == Side::Red ? 9 - file : file + 1; }

enum class Direction { Sideways, Forward, Backward };

Direction direction_of(const Piece& p, const Move& m) {
    if (m.to_rank == p.rank) return Direction::Sideways;
    // Red advances towards rank 0 and Black towards rank 9.
    bool forward = p.side == Side::Red ? m.to_rank < p.rank : m.to_rank > p.rank;
    return forward ? Direction::Forward : Direction::Backward;
}

// Destination file number for diagonal movers and sideways moves, else ranks moved.
int move_number(const Piece& p, const Move& m, Direction d) {
    // These kinds change file whenever they move, so the destination file is given even for
    // forward and backward moves. A Red Horse from file 7 to file 6 gets 9 - 6 = 3, while a Cannon
    // going from rank 7 to rank 5 gets 2.
    bool diagonal = p.kind == PieceKind::Advisor || p.kind == PieceKind::Elephant || p.kind == PieceKind::Horse;
    if (diagonal || d == Direction::Sideways) return file_number(p.side, m.to_file);
    return m.to_rank > p.rank ? m.to_rank - p.rank : p.rank - m.to_rank;
}

bool coordinate_shape(std::string_view t) {
    auto letter = [](char c) { return c >= 'a' && c <= 'i'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    return t.size() == 4 && letter(t[0]) && letter(t[2]) && digit(t[1]) && digit(t[3]);
}

// "trước"/"sau", "trước"/"giữa"/"sau", or the 1-based place among four or more.
std::string tandem_part(std::span<const Piece> pieces, const Piece& mover) {
    const std::vector<const Piece*> same = tandem_pieces(pieces, mover);
    if (same.size() < 2) return {};
    // Compares addresses, so mover must be an element of pieces and not a copy; a copy would not
    // be found and would get a place past the end.
    std::size_t place = std::find(same.begin(), same.end(), &mover) - same.begin();
    if (same.size() == 2) return place == 0 ? "trước" : "sau";
    if (same.size() == 3) return place == 0 ? "trước" : place == 1 ? "giữa" : "sau";
    return std::to_string(place + 1);
}

}  // namespace

std::vector<const Piece*> tandem_pieces(std::span<const Piece> pieces, const Piece& mover) {
    std::vector<const Piece*> same;
    for (const Piece& p : pieces) {
        if (p.side == mover.side && p.kind == mover.kind && p.file == mover.file) same.push_back(&p);
    }
    // Counts rows from the enemy's edge, so the smallest value is the front piece for either side.
    // Two Red pieces on ranks 3 and 6 come out in that order; for Black the values are 6 and 3 and
    // the order reverses.
    auto advancement = [&](const Piece* p) { return mover.side == Side::Red ? p->rank : 9 - p->rank; };
    std::stable_sort(same.begin(), same.end(),
                     [&](const Piece* a, const Piece* b) { return advancement(a) < advancement(b); });
    return same;
}

std::string format_move_uci(std::span<const Piece> pieces, const Move& move) {
    const Piece* p = moving_piece(pieces, move);
    // An id that is not in pieces gives an empty string, as in the other two writers.
    if (p == nullptr) return {};
    std::string out;
    append_square(out, p->file, p->rank);
    append_square(out, move.to_file, move.to_rank);
    return out;
}

std::optional<Move> move_from_coordinates(std::string_view t, std::span<const Piece> pieces) {
    const auto file_ok = [](char c) { return c >= 'a' && c <= 'i'; };
    const auto rank_ok = [](char c) { return c >= '0' && c <= '9'; };
    if (t.size() != 4 || !file_ok(t[0]) || !rank_ok(t[1]) || !file_ok(t[2]) || !rank_ok(t[3])) return std::nullopt;
    const auto file = [](char c) { return std::uint8_t(c - 'a'); };
    const auto rank = [](char c) { return std::uint8_t(9 - (c - '0')); };
    // Takes the first piece on the start square whatever its side, and doesn't test whether it can
    // make the move; parse_uci_move below checks both.
    for (const Piece& p : pieces)
        if (p.file == file(t[0]) && p.rank == rank(t[1])) return Move{file(t[2]), rank(t[3]), p.id};
    return std::nullopt;
}

std::expected<Move, std::string> parse_uci_move(std::span<const Piece> pieces, Side side, std::string_view text) {
    if (!coordinate_shape(text)) return std::unexpected("Nước không hợp lệ: " + std::string(text));
    int from_file = text[0] - 'a', from_rank = 9 - (text[1] - '0');
    int to_file = text[2] - 'a', to_rank = 9 - (text[3] - '0');
    const Piece* mover = nullptr;
    for (const Piece& p : pieces) {
        // A piece of the other side on the start square is passed over, so it leads to the same
        // error as an empty square.
        if (p.file == from_file && p.rank == from_rank && p.side == side) {
            mover = &p;
            break;
        }
    }
    if (mover == nullptr) return std::unexpected("Không có quân đúng bên: " + std::string(text));
    // The mover is settled first because the legality test needs it, and its id is then what the
    // returned Move carries.
    if (!is_legal_move(pieces, *mover, to_file, to_rank)) {
        return std::unexpected("Nước trái luật: " + std::string(text));
    }
    return Move{static_cast<std::uint8_t>(to_file), static_cast<std::uint8_t>(to_rank), mover->id};
}

std::string format_move_wxf(std::span<const Piece> pieces, const Move& move) {
    const Piece* p = moving_piece(pieces, move);
    if (p == nullptr) return {};
    Direction d = direction_of(*p, move);
    std::string out;
    out += kNotationWxfLetters[static_cast<std::size_t>(p->kind)];
    // The file number is written even when pieces of one kind share the file; matching tandem
    // spellings is left to the move text resolver. A Red Cannon moving h2 to e2 gives "C2=5".
    out += std::to_string(file_number(p->side, p->file));
    out += d == Direction::Sideways ? '=' : d == Direction::Forward ? '+' : '-';
    out += std::to_string(move_number(*p, move, d));
    return out;
}

std::string format_move_vietnamese(std::span<const Piece> pieces, const Move& move) {
    const Piece* p = moving_piece(pieces, move);
    if (p == nullptr) return {};
    Direction d = direction_of(*p, move);
    std::string file_part;
    // For Advisors and Elephants the part stays empty, so they are named by file number even when
    // two share a file. Other kinds fall back to the number when they stand alone, as in "Pháo 2
    // bình 5".
    if (p->kind != PieceKind::Advisor && p->kind != PieceKind::Elephant) file_part = tandem_part(pieces, *p);
    if (file_part.empty()) file_part = std::to_string(file_number(p->side, p->file));
    std::string out(kVietnameseNames[static_cast<std::size_t>(p->kind)]);
    out += ' ';
    out += file_part;
    out += d == Direction::Sideways ? " bình " : d == Direction::Forward ? " tiến " : " thoái ";
    out += std::to_string(move_number(*p, move, d));
    return out;
}

std::optional<Piece> notation_find_piece_at(std::span<const Piece> pieces, Side side, std::string_view text) {
    if (text.size() < 2) return std::nullopt;
    // Reads just the first two characters, so a whole move text works as well. Characters outside
    // the board's range give a square that no piece on the board occupies. The piece is returned
    // as a copy.
    int file = text[0] - 'a', rank = 9 - (text[1] - '0');
    for (const Piece& p : pieces) {
        if (p.side == side && p.file == file && p.rank == rank) return p;
    }
    return std::nullopt;
}

bool uci_destination_reachable(std::span<const Piece> pieces, const Piece& piece, std::string_view text) {
    if (text.size() < 4) return false;
    // Looks at the destination half of the text; the start square is not compared with piece, so
    // the caller must pass the matching one. The test uses pseudo-legal destinations, not the
    // is_legal_move check of parse_uci_move.
    int file = text[2] - 'a', rank = 9 - (text[3] - '0');
    for (const Square& d : pseudo_legal_destinations(pieces, piece)) {
        if (d.file == file && d.rank == rank) return true;
    }
    return false;
}

}  // namespace velqa::core
