/*
 * Turns the bytes of one CBR record into a flat record whose nodes keep file order. The shorter
 * parse calls all end in the revision-taking parser, which checks sizes, decodes board and side,
 * copies header texts and codes into the metadata, then walks the move records with a stack of
 * suspended parents. The board is decoded before the moves because the first move is later checked
 * against it to settle who moves first. Errors come back as text, without a partial record.
 */
#include "velqa-formats/cbr.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-formats/cbr_format.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/provenance.hpp"
#include "velqa-formats/xqf.hpp"

#include <fmt/format.h>

#include <vector>

namespace velqa::formats {

Utf16Text decode_utf16le_units(std::string_view bytes) {
    Utf16Text out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                     (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    };
    for (std::size_t i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (u == 0) break;
        // A high surrogate counts only with a low one right behind it: D83D DE00 gives 10000 + (3D
        // << 10) + 200 = 1F600, all hexadecimal, and the extra increment steps over the second
        // unit.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const char16_t lo = unit(i + 1);
            if (lo >= 0xDC00 && lo <= 0xDFFF) {
                base::append_utf8(out.text, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (lo - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF) {
            base::append_utf8(out.text, 0xFFFD);
            out.replaced = true;
            continue;
        }
        base::append_utf8(out.text, u);
    }
    return out;
}

std::string read_utf16_field(std::string_view bytes, bool present, std::uint64_t offset, std::uint64_t size) {
    // Testing the offset against UINT64_MAX - size first keeps offset + size from wrapping round
    // to a small number that would pass the bounds test.
    if (!present || offset > UINT64_MAX - size || offset + size > bytes.size()) return {};
    return clean_field_text(decode_utf16le_units(bytes.substr(offset, size)).text);
}

namespace {

// In a unity batch this directive reaches the other readers too: names that several format
// headers define (kMagic, kHeaderSize, the flags and piece letters) are written qualified.
using namespace cbr;
using Fail = std::unexpected<std::string>;

// Neither accessor checks its index, so callers must test the length first. The unsigned cast
// keeps bytes from 0x80 up from turning negative.
std::uint8_t at8(std::string_view b, std::size_t i) { return static_cast<std::uint8_t>(b[i]); }
unsigned at16(std::string_view b, std::size_t i) { return at8(b, i) | (at8(b, i + 1) << 8); }

struct Square {
    unsigned file, row;
};

// Rows count down from the first row of the stored board. Version 1 packs file and row into
// nibbles, so 0x47 is file 4, row 7; the other versions store row * 9 + file, so 67 is the same
// square. Values off the 9 by 10 board give nullopt.
std::optional<Square> decode_square(std::uint8_t v, unsigned version) {
    if (version == 1) {
        const unsigned file = v >> 4, row = v & 15;
        if (file > 8 || row > 9) return std::nullopt;
        return Square{file, row};
    }
    if (v >= 90) return std::nullopt;
    return Square{v % 9u, v / 9u};
}

}  // namespace

std::expected<record::FlatRecord, std::string> parse_cbr_record(std::string_view bytes, bool keep_spans) {
    return parse_cbr_record_bounded(bytes, keep_spans, kFlatRecordMaxNodes);
}

std::expected<record::FlatRecord, std::string> parse_cbr_record_bounded(std::string_view b, bool keep_spans,
                                                                        std::size_t max_nodes) {
    return parse_cbr_record_revision(b, keep_spans, max_nodes, ReaderRevision::Current);
}

std::expected<record::FlatRecord, std::string> parse_cbr_record_revision(std::string_view b, bool keep_spans,
                                                                         std::size_t max_nodes,
                                                                         ReaderRevision revision) {
    const bool current = revision == ReaderRevision::Current;
    if (b.size() < 16 || b.substr(0, 16) != cbr::kMagic) return Fail("Invalid CBR magic");
    if (b.size() < 20) return Fail("Truncated CBR version");
    const unsigned v = at8(b, 19);
    if (v >= 3 || at8(b, 16) || at8(b, 17) || at8(b, 18)) return Fail(fmt::format("Unsupported CBR version {}", v));
    const Layout& L = v == 1 ? kLayoutV1 : kLayoutV02;
    // This one test covers the fixed-offset reads below, since texts, codes and board all lie
    // before L.header; the four extra bytes are the root's move record.
    if (b.size() < L.header + 4) return Fail("Truncated CBR header/root");

    std::string cells(90, '.');
    for (std::size_t i = 0; i < 90; ++i) {
        const std::uint8_t p = at8(b, L.board + i);
        if (p < 2) continue;
        // The low nibble picks the letter and the high nibble the side: 0x11 becomes 'R', 0x25
        // becomes 'k'. Values 2 to 15 have side 0 and are refused, while 0 and 1 were skipped as
        // empty.
        const unsigned kind = p & 15, side = p >> 4;
        if (kind < 1 || kind > 7 || (side != 1 && side != 2)) return Fail("Invalid CBR piece");
        const char letter = cbr::kPieceLetters[kind - 1];
        cells[i] = side == 2 ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    const unsigned s = at8(b, L.side);
    if (s > 2) return Fail("Invalid CBR side code");
    const unsigned m = at16(b, L.start_move);
    // Version 0 may leave the side code at 0; a start move of 2 then means that black moves first.
    // Otherwise code 0 counts as not black.
    const bool black = s == 2 || (s == 0 && v == 0 && m == 2);

    auto canon = new_source_record(record::SourceFormat::Cbr);
    record::FlatRecord rec;
    rec.meta = std::move(canon.meta);
    rec.game_id = canon.game_id;
    auto& meta = rec.meta;
    rec.start_fen = board_to_fen(cells, black);

    // Header fields: provenance of each, then the cleaned texts.
    std::array<std::string, kTextFields.size()> text;
    for (std::size_t i = 0; i < kTextFields.size(); ++i) {
        const auto& f = kTextFields[i];
        const std::size_t off = v == 1 ? f.offset_v1 : f.offset_v02;
        if (off == 0) continue;
        auto raw = decode_utf16le_units(b.substr(off, f.size));
        // The cleaned copy must be made first, because the provenance entry below moves the raw
        // text away.
        text[i] = clean_field_text(raw.text);
        if (current)
            add_source_field(rec.extra, SourceField{std::string(f.name), make_source_span(kSpaceFile, off, f.size),
                                                    SourceTextEncoding::Utf16Le, std::move(raw.text), raw.replaced});
    }
    auto t = [&](std::string_view name) -> std::string& {
        for (std::size_t i = 0; i < kTextFields.size(); ++i)
            if (kTextFields[i].name == name) return text[i];
        return text[0];
    };
    meta.source_version = fmt::format("cbr-{}", v);
    bool guid = false;
    for (std::size_t i = 20; i < 36; ++i) guid |= at8(b, i) != 0;
    if (guid) meta.source_guid = hex_text(b.substr(20, 16));
    if (v != 1) set_source_metadata(meta, "cbr.script_file", t("script"));
    meta.title = t("title");
    // An empty path borrows the "from" text, and cbr.from keeps that text by itself so that the
    // exporter can tell a borrowed path from a real one.
    meta.source_path = t("path").empty() ? t("from") : t("path");
    set_source_metadata(meta, "cbr.from", t("from"));
    meta.event_class = t("event_class");
    meta.event = t("event");
    meta.round = t("round");
    meta.group = t("group");
    meta.table = t("table");
    meta.site = t("site");
    meta.time_rule = t("time_rule");
    meta.red = t("red");
    meta.red_team = t("red_team");
    meta.red_time = t("red_time");
    meta.red_rating = t("red_rating");
    meta.black = t("black");
    meta.black_team = t("black_team");
    meta.black_time = t("black_time");
    meta.black_rating = t("black_rating");
    meta.annotator = t("annotator");
    meta.annotator_contact = t("annotator_contact");
    meta.author = t("author");
    meta.author_contact = t("author_contact");
    if (v != 1) {
        meta.judge = t("judge");
        meta.recorder = t("recorder");
    }
    normalize_record_date(meta, "cbr", t("date"));
    meta.source_created = t("created");
    meta.source_modified = t("modified");
    meta.property = t("property");
    meta.finish_type = t("finish");
    {
        const auto e = b.substr(L.ecco, 4);
        if (e[0] >= 'A' && e[0] <= 'E' && e[1] >= '0' && e[1] <= '9' && e[2] >= '0' && e[2] <= '9' && e[3] == 0)
            meta.ecco = std::string(e.substr(0, 3));
    }
    using record::RecordType;
    const unsigned type = at8(b, L.type);
    switch (type) {
        case 1: meta.record_type = RecordType::Full; break;
        case 2: meta.record_type = RecordType::Opening; break;
        case 3: meta.record_type = RecordType::Middlegame; break;
        case 4: meta.record_type = RecordType::Endgame; break;
        default:
            meta.record_type = RecordType::Unknown;
            if (type >= 5) set_source_metadata(meta, "cbr.type_raw", std::to_string(type));
    }
    using record::GameResult;
    const unsigned result = at8(b, L.result);
    if (result == 1)
        meta.result = GameResult::Red;
    else if (result == 2)
        meta.result = GameResult::Black;
    else if (result == 3 || result == 4) {
        meta.result = GameResult::Draw;
        set_source_metadata(meta, "cbr.result_raw", std::to_string(result));
    } else if (result == 0) {
        meta.result = GameResult::Unknown;
    } else {
        meta.result = GameResult::Unknown;
        set_source_metadata(meta, "cbr.result_raw", std::to_string(result));
        meta.result_text = std::to_string(result);
    }
    // A start move of 1 goes unrecorded; the exporter prefers this kept word to the FEN's move
    // number.
    if (m != 1) set_source_metadata(meta, "cbr.start_move", std::to_string(m));
    if (const unsigned h = at16(b, L.h2118); h != 0) set_source_metadata(meta, "cbr.h2118", fmt::format("{:04x}", h));

    // The tree: pre-order, flags say where the next record hangs.
    struct Saved {
        bool has_parent;
        std::uint64_t parent;
    };
    // Parents to return to once a branch ends. In the loop, has_parent is false only while the
    // root is read, and parent has no meaning then.
    std::vector<Saved> stack;
    // Runs parallel to rec.nodes; UINT64_MAX means no child yet. It lets a new node be linked
    // behind its latest sibling without walking the chain.
    std::vector<std::uint64_t> last_child;
    bool has_parent = false;
    std::uint64_t parent = 0;
    bool complete = false;
    ByteCursor cur{b, L.header};
    while (true) {
        const std::uint64_t at = cur.pos;
        auto raw = read_bytes(cur, 4);
        if (!raw) return Fail(raw.error());
        const std::uint64_t n = rec.nodes.size();
        if (n >= max_nodes) return Fail(std::string(kNodeLimitExceeded));
        const std::uint8_t r0 = static_cast<std::uint8_t>((*raw)[0]), r1 = static_cast<std::uint8_t>((*raw)[1]);
        const std::uint8_t r2 = static_cast<std::uint8_t>((*raw)[2]), r3 = static_cast<std::uint8_t>((*raw)[3]);
        std::uint8_t flags = r0;
        // The version 0 root is not read as flags: any non-zero byte among its four means that a
        // comment follows, and the end flag is never set there.
        if (n == 0 && v == 0)
            flags = (r0 | r1 | r2 | r3) ? cbr::kFlagComment : 0;
        else if (flags > 7)
            return Fail(fmt::format("Invalid CBR flags at byte {}", at));
        record::FlatNode node;
        node.ordinal = n;
        if (n == 0) {
            // The root is no move, so its two square bytes must be equal, and it can have no
            // sibling.
            if (r2 != r3 || (flags & cbr::kFlagSibling)) return Fail("Invalid CBR root");
            node.value = fresh_root_node();
        } else {
            if (r2 == r3) return Fail("CBR source equals destination");
            const auto from = decode_square(r2, v), to = decode_square(r3, v);
            if (!from || !to) return Fail("Invalid CBR square");
            // Rows run downwards and ranks upwards, hence 9 - row: in version 2, bytes 64 and 67
            // are files 1 and 4 of row 7, giving b2e2.
            node.value.move_uci = *coordinate_move_text(from->file, 9 - from->row, to->file, 9 - to->row);
        }
        node.value.id = record::node_id_from_number(n);
        if (r1 != 0) node.value.ext.insert_or_assign("cbr.b1", std::to_string(r1));
        if (!current) {
            node.value.ext.insert_or_assign("source.offset", std::to_string(at));
        } else {
            if (keep_spans) {
                node.value.ext.insert_or_assign("source.offset", std::to_string(at));
                node.value.extra.insert_or_assign("source.span",
                                                  source_span_to_json(make_source_span(kSpaceFile, at, 4)));
            }
            node.value.ext.insert_or_assign("source.flags", std::to_string(flags));
            node.value.ext.insert_or_assign("source.annotation_raw", std::to_string(r1));
        }
        if (flags & cbr::kFlagComment) {
            auto len = read_length_i32(cur);
            if (!len) return Fail(len.error());
            const std::uint64_t comment_at = cur.pos;
            auto bytes = read_bytes(cur, *len);
            if (!bytes) return Fail(bytes.error());
            if (current && keep_spans)
                node.value.extra.insert_or_assign("source.comment_span",
                                                  source_span_to_json(make_source_span(kSpaceFile, comment_at, *len)));
            if (*len % 2) return Fail("Odd UTF-16 comment length");
            auto decoded = decode_utf16le_units(*bytes);
            if (decoded.replaced) node.value.ext.insert_or_assign("source.text_error", "invalid-utf16");
            node.value.comment_external = normalize_line_endings(decoded.text);
        }
        last_child.push_back(UINT64_MAX);
        if (has_parent) {
            // The link to n is set before node n is stored; the parent and the previous sibling
            // have lower indexes and are already there.
            if (last_child[parent] != UINT64_MAX)
                rec.nodes[last_child[parent]].next_sibling = n;
            else
                rec.nodes[parent].first_child = n;
            last_child[parent] = n;
            node.parent = parent;
        }
        rec.nodes.push_back(std::move(node));
        const bool end = flags & cbr::kFlagEnd, sibling = flags & cbr::kFlagSibling;
        // Leaving the comment bit aside, flags 2 suspends the current parent and goes down, and 0
        // just goes down. Flags 1 ends the branch and brings back the latest suspended parent; 3
        // keeps the parent, so the next record is a sibling. Example: root 0, A 2, B 1, C 1. A
        // saves the root, B becomes A's child and its end restores the root, so C becomes A's next
        // sibling. C then ends on an empty stack, which completes the tree.
        if (!end && sibling) {
            stack.push_back({has_parent, parent});
            has_parent = true;
            parent = n;
        } else if (!end) {
            has_parent = true;
            parent = n;
        } else if (!sibling) {
            if (stack.empty()) {
                complete = true;
            } else {
                has_parent = stack.back().has_parent;
                parent = stack.back().parent;
                stack.pop_back();
            }
        }
        if (complete) {
            if (cur.pos < b.size()) rec.extra.insert_or_assign("source.trailing_bytes", base::Json(b.size() - cur.pos));
            break;
        }
        if (cur.pos >= b.size()) {
            // Version 0 may simply stop after a record; versions 1 and 2 must close every branch
            // with end flags.
            if (v != 0) return Fail("Incomplete CBR tree");
            break;
        }
    }

    // The colour of the piece on the first move's origin outranks the header's side. For b2e2 the
    // cell is (9 - 2) * 9 + 1 = 64. An empty cell leaves the header's side standing; a mismatch
    // keeps the raw code and rebuilds the FEN.
    if (rec.nodes.size() > 1 && rec.nodes[0].first_child) {
        const std::string& mv = rec.nodes[*rec.nodes[0].first_child].value.move_uci;
        const char cell =
            cells[static_cast<std::size_t>(9 - (mv[1] - '0')) * 9 + static_cast<std::size_t>(mv[0] - 'a')];
        if (cell != '.') {
            const bool piece_black = cell >= 'a' && cell <= 'z';
            if (piece_black != black) {
                set_source_metadata(meta, "cbr.side_mismatch", std::to_string(s));
                rec.start_fen = board_to_fen(cells, piece_black);
            }
        }
    }
    // In version 0 this word can stand for the side, so the number stays 1 there. It replaces the
    // FEN's last field and must follow the rebuild above, which would discard it: version 2 with a
    // start move of 12 ends the FEN in 12.
    const unsigned move_number = (v != 0 && m >= 2) ? m : 1;
    rec.start_fen = rec.start_fen.substr(0, rec.start_fen.rfind(' ') + 1) + std::to_string(move_number);
    if (current)
        rec.extra.insert_or_assign("source.span", source_span_to_json(make_source_span(kSpaceFile, 0, b.size())));
    return rec;
}

std::expected<record::CanonicalRecord, std::string> read_cbr_record(std::string_view bytes) {
    auto flat = parse_cbr_record(bytes, true);
    if (!flat) return std::unexpected(flat.error());
    return record::unflatten_record(std::move(*flat));
}

}  // namespace velqa::formats
