/*
 * Reads five game notations (TXT, DhtmlXQ, CCM, CHE and MXQ) into canonical records. A reader
 * decodes and checks its input, turns squares into move text with coordinate_move_text and hangs
 * the moves on a TreeBuilder, where node 0 is the root and the index of the last added node serves
 * as parent of the next. When all moves are in, the builder is consumed by finish() and the tree
 * is moved into the record. The first error ends the parse and is returned as text. CCM, CHE and
 * MXQ share one entry point, whose revision decides whether provenance is stored with the moves.
 */
#include "velqa-formats/other.hpp"

#include "velqa-core/fen.hpp"
#include "velqa-core/notation.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <map>
#include <set>

namespace velqa::formats {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
// Index into a 90-character board, nine cells to a row. The file must be 0 to 8: file 9 on row 0
// would give 9, which is file 0 of row 1, so callers refuse it first.
std::size_t cell_of(char file, char row) {
    return static_cast<std::size_t>(row - '0') * 9 + static_cast<std::size_t>(file - '0');
}

}  // namespace

// Tells the side to move from the piece on the first move's origin square, lower case being Black.
// An empty square or an unusable coordinate gives false, so Red moves first by default.
bool txt_first_move_is_black(std::string_view cells, char file, char row) {
    if (!is_digit(file) || !is_digit(row) || file >= '9') return false;
    const std::size_t at = cell_of(file, row);
    return at < cells.size() && cells[at] >= 'a' && cells[at] <= 'z';
}

std::expected<record::CanonicalRecord, std::string> parse_txt_record(std::string_view bytes) {
    auto text = decode_record_text(bytes);
    if (!text) return std::unexpected(text.error());
    auto rec = new_source_record(record::SourceFormat::Txt);

    // If several position lines occur, the last one wins.
    std::optional<std::string> position;
    // Collected over all lines, since a move list may be wrapped with or without repeating
    // "moves=". Stray text lands here too and fails the digit check later.
    std::string moves;
    std::string_view rest = *text;
    for (;;) {
        const auto lf = rest.find('\n');
        std::string_view line = rest.substr(0, lf);
        rest = lf == std::string_view::npos ? std::string_view() : rest.substr(lf + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim_whitespace(line);
        if (line.size() >= 9 && line.starts_with("position="))
            position = std::string(line.substr(9));
        else if (line.starts_with("moves="))
            moves += line.substr(6);
        else
            moves += line;
        // Tested after the line was handled, so a last line without a line feed still counts.
        if (lf == std::string_view::npos) break;
    }

    if (position) {
        const std::string& p = *position;
        // 32 pieces with two digits each, file then row.
        if (p.size() != 64 || !std::all_of(p.begin(), p.end(), is_digit))
            return std::unexpected(std::string("TXT position must contain 64 digits"));
        std::string cells(90, '.');
        for (std::size_t i = 0; i < 32; ++i) {
            const char file = p[2 * i], row = p[2 * i + 1];
            // "99" marks a piece that is not on the board.
            if (file == '9' && row == '9') continue;
            if (file > '8') return std::unexpected(std::string("Invalid TXT square"));
            char& cell = cells[cell_of(file, row)];
            if (cell != '.') return std::unexpected(std::string("Duplicate TXT square"));
            // The sixteen letters serve both sides: entries 16 to 31 reuse them in lower case, so
            // entry 17 is letter 1 as a Black piece.
            const char letter = kTxtPieceOrder[i % 16];
            cell = i >= 16 ? static_cast<char>(letter - 'A' + 'a') : letter;
        }
        // The moves are not validated yet at this point; the helper checks the two characters it
        // is given.
        const bool black = moves.size() >= 2 && txt_first_move_is_black(cells, moves[0], moves[1]);
        rec.start_fen = board_to_fen(cells, black);
    }

    // An empty move list passes and gives a record with just the root.
    if (moves.size() % 4 || !std::all_of(moves.begin(), moves.end(), is_digit))
        return std::unexpected(std::string("TXT moves must be coordinate quadruples"));
    TreeBuilder builder;
    std::size_t current = 0;
    for (std::size_t i = 0; i < moves.size(); i += 4) {
        const unsigned x1 = static_cast<unsigned>(moves[i] - '0'), y1 = static_cast<unsigned>(moves[i + 1] - '0');
        const unsigned x2 = static_cast<unsigned>(moves[i + 2] - '0'), y2 = static_cast<unsigned>(moves[i + 3] - '0');
        // Rows count from the top in the text and ranks from the bottom in the move, hence 9 - y.
        // "7747" goes from file 7, rank 2 to file 4, rank 2.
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

namespace {

using Fail = std::unexpected<std::string>;

// Splits at Unicode white space, so wide spaces such as U+3000 separate tokens too. Runs of white
// space give no empty tokens.
std::vector<std::string> split_white(std::string_view text) {
    std::vector<std::string> out;
    std::size_t i = 0;
    std::string token;
    while (i < text.size()) {
        const std::size_t at = i;
        const char32_t c = next_code_point(text, i);
        if (is_white_space(c)) {
            if (!token.empty()) out.push_back(std::move(token));
            // A moved-from string has no specified content, so it is cleared before reuse.
            token.clear();
        } else {
            // Appends the source bytes, not the decoded code point, so malformed bytes stay as
            // they were.
            token.append(text.substr(at, i - at));
        }
    }
    if (!token.empty()) out.push_back(std::move(token));
    return out;
}

// Reads an unsigned number with an optional "+", up to and including max. max must be at least 9,
// or max - d below could wrap.
std::optional<std::uint64_t> decimal(std::string_view t, std::uint64_t max) {
    if (t.starts_with('+')) t.remove_prefix(1);
    if (t.empty()) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : t) {
        if (!is_digit(c)) return std::nullopt;
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests v * 10 + d > max without computing it. With max 255 and v 25, digit 5 passes (25
        // is not above 25) and digit 6 fails (25 is above 24).
        if (v > (max - d) / 10) return std::nullopt;
        v = v * 10 + d;
    }
    return v;
}

using Line = std::vector<std::size_t>;

// Moves current on to the new node on success alone, so repeated calls build one line.
std::expected<void, std::string> add_move(TreeBuilder& b, std::size_t& current, unsigned ff, unsigned fr, unsigned tf,
                                          unsigned tr) {
    auto move = coordinate_move_text(ff, fr, tf, tr);
    if (!move) return Fail(move.error());
    auto index = b.add_node(current, std::move(*move));
    if (!index) return Fail(index.error());
    current = *index;
    return {};
}

// Reads a two-byte prefix, then groups at a stride of seven bytes in which offsets 1 and 2 hold
// the files and offsets 3 and 4 the rows of origin and destination.
std::expected<void, std::string> read_ccm(std::string_view b, record::CanonicalRecord& rec, TreeBuilder& builder,
                                          bool keep) {
    if (b.size() < 2) return Fail("CCM truncated prefix");
    if (keep) rec.extra.insert_or_assign("ccm.prefix_hex", hex_text(b.substr(0, 2)));
    std::size_t p = 2, current = 0;
    // Five bytes are enough for a move, so the last group may lack its final one or two bytes. In
    // a file of 14 bytes the groups start at 2 and 9, and the second is five bytes long.
    while (p + 4 < b.size()) {
        const auto at = [&](std::size_t k) { return static_cast<unsigned char>(b[p + k]); };
        if (at(3) >= 10 || at(4) >= 10) return Fail("CCM y");
        if (at(1) > 8 || at(2) > 8) return Fail(std::string(kInvalidCoordinate));
        if (auto ok = add_move(builder, current, at(1), 9 - at(3), at(2), 9 - at(4)); !ok) return ok;
        // Measured before p advances, because the last group can be shorter than the stride.
        const std::size_t len = std::min<std::size_t>(7, b.size() - p);
        // Has to come before the continue below, or the loop would not advance when provenance is
        // off. The code after it therefore goes back with p - 7.
        p += 7;
        if (!keep) continue;
        auto& node = builder.node(current);
        node.ext.insert_or_assign("source.offset", std::to_string(p - 7));
        node.ext.insert_or_assign("ccm.raw_hex", hex_text(b.substr(p - 7, len)));
        node.extra.insert_or_assign("source.span", source_span_to_json(make_source_span(kSpaceFile, p - 7, len)));
    }
    // One to four bytes may be left over; they are noted in the record, not treated as an error.
    // After a shortened last group p lies beyond the end and nothing is left.
    if (keep && p < b.size()) {
        const std::size_t n = b.size() - p;
        set_source_metadata(rec.meta, "ccm.trailing.qualification",
                            fmt::format("{} trailing bytes have no complete coordinate group", n));
        rec.extra.insert_or_assign("ccm.trailing_span", source_span_to_json(make_source_span(kSpaceFile, p, n)));
    }
    return {};
}

// Where a CHE group puts its squares (token offsets 3 to 6: origin row and column, then
// destination). The format's own layout counts ranks 0-9 from Red's side and files from
// file i; files as a common program writes them count rows 1-10 from Red's side and
// columns 1-9 from file a.
enum class CheLayout { FromFileI, FromOne };

// Converts a number counted from 1 to one counted from 0 without mirroring it: row "10" becomes
// rank 9.
std::expected<unsigned, std::string> read_che_from_one(const std::vector<std::string>& tokens, std::size_t index,
                                                       unsigned greatest) {
    const auto v = index < tokens.size() ? decimal(tokens[index], 255) : std::nullopt;
    if (!v || *v < 1 || *v > greatest) return Fail("CHE coordinate");
    return static_cast<unsigned>(*v) - 1;
}

// The groups of a review with variations, as the common program writes them: offset 7 is
// the index of the first group of the group's sibling list (its own index when it opens a
// list under the group before it) and offset 8 its ply. The parent of each group, as a group
// index or none for the root; nothing when the columns say otherwise anywhere, and the
// groups then form one line as the format reads them.
using CheParents = std::vector<std::optional<std::size_t>>;
// The caller must have checked that all count groups are present, as the tokens are indexed
// without a bounds test. Heads 0, 1, 1 with plies 1, 2, 2 give the parents none, 0, 0: groups 1
// and 2 are alternatives after group 0.
std::optional<CheParents> che_branch_parents(const std::vector<std::string>& tokens, std::uint64_t count) {
    CheParents parents;
    std::vector<std::uint64_t> plies;
    for (std::uint64_t g = 0; g < count; ++g) {
        const std::size_t first = static_cast<std::size_t>(2 + 10 * g);
        const auto head = decimal(tokens[first + 7], UINT64_MAX);
        const auto ply = decimal(tokens[first + 8], UINT64_MAX);
        // A group may refer to itself or an earlier one, never forward, so the parent and ply
        // looked up below already exist.
        if (!head || !ply || *head > g) return std::nullopt;
        std::optional<std::size_t> parent;
        std::uint64_t want = 1;
        if (*head == g) {
            // A group that opens a list continues the group before it, one ply deeper. Group 0
            // keeps no parent and ply 1.
            if (g > 0) parent = static_cast<std::size_t>(g - 1), want = plies.back() + 1;
        } else {
            // A later sibling shares the parent and the ply of the group its list starts with.
            parent = parents[static_cast<std::size_t>(*head)];
            want = plies[static_cast<std::size_t>(*head)];
        }
        if (*ply != want) return std::nullopt;
        parents.push_back(parent);
        plies.push_back(*ply);
    }
    return parents;
}

std::expected<void, std::string> read_che_groups(const std::vector<std::string>& tokens, std::uint64_t count,
                                                 CheLayout layout, const std::optional<CheParents>& parents,
                                                 TreeBuilder& builder, bool keep) {
    std::size_t current = 0;
    // Maps group index to builder node index; the two differ because the root takes node 0.
    // Parents precede their children, so the lookup finds its entry.
    std::vector<std::size_t> node_of_group;
    for (std::uint64_t g = 0; g < count; ++g) {
        const std::size_t first = static_cast<std::size_t>(2 + 10 * g);
        if (parents) {
            const auto parent = (*parents)[static_cast<std::size_t>(g)];
            // Jumps back to the branching point. Without parents, current simply stays at the
            // previous move.
            current = parent ? node_of_group[*parent] : 0;
        }
        unsigned squares[4];  // origin file, origin rank, destination file, destination rank
        if (layout == CheLayout::FromFileI) {
            auto of = read_che_coordinate(tokens, first + 4, 8);
            if (!of) return Fail(of.error());
            auto orow = read_che_coordinate(tokens, first + 3, 9);
            if (!orow) return Fail(orow.error());
            auto df = read_che_coordinate(tokens, first + 6, 8);
            if (!df) return Fail(df.error());
            auto drow = read_che_coordinate(tokens, first + 5, 9);
            if (!drow) return Fail(drow.error());
            // read_che_coordinate already mirrors its value, so 9 - row undoes that for ranks
            // while files stay mirrored. Tokens 2 1 2 4 at offsets 3 to 6 give file 7, rank 2 to
            // file 4, rank 2.
            squares[0] = *of, squares[1] = 9 - *orow, squares[2] = *df, squares[3] = 9 - *drow;
        } else {
            // Columns precede rows here to match the order of squares, although the row comes
            // first in the tokens. The move from file 7, rank 2 to file 4, rank 2 is written 3 8 3
            // 5 in this layout.
            static constexpr std::size_t kOffset[4] = {4, 3, 6, 5};
            static constexpr unsigned kGreatest[4] = {9, 10, 9, 10};
            for (std::size_t k = 0; k < 4; ++k) {
                auto v = read_che_from_one(tokens, first + kOffset[k], kGreatest[k]);
                if (!v) return Fail(v.error());
                squares[k] = *v;
            }
        }
        if (auto ok = add_move(builder, current, squares[0], squares[1], squares[2], squares[3]); !ok) return ok;
        if (parents) node_of_group.push_back(current);
        if (!keep) continue;
        base::JsonArray group;
        for (std::size_t k = 0; k < 10; ++k) group.emplace_back(tokens[first + k]);
        auto& node = builder.node(current);
        node.extra.insert_or_assign("che.raw_tokens", std::move(group));
        node.ext.insert_or_assign("che.token_index", std::to_string(first));
    }
    return {};
}

// Every move of the builder's tree legal in its parent's position, from the standard start.
// Parents come before their children, but a review's variations follow the whole main line,
// so every node's position is kept.
bool che_tree_is_legal(TreeBuilder& builder) {
    auto start = core::parse_fen_position(kStartFen);
    if (!start) return false;
    std::vector<std::vector<core::Piece>> pieces(builder.size());
    std::vector<core::Side> side(builder.size());
    pieces[0] = std::move(start->pieces);
    side[0] = start->side_to_move;
    for (std::size_t i = 1; i < builder.size(); ++i) {
        const std::size_t parent = builder.parent(i);
        auto move = core::parse_uci_move(pieces[parent], side[parent], builder.node(i).move_uci);
        if (!move) return false;
        // Plays the move on a copy, because siblings still need the parent's position unchanged.
        pieces[i] = pieces[parent];
        core::apply_move_in_place(pieces[i], *move);
        side[i] = core::opponent(side[parent]);
    }
    return true;
}

std::expected<void, std::string> read_che(std::string_view b, record::CanonicalRecord& rec, TreeBuilder& builder,
                                          ReaderRevision revision) {
    const bool keep = revision == ReaderRevision::Current;
    std::string text;
    // GB18030 is tried when the general decoder refuses the bytes, and if both fail the GB18030
    // error is the one returned.
    if (auto t = decode_record_text(b))
        text = std::move(*t);
    else if (auto g = decode_gb18030_strict(b))
        text = std::move(*g);
    else
        return Fail(g.error());
    const auto tokens = split_white(text);
    if (tokens.size() < 2) return Fail("CHE missing count");
    const auto n = decimal(tokens[1], UINT64_MAX);
    if (!n) return Fail("CHE invalid count");
    // The first test keeps 10 * n + 2 from overflowing. Two groups need at least 22 tokens;
    // further tokens are allowed.
    if (*n > (UINT64_MAX - 2) / 10 || 10 * *n + 2 > tokens.size()) return Fail("CHE truncated groups");
    if (keep) {
        base::JsonArray all;
        for (const auto& t : tokens) all.emplace_back(t);
        rec.extra.insert_or_assign("che.raw_tokens", std::move(all));
    }
    // The earlier revision knows only the format's own layout, as one line; the other layout
    // is tried only where that reading fails or plays an illegal move, and kept only when it
    // is legal.
    const auto parents = keep ? che_branch_parents(tokens, *n) : std::nullopt;
    auto own = read_che_groups(tokens, *n, CheLayout::FromFileI, parents, builder, keep);
    if (revision != ReaderRevision::Current || (own && che_tree_is_legal(builder))) return own;
    // The second reading gets its own builder, so a failed attempt leaves the first reading's tree
    // and error untouched.
    TreeBuilder other;
    if (auto ok = read_che_groups(tokens, *n, CheLayout::FromOne, parents, other, keep);
        ok && che_tree_is_legal(other)) {
        builder = std::move(other);
        return {};
    }
    // Neither reading was fully legal, so the first one stands, with its error or, if it parsed,
    // with its moves as read.
    return own;
}

// The input is a chain of strings, each behind a one-byte length. The first three are site, date
// and title, and the moves follow a string that reads "Moves".
std::expected<void, std::string> read_mxq(std::string_view b, record::CanonicalRecord& rec, TreeBuilder& builder,
                                          SourceTextEncoding enc, bool keep) {
    std::vector<std::string> fields;
    std::vector<base::Json> spans;
    std::size_t p = 0;
    while (p < b.size()) {
        const std::size_t len = static_cast<unsigned char>(b[p]);
        // A length of 0 is valid and gives an empty field, which still takes up an index.
        if (p + 1 + len > b.size()) return Fail("MXQ truncated string");
        if (!keep) {
            // The earlier revision: strict GB18030, no provenance.
            auto strict = decode_gb18030_strict(b.substr(p + 1, len));
            if (!strict) return Fail(strict.error());
            fields.push_back(std::move(*strict));
            p += 1 + len;
            continue;
        }
        auto decoded = decode_source_text(enc, b.substr(p + 1, len));
        const auto span = make_source_span(kSpaceFile, p + 1, len);
        spans.push_back(source_span_to_json(span));
        // fields.size() is this field's index until it is pushed, and its text is moved away by
        // that push, so both must be used before it.
        add_source_field(rec, SourceField{fmt::format("mxq.field.{}", fields.size()), span, enc, decoded.text,
                                          decoded.replacement_used});
        fields.push_back(std::move(decoded.text));
        p += 1 + len;
    }
    auto field = [&](std::size_t i) { return i < fields.size() ? fields[i] : std::string(); };
    rec.meta.site = field(0);
    rec.meta.date = field(1);
    rec.meta.title = field(2);
    for (std::size_t i = 0; i < fields.size(); ++i)
        rec.meta.source_metadata.insert_or_assign(fmt::format("mxq.field.{}", i), fields[i]);
    const auto moves = std::find(fields.begin(), fields.end(), "Moves");
    if (moves == fields.end()) return Fail("MXQ missing Moves");
    std::size_t current = 0;
    for (std::size_t i = static_cast<std::size_t>(moves - fields.begin()) + 1; i < fields.size(); ++i) {
        const std::string& t = fields[i];
        // A string without "-" in third place ends the move list without an error; one that has it
        // must be a complete move.
        if (t.size() <= 2 || t[2] != '-') break;
        auto rank = [](char c) { return c >= 'A' && c <= 'J'; };
        if (t.size() != 5 || !is_digit(t[0]) || !rank(t[1]) || !is_digit(t[3]) || !rank(t[4]))
            return Fail("MXQ unsupported coordinate");
        // Letters A to J are ranks 0 to 9 and need no mirroring: "7C-4C" goes from file 7, rank 2
        // to file 4, rank 2.
        if (auto ok = add_move(builder, current, static_cast<unsigned>(t[0] - '0'), static_cast<unsigned>(t[1] - 'A'),
                               static_cast<unsigned>(t[3] - '0'), static_cast<unsigned>(t[4] - 'A'));
            !ok)
            return ok;
        if (!keep) continue;
        auto& node = builder.node(current);
        node.ext.insert_or_assign("mxq.field_index", std::to_string(i));
        node.ext.insert_or_assign("mxq.raw_notation", t);
        // spans runs parallel to fields, but is filled only when provenance is kept, which the
        // check above ensures here.
        node.extra.insert_or_assign("source.span", spans[i]);
    }
    return {};
}

}  // namespace

namespace {

std::optional<std::vector<std::uint64_t>> decimal_pieces(std::string_view s) {
    std::vector<std::uint64_t> out;
    std::size_t start = 0;
    while (true) {
        const auto us = s.find('_', start);
        const auto piece = s.substr(start, us == std::string_view::npos ? std::string_view::npos : us - start);
        // Refuses "1__2" and a trailing "_", and a "+", which decimal would accept.
        if (piece.empty() || piece.starts_with('+')) return std::nullopt;
        const auto v = decimal(piece, UINT64_MAX);
        if (!v) return std::nullopt;
        out.push_back(*v);
        if (us == std::string_view::npos) break;
        start = us + 1;
    }
    return out;
}

// An empty list passes. add_line relies on this check, because it reads four digits per move
// without testing them.
bool digits_of_four(std::string_view t) { return t.size() % 4 == 0 && std::all_of(t.begin(), t.end(), is_digit); }

struct Key {
    std::uint64_t line, ply;
    friend auto operator<=>(const Key&, const Key&) = default;
};

}  // namespace

std::expected<record::CanonicalRecord, std::string> parse_dhtmlxq_record(std::string_view bytes) {
    std::string text;
    if (auto t = decode_record_text(bytes))
        text = std::move(*t);
    else if (auto g = decode_gb18030_strict(bytes))
        text = std::move(*g);
    else
        return Fail(g.error());

    record::TextMap tags;
    constexpr std::string_view kOpen = "[DhtmlXQ_";
    for (std::size_t at = 0;;) {
        const auto open = text.find(kOpen, at);
        if (open == std::string::npos) break;
        const auto close = text.find(']', open + kOpen.size());
        if (close == std::string::npos) return Fail("DhtmlXQ truncated tag");
        const std::string name = text.substr(open + kOpen.size(), close - open - kOpen.size());
        // The closing mark carries the name, so the closing mark of another tag inside a value
        // does not end it.
        const std::string end_mark = "[/DhtmlXQ_" + name + "]";
        const auto end = text.find(end_mark, close + 1);
        if (end == std::string::npos) return Fail("DhtmlXQ missing closing tag");
        // "||" stands for a line break; built by appending (an in-place replace trips g++ 12's -Wrestrict).
        const std::string_view raw = std::string_view(text).substr(close + 1, end - close - 1);
        std::string value;
        value.reserve(raw.size());
        for (std::size_t i = 0; i < raw.size(); ++i) {
            // Pairs are taken from the left, so "a|||b" becomes "a", a line break and "|b". A
            // single bar at the very end does not match.
            if (raw.compare(i, 2, "||") == 0) {
                value += '\n';
                ++i;
            } else {
                value += raw[i];
            }
        }
        if (!tags.emplace(name, std::move(value)).second) return Fail("DhtmlXQ duplicate tag " + name);
        // The search resumes behind the closing mark, so opening marks inside a value are not read
        // as tags.
        at = end + end_mark.size();
    }
    if (tags.empty()) return Fail("No DhtmlXQ data");

    auto rec = new_source_record(record::SourceFormat::Dhtmlxq);
    auto& meta = rec.meta;
    auto tag = [&](std::string_view name) -> std::string {
        const auto it = tags.find(name);
        return it == tags.end() ? std::string() : it->second;
    };
    using M = record::RecordMeta;
    static constexpr std::pair<std::string_view, std::string M::*> kFields[] = {
        {"title", &M::title},         {"red", &M::red},
        {"black", &M::black},         {"event", &M::event},
        {"place", &M::site},          {"date", &M::date},
        {"round", &M::round},         {"group", &M::group},
        {"table", &M::table},         {"ecco", &M::ecco},
        {"open", &M::opening},        {"variation", &M::variation},
        {"author", &M::author},       {"commentator", &M::annotator},
        {"judge", &M::judge},         {"record", &M::recorder},
        {"remark", &M::game_comment}, {"result", &M::result_text},
    };
    // An absent tag sets its field to the empty string.
    for (const auto& [name, field] : kFields) meta.*field = tag(name);
    meta.result = result_from_token(meta.result_text);
    for (const auto& [name, value] : tags) meta.source_metadata.insert_or_assign("dhtmlxq." + name, value);

    const std::string movelist = tag("movelist");
    if (tags.contains("binit")) {
        const std::string b = tag("binit");
        if (b.size() != 64 || !std::all_of(b.begin(), b.end(), is_digit)) return Fail("Invalid DhtmlXQ binit");
        // Piece order of binit: sixteen Red letters, then the same for Black in lower case.
        static constexpr std::string_view kLetters = "RNBAKABNRCCPPPPPrnbakabnrccppppp";
        std::string cells(90, '.');
        for (std::size_t i = 0; i < 32; ++i) {
            const char f = b[2 * i], r = b[2 * i + 1];
            if (f == '9' && r == '9') continue;
            if (f > '8') return Fail("DhtmlXQ duplicate/invalid square");
            char& cell = cells[cell_of(f, r)];
            if (cell != '.') return Fail("DhtmlXQ duplicate/invalid square");
            cell = kLetters[i];
        }
        const bool black = movelist.size() >= 2 && txt_first_move_is_black(cells, movelist[0], movelist[1]);
        rec.start_fen = board_to_fen(cells, black);
    }
    // An explicit position comes after binit and replaces the one built from it.
    if (tags.contains("fen")) rec.start_fen = tag("fen");

    TreeBuilder builder;
    std::map<Key, std::size_t> nodes{{{0, 0}, 0}};
    std::vector<Key> created;  // keys given since the last look at the waiting tags
    // Appends a run of moves below parent and records each new node under its line and ply, so
    // that branches and comments can find it. An existing key is pointed at the newer node.
    auto add_line = [&](std::size_t parent, std::string_view quads, std::uint64_t line,
                        std::uint64_t first_ply) -> std::expected<void, std::string> {
        for (std::size_t k = 0; k * 4 < quads.size(); ++k) {
            const auto q = quads.substr(k * 4, 4);
            auto move = coordinate_move_text(static_cast<unsigned>(q[0] - '0'), 9 - static_cast<unsigned>(q[1] - '0'),
                                             static_cast<unsigned>(q[2] - '0'), 9 - static_cast<unsigned>(q[3] - '0'));
            if (!move) return Fail(move.error());
            auto index = builder.add_node(parent, std::move(*move));
            if (!index) return Fail(index.error());
            parent = *index;
            const Key key{line, first_ply + k};
            nodes.insert_or_assign(key, parent);
            created.push_back(key);
        }
        return {};
    };
    if (!digits_of_four(movelist)) return Fail("Invalid DhtmlXQ movelist");
    if (auto ok = add_line(0, movelist, 0, 1); !ok) return Fail(ok.error());

    // Variations. A pass looks at the waiting tags in name order; a tag whose parent key is
    // unknown waits for the next pass. Only tags whose awaited key has since appeared can
    // succeed, so each pass looks at just those (same record, same errors, no rescans).
    struct Branch {
        std::size_t order;  // position in name order
        // Parent line, ply of the first move, and number of the new line. The ids 0, 3, 1 attach
        // after key (0, 2) and give the new moves the keys (1, 3), (1, 4) and so on.
        std::uint64_t a, b, c;
        const std::string* moves;
    };
    std::vector<Branch> branches;
    for (const auto& [name, value] : entries_with_move_prefix(tags)) {
        auto pieces = decimal_pieces(std::string_view(name).substr(5));
        // The ply must be at least 1, because the parent key below is formed with ply - 1.
        if (!pieces || pieces->size() != 3 || (*pieces)[1] == 0) return Fail("DhtmlXQ branch id");
        // Points to the value held in tags, not to the loop's entry, so the pointer stays valid
        // while tags is left unchanged.
        branches.push_back({branches.size(), (*pieces)[0], (*pieces)[1], (*pieces)[2], &tags.find(name)->second});
    }
    std::map<Key, std::vector<std::size_t>> waiting;  // awaited key -> tags, in name order
    std::set<std::size_t> pass;                       // tags to look at in this pass
    for (const auto& br : branches) pass.insert(br.order);
    std::set<std::size_t> next;
    while (!pass.empty()) {
        while (!pass.empty()) {
            const std::size_t t = *pass.begin();
            pass.erase(pass.begin());
            const Branch& br = branches[t];
            const Key parent_key{br.a, br.b - 1};
            const auto parent = nodes.find(parent_key);
            if (parent == nodes.end()) {
                // Parks the tag under the key it needs; it is not looked at again until that key
                // is created.
                waiting[parent_key].push_back(t);
                continue;
            }
            if (!digits_of_four(*br.moves)) return Fail("DhtmlXQ branch moves");
            // Drops the keys of earlier lines, so the loop below wakes just the tags that waited
            // for this branch.
            created.clear();
            if (auto ok = add_line(parent->second, *br.moves, br.c, br.b); !ok) return Fail(ok.error());
            for (const Key& k : created) {
                auto w = waiting.find(k);
                if (w == waiting.end()) continue;
                // A tag later in name order can still take its turn in this pass, while an earlier
                // one has missed it and goes to the next. If tag 1 creates a key awaited by tags 0
                // and 2, tag 2 runs now and tag 0 afterwards.
                for (std::size_t other : w->second) (other > t ? pass : next).insert(other);
                waiting.erase(w);
            }
        }
        std::swap(pass, next);
    }
    // What still waits names a parent that never appeared, or depends on itself through other
    // branches.
    if (!waiting.empty()) return Fail("DhtmlXQ unresolved/cyclic branch");

    // Runs after the branches, since a comment may refer to a move in a variation.
    for (const auto& [name, value] : tags) {
        if (!name.starts_with("comment") || name == "commentator") continue;
        std::string_view rest = std::string_view(name).substr(7);
        while (rest.starts_with('_')) rest.remove_prefix(1);
        auto pieces = rest.empty() ? std::nullopt : decimal_pieces(rest);
        if (!pieces || pieces->empty() || pieces->size() > 2) return Fail("DhtmlXQ comment id");
        const Key key = pieces->size() == 1 ? Key{0, (*pieces)[0]} : Key{(*pieces)[0], (*pieces)[1]};
        const auto node = nodes.find(key);
        if (node == nodes.end()) return Fail("DhtmlXQ unresolved comment");
        builder.node(node->second).comment_external = value;
    }
    auto root = std::move(builder).finish();
    if (!root) return Fail(root.error());
    rec.root = std::move(*root);
    return rec;
}

// Returns the value counted from the opposite end: with greatest 8, token 1 becomes 7. A missing
// token is an error like one out of range.
std::expected<unsigned, std::string> read_che_coordinate(const std::vector<std::string>& tokens, std::size_t index,
                                                         unsigned greatest) {
    const auto v = index < tokens.size() ? decimal(tokens[index], 255) : std::nullopt;
    if (!v || *v > greatest) return Fail("CHE coordinate");
    return greatest - static_cast<unsigned>(*v);
}

std::expected<record::CanonicalRecord, std::string> parse_notation_family_record(std::string_view bytes,
                                                                                 std::string_view family,
                                                                                 SourceTextEncoding encoding) {
    return parse_notation_family_revision(bytes, family, encoding, ReaderRevision::Current);
}

// The three families are recorded with format Txt, and source_version tells them apart. The
// encoding matters to MXQ alone; CHE works out its own and CCM reads bytes.
std::expected<record::CanonicalRecord, std::string> parse_notation_family_revision(std::string_view bytes,
                                                                                   std::string_view family,
                                                                                   SourceTextEncoding encoding,
                                                                                   ReaderRevision revision) {
    const bool keep = revision == ReaderRevision::Current;
    if (family != "ccm" && family != "che" && family != "mxq") return Fail("Unknown notation family");
    auto rec = new_source_record(record::SourceFormat::Txt);
    rec.meta.source_version = std::string(family);
    TreeBuilder builder;
    std::expected<void, std::string> ok;
    if (family == "ccm")
        ok = read_ccm(bytes, rec, builder, keep);
    else if (family == "che")
        ok = read_che(bytes, rec, builder, revision);
    else
        ok = read_mxq(bytes, rec, builder, encoding, keep);
    if (!ok) return Fail(ok.error());
    auto root = std::move(builder).finish();
    if (!root) return Fail(root.error());
    rec.root = std::move(*root);
    return rec;
}

}  // namespace velqa::formats
