/*
 * Turns the bytes of a PGN file into one record or error per game. parse_pgn decodes the bytes,
 * split_games cuts the text into games, and read_game handles each game by itself, so a bad game
 * doesn't stop those after it. read_game makes two passes: the first sends tag lines to read_tag
 * and joins the other lines into one movetext string, the second walks that string and feeds
 * moves, NAGs and comments to a TreeBuilder. Both split_games and read_game track brace depth with
 * count_braces, because a line starting with '[' inside a comment is not a tag.
 */
#include "velqa-formats/textfmt.hpp"

#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>

namespace velqa::formats {

namespace {

using Fail = std::unexpected<std::string>;

// Lines between line feeds, a carriage return before the feed dropped.
std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const auto lf = text.find('\n', start);
        std::string_view line = text.substr(start, lf == std::string_view::npos ? std::string_view::npos : lf - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (lf == std::string_view::npos) {
            // The rest after the last line feed counts as a line only if it holds something:
            // "a\n\nb\n" gives "a", "" and "b". Blank lines in between stay, since split_games
            // needs them to see where a header ends.
            if (!line.empty()) out.push_back(line);
            break;
        }
        out.push_back(line);
        start = lf + 1;
    }
    return out;
}

// Brace depth after the line, never below 0.
std::size_t count_braces(std::string_view line, std::size_t depth) {
    for (char c : line) {
        if (c == '{')
            ++depth;
        else if (c == '}' && depth > 0)
            --depth;
    }
    return depth;
}

// Starts a new game at a tag line outside braces once the current game has movetext or a blank
// line after its tags. Two tag blocks parted by a blank line are therefore two games, and text
// before the first tag is a game of its own.
std::vector<std::string> split_games(std::string_view text) {
    std::vector<std::string> games;
    std::string current;
    std::size_t depth = 0;
    bool movetext_seen = false, header_closed = false, tag_seen = false;
    for (auto line : split_lines(text)) {
        const auto t = trim_whitespace(line);
        if (depth == 0 && t.starts_with('[')) {
            if (movetext_seen || header_closed) {
                games.push_back(std::move(current));
                current.clear();
            }
            tag_seen = true;
            movetext_seen = header_closed = false;
        } else if (depth > 0 || !t.empty()) {
            // Only lines that are not tags are counted, so a brace in a tag value doesn't change
            // the depth. An unclosed brace keeps the depth above 0, and later tag lines then stay
            // in this game.
            depth = count_braces(line, depth);
            movetext_seen = true;
        } else if (tag_seen && !movetext_seen) {
            // Blank lines before the first tag don't close a header, so they can't split off an
            // empty game.
            header_closed = true;
        }
        current.append(line);
        current.push_back('\n');
    }
    if (!trim_whitespace(current).empty()) games.push_back(std::move(current));
    return games;
}

struct TagTarget {
    std::string_view name;
    std::string record::RecordMeta::*field;
};

// Names are in lower case because read_tag compares them with the lowered tag name. Where several
// names share a field, the last such tag in the game wins. Keep the array size equal to the number
// of rows: a spare row would pair an empty name with a null member pointer, and a tag without a
// name would match it.
constexpr std::array<TagTarget, 20> kTagFields = {{
    {"title", &record::RecordMeta::title},
    {"gametitle", &record::RecordMeta::title},
    {"name", &record::RecordMeta::title},
    {"red", &record::RecordMeta::red},
    {"redplayer", &record::RecordMeta::red},
    {"black", &record::RecordMeta::black},
    {"blackplayer", &record::RecordMeta::black},
    {"redteam", &record::RecordMeta::red_team},
    {"blackteam", &record::RecordMeta::black_team},
    {"redelo", &record::RecordMeta::red_rating},
    {"blackelo", &record::RecordMeta::black_rating},
    {"event", &record::RecordMeta::event},
    {"round", &record::RecordMeta::round},
    {"site", &record::RecordMeta::site},
    {"ecco", &record::RecordMeta::ecco},
    {"opening", &record::RecordMeta::opening},
    {"variation", &record::RecordMeta::variation},
    {"annotator", &record::RecordMeta::annotator},
    {"author", &record::RecordMeta::author},
    {"timecontrol", &record::RecordMeta::time_rule},
}};

// The caller passes only lines whose first character after white space is '[', so the search for
// it succeeds. The FEN goes out through fen, not into rec, because the caller decides by revision
// whether to complete it.
std::expected<void, std::string> read_tag(std::string_view line, record::CanonicalRecord& rec, std::string& fen) {
    // The last ']' and, below, the first and last quote bound the value, so it may hold both
    // characters itself: [Event "Cup [A] "x""] gives Cup [A] "x".
    const auto close = line.rfind(']');
    if (close == std::string_view::npos) return Fail("Unclosed PGN tag");
    const auto open = line.find('[');
    const std::string_view inner = line.substr(open + 1, close - open - 1);
    const auto q1 = inner.find('"');
    if (q1 == std::string_view::npos) return Fail("PGN tag needs quotes");
    const auto q2 = inner.rfind('"');
    if (q2 == q1) return Fail("Malformed PGN tag");
    const std::string name(trim_whitespace(inner.substr(0, q1)));
    const std::string value = clean_field_text(inner.substr(q1 + 1, q2 - q1 - 1));
    const std::string lower = ascii_lower(name);
    auto& meta = rec.meta;
    for (const auto& t : kTagFields) {
        if (t.name == lower) {
            meta.*t.field = value;
            return {};
        }
    }
    if (lower == "date")
        normalize_record_date(meta, "pgn", value);
    else if (lower == "result")
        normalize_record_result(meta, "pgn", value);
    else if (lower == "format")
        set_source_metadata(meta, "pgn.format", value);
    else if (lower == "fen")
        fen = value;
    else
        set_source_metadata(meta, "pgn." + name, value);
    return {};
}

// Splits the value at white space, fills the fields missing from the end with the default at the
// same index, and joins them with single spaces: "P b" becomes "P b - - 0 1". Fields after the
// sixth are kept.
std::string complete_fen(std::string_view value) {
    static constexpr std::string_view kDefaults[] = {"", "w", "-", "-", "0", "1"};
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < value.size()) {
        std::size_t j = i;
        std::size_t at = i;
        if (is_white_space(next_code_point(value, j))) {
            i = j;
            continue;
        }
        std::size_t end = at;
        while (end < value.size()) {
            std::size_t k = end;
            if (is_white_space(next_code_point(value, k))) break;
            end = k;
        }
        fields.emplace_back(value.substr(at, end - at));
        i = end;
    }
    for (std::size_t f = fields.size(); f < 6; ++f) fields.emplace_back(kDefaults[f]);
    std::string out;
    for (const auto& f : fields) out += (out.empty() ? "" : " ") + f;
    return out;
}

bool is_result_token(std::string_view t) { return t == "1-0" || t == "0-1" || t == "1/2-1/2" || t == "*"; }

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool text_is_digit(char c) { return c >= '0' && c <= '9'; }

// Keeps each NAG once per node, in order of first use, so "h2e2! $1" stores 1 a single time.
void add_nag(record::RecordNode& node, std::uint8_t nag) {
    if (std::find(node.nags.begin(), node.nags.end(), nag) == node.nags.end()) node.nags.push_back(nag);
}

std::expected<record::CanonicalRecord, std::string> read_game(std::string_view game, bool gb18030,
                                                              ReaderRevision revision) {
    auto rec = new_source_record(record::SourceFormat::Pgn);
    if (gb18030) set_source_metadata(rec.meta, "pgn.encoding", "gb18030");
    std::string fen;
    std::string movetext;
    std::size_t depth = 0;
    for (auto line : split_lines(game)) {
        // Taken before count_braces updates depth, as it describes the start of the line. A line
        // that begins inside a comment keeps its indentation and is not read as a tag.
        const bool starts_outside = depth == 0;
        if (starts_outside && trim_whitespace(line).starts_with('[')) {
            if (auto ok = read_tag(line, rec, fen); !ok) return Fail(ok.error());
            continue;
        }
        depth = count_braces(line, depth);
        std::string_view t = line;
        if (starts_outside) t = trim_start_whitespace(t);
        if (depth == 0) {
            // Trailing white space goes when the line ends outside a comment.
            std::string_view s = t;
            // Steps back one character per round: k moves over UTF-8 continuation bytes (10xxxxxx)
            // to the lead byte, so white space of several bytes is tested and cut whole.
            while (!s.empty()) {
                std::size_t k = s.size() - 1;
                while (k > 0 && (static_cast<unsigned char>(s[k]) & 0xC0) == 0x80) --k;
                std::size_t j = k;
                if (!is_white_space(next_code_point(s, j))) break;
                s = s.substr(0, k);
            }
            t = s;
        }
        movetext.append(t);
        // The line feed parts the tokens of neighbouring lines and marks where a ';' comment ends
        // in the second pass.
        movetext.push_back('\n');
    }
    if (!fen.empty()) rec.start_fen = revision == ReaderRevision::Earlier ? fen : complete_fen(fen);

    TreeBuilder builder;
    builder.reserve(movetext.size() / 6 + 1);  // a move with its number and blanks takes about 6 bytes or more
    // Node that the next move hangs under and that comments and NAGs go to. 0 is the root, so a
    // comment before the first move lands there.
    std::size_t current = 0;
    // One entry per open variation: the node to go back to at its ')'.
    std::vector<std::size_t> stack;
    const std::string_view m = movetext;
    std::size_t i = 0;
    // Captures current by reference, so it writes to the node current at the time of the call.
    // Several comments on one node are joined by line feeds.
    auto comment_append = [&](std::string text) {
        auto& node = builder.node(current);
        if (node.comment_external && !node.comment_external->empty())
            *node.comment_external += "\n" + text;
        else
            node.comment_external = std::move(text);
    };
    while (i < m.size()) {
        const char c = m[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        if (static_cast<unsigned char>(c) >= 0x80) {
            std::size_t j = i;
            if (is_white_space(next_code_point(m, j))) {
                i = j;
                continue;
            }
        }
        if (c == '(') {
            if (stack.size() >= kPgnMaxOpenVariations) return Fail("PGN variation depth");
            // A variation replaces the last move, so its moves hang under that move's parent. In
            // "1. h2e2 h9g7 (1... b9c7) 2. h0g1", b9c7 becomes a sibling of h9g7, and after ')'
            // h0g1 follows h9g7.
            stack.push_back(current);
            current = builder.parent(current);
            ++i;
            continue;
        }
        if (c == ')') {
            if (stack.empty()) return Fail("Unexpected PGN closing variation");
            current = stack.back();
            stack.pop_back();
            ++i;
            continue;
        }
        if (c == ';') {
            const auto lf = m.find('\n', i);
            i = lf == std::string_view::npos ? m.size() : lf + 1;
            continue;
        }
        if (c == '{') {
            // The comment ends at the first '}'; braces don't nest here.
            const auto close = m.find('}', i + 1);
            if (close == std::string_view::npos) return Fail("Unclosed PGN comment");
            comment_append(normalize_line_endings(m.substr(i + 1, close - i - 1)));
            i = close + 1;
            continue;
        }
        if (c == '}') return Fail("Unexpected PGN closing comment");
        // The character at i is neither a blank nor a delimiter by now, so the token has at least
        // one byte and the loop moves on.
        std::size_t end = i;
        while (end < m.size()) {
            const char e = m[end];
            if (e == '(' || e == ')' || e == ';' || e == '{' || e == '}' || e == ' ' || e == '\t' || e == '\n' ||
                e == '\r' || e == '\v' || e == '\f')
                break;
            if (static_cast<unsigned char>(e) >= 0x80) {
                std::size_t j = end;
                if (is_white_space(next_code_point(m, j))) break;
                end = j;
                continue;
            }
            ++end;
        }
        std::string_view token = m.substr(i, end - i);
        i = end;
        // Drops a move number: "1.h2e2" becomes "h2e2", and "12..." leaves nothing and is skipped.
        // A token with other characters before its last dot stays whole.
        if (const auto dot = token.rfind('.'); dot != std::string_view::npos) {
            const auto head = token.substr(0, dot + 1);
            if (std::all_of(head.begin(), head.end(), [](char ch) { return text_is_digit(ch) || ch == '.'; })) {
                token.remove_prefix(dot + 1);
                if (token.empty()) continue;
            }
        }
        if (token.starts_with('$')) {
            std::string_view n = token.substr(1);
            if (n.starts_with('+')) n.remove_prefix(1);
            unsigned v = 0;
            // A NAG that is empty, too long, not a number or above 255, such as $300, is skipped
            // without failing the game, as is one before the first move.
            bool ok = !n.empty() && n.size() <= 3;
            for (char ch : n) {
                if (!text_is_digit(ch))
                    ok = false;
                else
                    v = v * 10 + static_cast<unsigned>(ch - '0');
            }
            if (ok && v <= 255 && current != 0) add_nag(builder.node(current), static_cast<std::uint8_t>(v));
            continue;
        }
        if (is_result_token(token)) {
            // A result inside a variation doesn't end the game.
            if (!stack.empty()) continue;
            rec.meta.result = result_from_token(token);
            if (revision == ReaderRevision::Earlier) continue;
            const auto rest = trim_whitespace(m.substr(i));
            set_source_metadata(rec.meta, "pgn.trailing_text", rest);
            // The stack is empty here, so the check for unclosed variations passes, and stray
            // brackets in the trailing text can't fail the game.
            break;
        }
        // Cuts the whole run of '!' and '?' off the move. "h2e2!?" gives h2e2 with NAG 5; a run
        // not listed, such as "!!!", is cut but gives no NAG.
        std::size_t suffix = 0;
        while (suffix < token.size() &&
               (token[token.size() - 1 - suffix] == '!' || token[token.size() - 1 - suffix] == '?'))
            ++suffix;
        const std::string_view marks = token.substr(token.size() - suffix);
        token.remove_suffix(suffix);
        std::optional<std::uint8_t> nag;
        if (marks == "!")
            nag = 1;
        else if (marks == "?")
            nag = 2;
        else if (marks == "!!")
            nag = 3;
        else if (marks == "??")
            nag = 4;
        else if (marks == "!?")
            nag = 5;
        else if (marks == "?!")
            nag = 6;
        std::string move(token);
        // Only this dashed form is rewritten and lowered, so "H2-E2" becomes "h2e2" while "H2E2"
        // stays as it is.
        if (token.size() == 5 && is_ascii_letter(token[0]) && text_is_digit(token[1]) && token[2] == '-' &&
            is_ascii_letter(token[3]) && text_is_digit(token[4]))
            move = ascii_lower(std::string{token[0], token[1], token[3], token[4]});
        auto index = builder.add_node(current, std::move(move));
        if (!index) return Fail(index.error());
        current = *index;
        if (nag) add_nag(builder.node(current), *nag);
    }
    if (!stack.empty()) return Fail("Unclosed PGN variation");
    auto root = std::move(builder).finish();
    if (!root) return Fail(root.error());
    rec.root = std::move(*root);
    return rec;
}

}  // namespace

std::vector<std::expected<record::CanonicalRecord, std::string>> parse_pgn(std::string_view bytes) {
    return parse_pgn(bytes, ReaderRevision::Current);
}

// A failure of the whole file, in decoding or because it is blank, comes back as a single error
// element, so the result is not empty.
std::vector<std::expected<record::CanonicalRecord, std::string>> parse_pgn(std::string_view bytes,
                                                                           ReaderRevision revision) {
    std::vector<std::expected<record::CanonicalRecord, std::string>> out;
    bool gb18030 = false;
    std::string text;
    if (auto t = decode_record_text(bytes)) {
        text = std::move(*t);
    } else if (auto g = decode_gb18030_strict(bytes)) {
        text = std::move(*g);
        gb18030 = true;
    } else {
        // When both decoders fail, the error reported is the one from GB18030.
        out.emplace_back(Fail(g.error()));
        return out;
    }
    if (trim_whitespace(text).empty()) {
        out.emplace_back(Fail("Empty PGN file"));
        return out;
    }
    const auto games = split_games(text);
    out.reserve(games.size());
    for (std::size_t g = 0; g < games.size(); ++g) {
        auto r = read_game(games[g], gb18030, revision);
        // The number counts from 1 and is added only if the file has several games.
        // record_error_user_text looks for exactly this "PGN game N: " form, so change both
        // together.
        if (!r && games.size() >= 2) r = Fail(fmt::format("PGN game {}: {}", g + 1, r.error()));
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace velqa::formats
