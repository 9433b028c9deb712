/*
 * Writes records as PGN games in one string, each with its tags, a blank line and a movetext that
 * ends in a result token. The movetext comes from a recursion that writes the first sibling, then
 * the other siblings in parentheses, then goes on with the first sibling's replies. Two values
 * travel down with it: the ply, which gives the move number, and a flag that says whether a Black
 * move must repeat that number. The first error ends the export, and the games already written are
 * dropped with it.
 */
#include "velqa-formats/export/common.hpp"
#include "velqa-formats/export/writers.hpp"

#include <fmt/format.h>

namespace velqa::formats {

using record::CanonicalRecord;
using record::GameResult;
using record::RecordNode;

namespace {

// Compared as text, so the same position spelled differently, for example with split digits, gets
// a FEN tag.
constexpr std::string_view kStandardBoard = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR";

std::string braced_comment(std::string_view text) {
    // A closing brace inside the text would end the PGN comment early, so both braces become their
    // full-width forms, whose UTF-8 bytes contain no ASCII brace.
    return replace_byte_with_text(replace_byte_with_text(text, '}', "｝"), '{', "｛");
}

// Decides which "pgn." metadata keys come back as tags. Names are limited to letters, digits and
// underscore so that they cannot break the tag line. The listed names are held back; Game and
// Title, for example, are written from export_pgn's own values.
bool kept_tag_name(std::string_view rest) {
    if (rest.empty()) return false;
    for (const char c : rest) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok) return false;
    }
    for (std::string_view skip : {"format", "Title", "result_raw", "encoding", "date_raw", "Game"})
        if (rest == skip) return false;
    return true;
}

std::expected<void, std::string> write_pgn_move(std::size_t ply, const RecordNode& node, bool number_due,
                                                std::string& out) {
    const auto sq = check_export_uci(node.move_uci);
    if (!sq) return std::unexpected(sq.error());
    // Plies 0 and 1 share number 1, plies 2 and 3 number 2. An even ply is Red's move and gets "1.
    // "; an odd one gets "1... " only when a number is due.
    const std::size_t n = ply / 2 + 1;
    if (ply % 2 == 0)
        out += fmt::format("{}. ", n);
    else if (number_due)
        out += fmt::format("{}... ", n);
    out += fmt::format("{}{}-{}{}", static_cast<char>('a' + sq->from_file), sq->from_rank,
                       static_cast<char>('a' + sq->to_file), sq->to_rank);
    for (const auto nag : node.nags) out += fmt::format(" ${}", nag);
    if (const auto comment = export_comment_text(node); !comment.empty()) out += " {" + braced_comment(comment) + "}";
    out.push_back(' ');
    return {};
}

std::expected<void, std::string> write_pgn_line(std::string& out, const std::vector<RecordNode>& siblings,
                                                std::size_t ply, bool black_first, bool number_due, std::size_t depth) {
    if (depth > kExportMaxDepth) return std::unexpected(std::string(kExportTreeTooDeep));
    if (siblings.empty()) return {};
    // When Black starts, the shift by one makes the first move ply 1, so it is printed as "1... "
    // and Red's reply as "2. ".
    const std::size_t index = ply + (black_first ? 1 : 0);
    const RecordNode& main = siblings.front();
    if (auto r = write_pgn_move(index, main, number_due, out); !r) return r;
    // Alternatives replace the main move, so they reuse its index and come before its replies.
    // Each starts with a number, since the parenthesis breaks the flow of moves.
    for (std::size_t i = 1; i < siblings.size(); ++i) {
        out += "( ";
        if (auto r = write_pgn_move(index, siblings[i], true, out); !r) return r;
        if (auto r = write_pgn_line(out, siblings[i].children, ply + 1, black_first, false, depth + 1); !r) return r;
        out += ") ";
    }
    // Parentheses or a comment after the main move separate it from the reply, so a Black reply
    // then repeats the number, as in "1. h2-e2 {text} 1... h9-g7".
    const bool due = siblings.size() > 1 || !export_comment_text(main).empty();
    return write_pgn_line(out, main.children, ply + 1, black_first, due, depth + 1);
}

std::string_view result_token(GameResult r) {
    switch (r) {
        case GameResult::Red: return "1-0";
        case GameResult::Black: return "0-1";
        case GameResult::Draw: return "1/2-1/2";
        case GameResult::Unknown: break;
    }
    return "*";
}

}  // namespace

// Working byte by byte is sound on UTF-8 as long as byte is ASCII, since such a byte does not
// occur inside a longer sequence.
std::string replace_byte_with_text(std::string_view text, char byte, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == byte)
            out += with;
        else
            out.push_back(c);
    }
    return out;
}

void write_pgn_tag(std::string& out, std::string_view name, std::string_view value) {
    out += '[';
    out += name;
    out += " \"";
    // The value has to stay on one line and must not close its own quotes, so line breaks become
    // spaces and a double quote becomes an apostrophe.
    for (const char c : value) out.push_back(c == '\n' || c == '\r' ? ' ' : c == '"' ? '\'' : c);
    out += "\"]\n";
}

std::expected<std::string, std::string> export_pgn(std::span<const CanonicalRecord> records) {
    std::string out;
    for (std::size_t r = 0; r < records.size(); ++r) {
        const CanonicalRecord& rec = records[r];
        const auto& m = rec.meta;
        // The previous game already ended its line, so this extra break leaves one empty line
        // between games.
        if (r > 0) out.push_back('\n');
        auto always = [&](std::string_view name, std::string_view v) { write_pgn_tag(out, name, v); };
        auto filled = [&](std::string_view name, std::string_view v) {
            if (!v.empty()) write_pgn_tag(out, name, v);
        };
        always("Game", "Chinese Chess");
        always("Event", m.event);
        always("Site", m.site);
        always("Date", m.date);
        always("Round", m.round);
        filled("RedTeam", m.red_team);
        always("Red", m.red);
        filled("RedElo", m.red_rating);
        filled("BlackTeam", m.black_team);
        always("Black", m.black);
        filled("BlackElo", m.black_rating);
        std::string result = std::string(result_token(m.result));
        // An unknown result keeps its own wording in the tag, while the movetext still ends in
        // "*".
        if (m.result == GameResult::Unknown && !m.result_text.empty()) result = m.result_text;
        always("Result", result);
        filled("ECCO", m.ecco);
        filled("Opening", m.opening);
        filled("Variation", m.variation);
        filled("Title", m.title);
        filled("Annotator", m.annotator);
        filled("Author", m.author);
        filled("TimeControl", m.time_rule);
        const bool black_first = export_fen_field(rec.start_fen, 1) == "b";
        // The start board at a later move (a CBL 2.1 record's number) keeps it only in the tag.
        const std::string_view number = export_fen_field(rec.start_fen, 5);
        // A FEN without a sixth field counts as starting at move 1 and needs no tag for that
        // reason alone.
        if (export_fen_field(rec.start_fen, 0) != kStandardBoard || black_first || (!number.empty() && number != "1"))
            always("FEN", rec.start_fen);
        always("Format", "ICCS");
        for (const auto& [key, value] : m.source_metadata) {
            if (!key.starts_with("pgn.")) continue;
            const std::string_view rest = std::string_view(key).substr(4);
            if (kept_tag_name(rest)) write_pgn_tag(out, rest, value);
        }
        out.push_back('\n');

        std::string moves;
        if (const auto comment = export_comment_text(rec.root); !comment.empty())
            moves += "{" + braced_comment(comment) + "} ";
        // The number is due at the start, so that a game opened by Black shows "1... " first.
        if (auto ok = write_pgn_line(moves, rec.root.children, 0, black_first, true, 0); !ok)
            return std::unexpected(ok.error());
        moves += result_token(m.result);
        out += moves;
        out.push_back('\n');
    }
    return out;
}

}  // namespace velqa::formats
