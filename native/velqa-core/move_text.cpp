/*
 * Resolves a written move by finding the legal moves it could mean and demanding exactly one. The
 * text is first folded to ASCII forms; four-character coordinates are then tried, and text of that
 * shape is decided there. Other input is rewritten to one WXF spelling and compared with the WXF
 * text of each legal move, except "dv-san:" bodies, which are matched by kind and destination
 * square. Each successful path ends in play, which writes the coordinates before changing the
 * position.
 */
#include "velqa-core/move_text.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"

namespace velqa::core {
namespace {

// Indexed by the numeric value of PieceKind, so the order must follow that enum.
constexpr std::string_view kWxfLetters = "KAEHRCP";

// Full-width ASCII forms (U+FF01-U+FF5E), which some databases write for every sign,
// letter and digit of a move, as their ASCII twins; every notation reads the folded text.
std::string fold_full_width(std::string_view text) {
    // Characters outside the range are copied as their original bytes rather than encoded again. A
    // full-width A, U+FF21, less 0xFEE0 is 0x41, plain 'A'.
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t at = i;
        const char32_t c = base::next_char(text, i);
        if (c >= U'\uFF01' && c <= U'\uFF5E')
            out.push_back(static_cast<char>(c - 0xFEE0));
        else
            out.append(text.substr(at, i - at));
    }
    return out;
}

// The character table of the WXF matcher; nullopt drops the character.
std::optional<char32_t> normal_char(char32_t c) {
    if (base::is_white_space(c)) return std::nullopt;
    // Latin B means an Elephant here, while B as the rear tag comes out of 后 or 後. Running the
    // table twice would therefore turn a rear tag into an Elephant, so text must pass through it
    // once.
    switch (c) {
        case U'.': return U'=';
        case U'B':
        case U'b':
        case U'e':
        case U'相':
        case U'象': return U'E';
        case U'N':
        case U'n':
        case U'h':
        case U'馬':
        case U'马': return U'H';
        case U'a':
        case U'士':
        case U'仕': return U'A';
        case U'c':
        case U'炮':
        case U'砲': return U'C';
        case U'k':
        case U'帅':
        case U'帥':
        case U'将':
        case U'將': return U'K';
        case U'p':
        case U'兵':
        case U'卒': return U'P';
        case U'r':
        case U'車':
        case U'车':
        case U'俥': return U'R';
        case U'前': return U'F';
        case U'后':
        case U'後': return U'B';
        case U'中': return U'M';
        case U'進':
        case U'进': return U'+';
        case U'退': return U'-';
        case U'平': return U'=';
        case U'一': return U'1';
        case U'二': return U'2';
        case U'三': return U'3';
        case U'四': return U'4';
        case U'五': return U'5';
        case U'六': return U'6';
        case U'七': return U'7';
        case U'八': return U'8';
        case U'九': return U'9';
        default: break;
    }
    return c;
}

std::string normalize_move_text(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        // Mapping character by character turns 炮二平五 into C2=5 and 前炮平五 into FC=5.
        if (auto m = normal_char(base::next_char(text, i))) base::append_utf8(out, *m);
    }
    return out;
}

// Works in code points, so the positions used by the caller count characters and not UTF-8 bytes.
std::vector<char32_t> chars_of(std::string_view s) {
    std::vector<char32_t> out;
    for (std::size_t i = 0; i < s.size();) out.push_back(base::next_char(s, i));
    return out;
}

// The "dv:" dialect, rewritten as WXF text.
std::expected<std::string, std::string> delvan_to_wxf(std::string_view rest) {
    std::vector<char32_t> cs = chars_of(rest);
    char letter = 0;
    // Index of the first character after the piece name, which is 2 when the name is the
    // two-letter Tg.
    std::size_t at = 1;
    // Tg has to be tested before the single T, or Tg5.1 would be read as an Elephant. It gives
    // K5+1.
    if (cs.size() >= 2 && cs[0] == U'T' && cs[1] == U'g') {
        letter = 'K';
        at = 2;
    } else if (!cs.empty()) {
        switch (cs[0]) {
            case U'S': letter = 'A'; break;
            case U'T': letter = 'E'; break;
            case U'M': letter = 'H'; break;
            case U'X': letter = 'R'; break;
            case U'P': letter = 'C'; break;
            case U'B':
            case U'C': letter = 'P'; break;
            default: break;
        }
    }
    if (letter == 0) return std::unexpected("Quân Delvan không hợp lệ: " + std::string(rest));
    // Can't wrap, because a letter was found and so at least `at` characters exist. Two left means
    // action and destination; three means an origin comes first.
    std::size_t left = cs.size() - at;
    if (left != 2 && left != 3) return std::unexpected("Ký pháp Delvan không hợp lệ: " + std::string(rest));
    char32_t action_c = cs[cs.size() - 2], dest = cs[cs.size() - 1];
    // The signs shift meaning: '.' becomes forward, '/' backward and '-' sideways, so P2-5 turns
    // into C2=5.
    char action = action_c == U'.' ? '+' : action_c == U'/' ? '-' : action_c == U'-' ? '=' : 0;
    if (action == 0) return std::unexpected("Delvan action: " + std::string(rest));
    if (dest < U'1' || dest > U'9') return std::unexpected("Delvan destination: " + std::string(rest));
    std::string out;
    if (left == 2) {
        // Without an origin the file is left open as '?', which wxf_matches accepts for any file.
        out = {letter, '?', action, static_cast<char>(dest)};
        return out;
    }
    char32_t origin = cs[at];
    if (origin >= U'1' && origin <= U'9') {
        out = {letter, static_cast<char>(origin), action, static_cast<char>(dest)};
    } else if (origin == U't' || origin == U'g' || origin == U's') {
        // Here the tag goes before the letter, so Pt-6 becomes FC=6.
        char tag = origin == U't' ? 'F' : origin == U'g' ? 'M' : 'B';
        out = {tag, letter, action, static_cast<char>(dest)};
    } else {
        return std::unexpected("Delvan origin: " + std::string(rest));
    }
    return out;
}

bool file_letter(char c) { return c >= 'a' && c <= 'i'; }

// "F", "M" or "B" for a mover sharing its file with pieces of its kind, else empty.
std::string tandem_tag(std::span<const Piece> pieces, const Piece& mover) {
    // The list runs from the most advanced piece back and is compared by address, so mover must be
    // an element of pieces. With four or more on a file, each piece between the ends gets M, and
    // the tag alone doesn't tell them apart.
    const std::vector<const Piece*> same = tandem_pieces(pieces, mover);
    if (same.size() < 2) return {};
    if (same.front() == &mover) return "F";
    if (same.back() == &mover) return "B";
    return "M";
}

const Piece* piece_with_id(std::span<const Piece> pieces, std::uint8_t id) {
    for (const Piece& p : pieces) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

bool wxf_matches(std::span<const Piece> pieces, const Piece& mover, const std::string& wxf, const std::string& text) {
    if (wxf == text) return true;
    // Drops the letter and file, leaving "=5" from "C2=5". substr throws if wxf is shorter than
    // two characters, so the move's piece must exist in pieces; the caller checks that first.
    std::string_view tail = std::string_view(wxf).substr(2);
    // An open file still needs the same letter and the same tail: "C?=5" matches both C2=5 and
    // C8=5.
    if (text.size() >= 2 && text[1] == '?' && text[0] == wxf[0] && text.size() == wxf.size() &&
        std::string_view(text).substr(2) == tail)
        return true;
    std::string tag = tandem_tag(pieces, mover);
    if (tag.empty()) return false;
    return text == tag + kWxfLetters[static_cast<std::size_t>(mover.kind)] + std::string(tail);
}

// Delvan SAN body: kind letter, optional origin file letter, destination square.
std::expected<std::vector<Move>, std::string> san_matches(const Position& pos, std::string_view text) {
    auto bad = [&] { return std::unexpected("Delvan SAN không hợp lệ: " + std::string(text)); };
    // The lengths include the seven characters of "dv-san:", leaving a body of three or four.
    if (text.size() != 10 && text.size() != 11) return bad();
    std::string_view body = text.substr(7);
    char first = body[0], file_c = body[body.size() - 2], digit = body[body.size() - 1];
    if (!file_letter(file_c) || digit < '0' || digit > '9') return bad();
    if (std::string_view("ACEHKNPR").find(first) == std::string_view::npos) return bad();
    if (body.size() == 4 && !file_letter(body[1])) return bad();
    // Rank 0 is the far row while the text counts up from the near one. "Che2" gives file 4 and
    // rank 9 - 2 = 7, with h as the origin file.
    int to_file = file_c - 'a', to_rank = 9 - (digit - '0');
    std::vector<Move> out;
    for (const Move& m : legal_moves(pos.pieces, pos.side_to_move)) {
        const Piece* p = piece_with_id(pos.pieces, m.piece_id);
        if (p == nullptr || kWxfLetters[static_cast<std::size_t>(p->kind)] != first) continue;
        if (m.to_file != to_file || m.to_rank != to_rank) continue;
        if (body.size() == 4 && p->file != body[1] - 'a') continue;
        out.push_back(m);
    }
    return out;
}

ResolvedMove play(Position& pos, const Move& move) {
    ResolvedMove out;
    // The coordinates must be written before the move is applied, since they take the start square
    // from the piece's current place.
    out.uci = format_move_uci(pos.pieces, move);
    apply_move_in_place(pos.pieces, move);
    out.fen_after = write_fen(pos.pieces, opponent(pos.side_to_move));
    return out;
}

}  // namespace

std::expected<ResolvedMove, std::string> resolve_move_text(std::string_view fen, std::string_view written) {
    auto parsed = parse_fen_position(fen);
    if (!parsed) return std::unexpected("FEN: " + fen_error_text(parsed.error()));
    Position& pos = *parsed;
    // Errors quote the text as written; everything is read from its folded form.
    const std::string folded = fold_full_width(written);
    const std::string_view text = folded;

    std::string coord;
    // Dropping '-' and lowering ASCII letters makes H2-E2 into h2e2. "C2-5" shrinks to three
    // characters and so falls through to the other notations.
    for (char c : text) {
        if (c == '-') continue;
        coord += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (coord.size() == 4 && lower(coord[0]) && digit(coord[1]) && lower(coord[2]) && digit(coord[3])) {
        // From here the text counts as coordinates for good: a wrong square or illegal move
        // returns its own error and no other notation is tried.
        auto move = parse_uci_move(pos.pieces, pos.side_to_move, coord);
        if (!move) return std::unexpected(move.error());
        return play(pos, *move);
    }

    std::string wxf;
    if (text.size() > 2 && text.starts_with("dv:")) {
        auto converted = delvan_to_wxf(text.substr(3));
        if (!converted) return std::unexpected(converted.error());
        // Already in WXF form, so it skips normalize_move_text, which would read its rear tag B as
        // an Elephant.
        wxf = std::move(*converted);
    } else {
        wxf = normalize_move_text(text);
    }
    // Tandem signs after the letter (C+=5) or before it (+C=5): the front or rear piece.
    if (wxf.size() == 4 && (wxf[1] == '+' || wxf[1] == '-')) {
        // C+=5 becomes F, C and "=5", that is FC=5, the spelling the tandem comparison expects.
        wxf = std::string(1, wxf[1] == '+' ? 'F' : 'B') + wxf[0] + wxf.substr(2);
    } else if (wxf.size() == 4 && (wxf[0] == '+' || wxf[0] == '-') &&
               kWxfLetters.find(wxf[1]) != std::string_view::npos) {
        wxf[0] = wxf[0] == '+' ? 'F' : 'B';
    }

    std::vector<Move> matches;
    if (text.size() >= 7 && text.starts_with("dv-san:")) {
        auto san = san_matches(pos, text);
        if (!san) return std::unexpected(san.error());
        matches = std::move(*san);
    } else {
        for (const Move& m : legal_moves(pos.pieces, pos.side_to_move)) {
            const Piece* p = piece_with_id(pos.pieces, m.piece_id);
            // Each legal move is rendered and compared, so an illegal move fails here simply by
            // matching nothing.
            if (p != nullptr && wxf_matches(pos.pieces, *p, format_move_wxf(pos.pieces, m), wxf)) matches.push_back(m);
        }
    }
    // Zero matches means illegal or unreadable, and more than one means ambiguous. From the
    // starting position Red's "C?=5" fits both Cannons and is refused with a count of 2.
    if (matches.size() != 1) {
        return std::unexpected("Ký pháp không xác định duy nhất: " + std::string(written) + " (" +
                               std::to_string(matches.size()) + " nước)");
    }
    return play(pos, matches.front());
}

}  // namespace velqa::core
