/*
 * Turns the expanded body of a CBL 2.1 library into records, one list entry per record or failure.
 * A container function checks the header and yields the body; read_cbl21_records then reads the
 * library fields and walks the size-prefixed records, handing them to a callback. A Cbl21Cursor
 * carries position, encoding, collected source fields and the replacement flag through the field
 * readers, so fields have to be read in file order. Both revisions share the record head; after it
 * one links flat nodes by index with provenance, while the other feeds a TreeBuilder and keeps no
 * spans.
 */
#include "velqa-formats/cbl21.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/xqf.hpp"

#include <fmt/format.h>
#include <zlib.h>

#include <array>
#include <utility>

namespace velqa::formats {

namespace {

// In a unity batch this directive reaches the other readers too: names that several format
// headers define (kMagic, kHeaderSize, the flags and piece letters) are written qualified.
using namespace cbl21;
using Fail = std::unexpected<std::string>;

// Reads four bytes, lowest first: 14 00 00 00 gives 20. There is no bounds check here, so the
// caller must already know that at + 4 lies within b.
std::uint32_t le32(std::string_view b, std::size_t at) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k)
        v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + k])) << (8 * k);
    return v;
}

// zlib's results in the decompressor status words: a bad check value "Adler32Mismatch",
// other damage "Failed", a stream that ends early "NeedsMoreInput", output beyond the
// declared size "HasMoreOutput", a refused setup "BadParam", no progress possible
// "FailedCannotMakeProgress".
std::expected<std::string, std::string> inflate_bounded(std::string_view in, std::uint32_t expected) {
    // Output is built in a growing buffer: it starts at 64 KiB or the declared size, whichever is
    // smaller, and doubles up to that size. For 200000 declared bytes it grows 65536, 131072,
    // 200000. An empty status after the loop means the stream reached its end; otherwise it holds
    // the word for the error text.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return Fail("CBL zlib error: BadParam");
    std::string out;
    out.resize(std::min<std::size_t>(expected, 64 * 1024));
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    z.avail_in = static_cast<uInt>(in.size());
    std::size_t produced = 0;
    std::string status;
    for (;;) {
        if (produced == out.size()) {
            if (out.size() >= expected) {
                // Full: one more byte tells whether the stream wants to go on.
                unsigned char probe;
                // The one-byte probe also lets zlib consume the stream's trailer and compare the
                // check value, which may still be pending when the last data byte fills the
                // buffer. Success needs the end of the stream with the probe byte unused; a byte
                // written there means more output than declared. With a declared size of 0 the
                // loop comes straight here.
                z.next_out = &probe;
                z.avail_out = 1;
                const int rc = inflate(&z, Z_NO_FLUSH);
                if (rc == Z_STREAM_END && z.avail_out == 1) break;
                status = rc == Z_DATA_ERROR
                             ? (z.msg && std::string_view(z.msg) == "incorrect data check" ? "Adler32Mismatch"
                                                                                           : "Failed")
                         : z.avail_out == 0 ? "HasMoreOutput"
                         : z.avail_in == 0  ? "NeedsMoreInput"
                                            : "FailedCannotMakeProgress";
                break;
            }
            out.resize(std::min<std::size_t>(expected, out.size() * 2));
        }
        z.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
        z.avail_out = static_cast<uInt>(out.size() - produced);
        const int rc = inflate(&z, Z_NO_FLUSH);
        produced = out.size() - z.avail_out;
        if (rc == Z_STREAM_END) break;
        if (rc == Z_OK) continue;
        if (rc == Z_BUF_ERROR) {
            // No room left is not an error: produced now equals the buffer size, so the next pass
            // grows the buffer or probes.
            if (z.avail_out == 0) continue;
            status = z.avail_in == 0 ? "NeedsMoreInput" : "FailedCannotMakeProgress";
        } else if (rc == Z_DATA_ERROR) {
            status = z.msg && std::string_view(z.msg) == "incorrect data check" ? "Adler32Mismatch" : "Failed";
        } else if (rc == Z_STREAM_ERROR) {
            status = "BadParam";
        } else {
            status = "Failed";
        }
        break;
    }
    // Both ways out of the loop pass here, so zlib's state is released on failure as well as on
    // success.
    inflateEnd(&z);
    if (!status.empty()) return Fail("CBL zlib error: " + status);
    out.resize(produced);
    // A stream may end properly yet early. Fewer bytes than declared is an error, so a returned
    // body has exactly the declared size.
    if (out.size() != expected)
        return Fail(fmt::format("CBL payload is {} bytes, header says {}", out.size(), expected));
    return out;
}

// Every bounded read through the cursor comes here. The first test keeps pos + n from wrapping,
// which would let a huge length pass the second. The cursor moves on success alone, and the result
// is a view into c.bytes, valid as long as those bytes are.
std::expected<std::string_view, std::string> take(Cbl21Cursor& c, std::uint64_t n) {
    if (c.pos > UINT64_MAX - n) return Fail("Offset overflow");
    if (c.pos + n > c.bytes.size()) return Fail(fmt::format("Truncated at byte {} (need {})", c.pos, n));
    const auto out = c.bytes.substr(static_cast<std::size_t>(c.pos), static_cast<std::size_t>(n));
    c.pos += n;
    return out;
}

std::string cut_at_nul(std::string s) {
    if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
    return s;
}

}  // namespace

// The size tests come before any payload is copied or inflated. A stored payload has to fill the
// file exactly: with a declared size of 100, one byte more or less after the header is refused.
// Modes 1 to 3 all go to zlib.
std::expected<std::string, std::string> open_cbl21_container(std::string_view b) {
    if (b.size() < cbl21::kHeaderSize) return Fail(fmt::format("Truncated at byte {} (need 20)", b.size()));
    const std::uint32_t mode = le32(b, 12), size = le32(b, 16);
    if (mode > 3) return Fail(fmt::format("Unknown compression mode {}", mode));
    if (size > kMaxExpandedSize) return Fail("CBL payload too large");
    if (mode == 0) {
        if (b.size() != cbl21::kHeaderSize + static_cast<std::uint64_t>(size))
            return Fail("Legacy expanded size mismatch");
        return std::string(b.substr(cbl21::kHeaderSize));
    }
    return inflate_bounded(b.substr(cbl21::kHeaderSize), size);
}

std::expected<std::uint32_t, std::string> read_cbl21_u32(Cbl21Cursor& c) {
    auto b = take(c, 4);
    if (!b) return Fail(b.error());
    return le32(*b, 0);
}

// A property is a 4-byte length and then that many bytes of text. Two forms of it come out: the
// returned text ends at the first NUL, while the SourceField keeps the whole decoded text,
// including what follows the NUL. A length of 0 gives an empty text.
std::expected<std::string, std::string> read_cbl21_property(Cbl21Cursor& c, bool clean) {
    auto n = read_cbl21_u32(c);
    if (!n) return Fail(n.error());
    // Taken after the length word, so the span covers the text bytes alone; c.base turns it into
    // an offset in the body.
    const std::uint64_t at = c.pos;
    auto b = take(c, *n);
    if (!b) return Fail(b.error());
    if (c.earlier) {
        auto d = base::decode_lossy(base::Charset::Gb18030, *b);
        c.replaced |= d.replaced;
        std::string text = cut_at_nul(std::move(d.text));
        return clean ? clean_field_text(text) : text;
    }
    auto decoded = decode_source_text(c.encoding, *b);
    c.replaced |= decoded.replacement_used;
    std::string text = cut_at_nul(decoded.text);
    // The number is the count of fields collected so far, fixed ones included, so a library header
    // yields property.0 to property.4, fixed.5, fixed.6 and property.7. The record reader later
    // replaces these names by position; the library part keeps them.
    c.fields.push_back(SourceField{fmt::format("property.{}", c.fields.size()),
                                   make_source_span(kSpaceExpandedBody, c.base + at, *n), c.encoding,
                                   std::move(decoded.text), decoded.replacement_used});
    return clean ? clean_field_text(text) : text;
}

// A fixed-width text without a length word. It is decoded as UTF-8 whatever encoding the cursor
// carries, and the field entry says so. The cursor advances by the full width even when the text
// inside is shorter.
std::expected<std::string, std::string> read_cbl21_fixed(Cbl21Cursor& c) {
    const std::uint64_t at = c.pos;
    auto b = take(c, kFixedSize);
    if (!b) return Fail(b.error());
    if (c.earlier) return clean_field_text(base::decode_lossy(base::Charset::Utf8, *b).text);
    auto decoded = decode_source_text(SourceTextEncoding::Utf8, *b);
    c.replaced |= decoded.replacement_used;
    std::string text = clean_field_text(decoded.text);
    c.fields.push_back(SourceField{fmt::format("fixed.{}", c.fields.size()),
                                   make_source_span(kSpaceExpandedBody, c.base + at, kFixedSize),
                                   SourceTextEncoding::Utf8, std::move(decoded.text), decoded.replacement_used});
    return text;
}

// Packs the fields into one JSON array string, so that they fit into a record's string metadata as
// a single value. Span offsets and lengths are written as JSON strings, as the span holds them,
// and the texts are the uncut ones.
std::string library_fields_json(std::span<const SourceField> fields) {
    base::JsonWriter w;
    w.begin_array();
    for (const auto& f : fields) {
        w.begin_object();
        w.key("name");
        w.string(f.name);
        w.key("span");
        w.begin_object();
        w.key("space");
        w.string(f.span.space);
        w.key("offset");
        w.string(f.span.offset);
        w.key("length");
        w.string(f.span.length);
        w.end_object();
        w.key("encoding");
        w.string(encoding_name(f.encoding));
        w.key("text");
        w.string(f.text);
        w.key("replacement_used");
        w.boolean(f.replacement_used);
        w.end_object();
    }
    w.end_array();
    return w.take();
}

namespace {

// Lines of the comment tail: (start, length) in bytes, split at CR, LF or CR LF (2-byte
// units for UTF-16); a break at the very end opens no further line.
std::vector<std::pair<std::size_t, std::size_t>> tail_lines(std::string_view t, SourceTextEncoding e) {
    std::vector<std::pair<std::size_t, std::size_t>> out;
    // UTF-16 has to be scanned by unit: U+4E0A is stored as 0A 4E in little-endian order, and a
    // bytewise search would break the line inside that character.
    const bool wide = e == SourceTextEncoding::Utf16Le || e == SourceTextEncoding::Utf16Be;
    const std::size_t w = wide ? 2 : 1;
    auto unit = [&](std::size_t i) -> unsigned {
        if (!wide) return static_cast<unsigned char>(t[i]);
        const unsigned a = static_cast<unsigned char>(t[i]), b = static_cast<unsigned char>(t[i + 1]);
        return e == SourceTextEncoding::Utf16Le ? (a | (b << 8)) : ((a << 8) | b);
    };
    std::size_t start = 0, i = 0;
    while (i + w <= t.size()) {
        const unsigned u = unit(i);
        if (u == 0x0D || u == 0x0A) {
            out.emplace_back(start, i - start);
            i += w;
            // A CR directly followed by LF is one break. Counting two would insert an empty line
            // and move later comments on by one move.
            if (u == 0x0D && i + w <= t.size() && unit(i) == 0x0A) i += w;
            start = i;
        } else {
            i += w;
        }
    }
    // What remains after the last break is a line too, including an odd last byte of UTF-16 text
    // that the loop could not read as a unit.
    if (start < t.size()) out.emplace_back(start, t.size() - start);
    return out;
}

}  // namespace

namespace {

// What both revisions read before the moves: the pieces, the texts and numbers, the start
// position from the side byte.
struct Cbl21Head {
    Cbl21Cursor c;
    record::RecordMeta meta;
    std::string cells;
    std::string start_fen;
    std::string move_number;
    std::string comment;
    bool black = false;
    std::uint8_t side = 0;
};

// Reads the record from its piece bytes through the two fixed texts and leaves the cursor at the
// move count, where both callers go on. Nothing says where a later field starts except the lengths
// before it, so the first failure ends the record.
std::expected<Cbl21Head, std::string> read_cbl21_head(std::string_view b, std::uint64_t base, SourceTextEncoding enc,
                                                      bool earlier) {
    Cbl21Head h;
    if (b.size() < kMinRecordSize) return Fail("Truncated at byte 4 (need 32)");
    std::string& cells = h.cells;
    cells.assign(90, '.');
    // The 32 bytes after the size word are squares, one per piece slot, and 0 means the piece is
    // absent. The high half is the file from 1, the low half the row from 1: 0x5A is file 5, row
    // 10, cell 9 * 9 + 4 = 85. Slot 4 puts 'K' there, slot 20 would put 'k'. Two pieces on one
    // square are refused, so no piece silently replaces another.
    for (std::size_t i = 0; i < 32; ++i) {
        const auto v = static_cast<std::uint8_t>(b[4 + i]);
        if (v == 0) continue;
        const unsigned file = (v >> 4), row = (v & 15);
        if (file < 1 || file > 9 || row < 1 || row > 10) return Fail("Invalid CBL piece square");
        char& cell = cells[(row - 1) * 9 + (file - 1)];
        if (cell != '.') return Fail("Duplicate CBL piece square");
        const char letter = std::string_view("RNBAKABNRCCPPPPP")[i % 16];
        cell = i >= 16 ? static_cast<char>(letter - 'A' + 'a') : letter;
    }
    h.meta = new_source_record(record::SourceFormat::Cbl).meta;
    auto& meta = h.meta;
    meta.source_version = "ccbridge-21";

    // Position 36 is just past the 4-byte size word and the 32 piece squares. Positions count from
    // the record's first byte; base is added when spans are made.
    h.c = Cbl21Cursor{b, 36, base, enc, {}, false, earlier};
    Cbl21Cursor& c = h.c;
    auto u32 = [&]() { return read_cbl21_u32(c); };
    auto prop = [&]() { return read_cbl21_property(c, true); };
    auto a = u32();
    if (!a) return Fail(a.error());
    // The indexes follow the order in which the texts are read, and so does the name table in
    // read_cbl21_record. A text added, dropped or moved here needs the same change there, or the
    // kept fields get wrong names.
    std::array<std::string, 15> t;
    std::uint32_t type = 0, result = 0;
    std::uint8_t& side = h.side;
    // Texts in table order, with B after the event and C after black.
    {
        auto event = prop();
        if (!event) return Fail(event.error());
        t[0] = *event;
        auto bb = u32();
        if (!bb) return Fail(bb.error());
        type = *bb;
        for (std::size_t i = 1; i <= 7; ++i) {
            auto v = prop();
            if (!v) return Fail(v.error());
            t[i] = *v;
        }
        auto cc = u32();
        if (!cc) return Fail(cc.error());
        result = *cc;
        for (std::size_t i = 8; i <= 11; ++i) {
            auto v = prop();
            if (!v) return Fail(v.error());
            t[i] = *v;
        }
        // Read without trimming, so spaces at the start or end of the game comment survive; its
        // line endings alone are unified.
        auto comment = read_cbl21_property(c, false);
        if (!comment) return Fail(comment.error());
        t[12] = normalize_line_endings(*comment);
        auto d = take(c, 1);
        if (!d) return Fail(d.error());
        side = static_cast<std::uint8_t>((*d)[0]);
        for (std::size_t i = 13; i <= 14; ++i) {
            auto v = read_cbl21_fixed(c);
            if (!v) return Fail(v.error());
            t[i] = *v;
        }
    }
    meta.event = t[0];
    meta.title = t[1];
    meta.source_path = t[2];
    meta.site = t[4];
    normalize_record_date(meta, "cbl", t[5]);
    meta.red = t[6];
    meta.black = t[7];
    meta.annotator = t[8];
    meta.annotator_contact = t[9];
    meta.author = t[10];
    meta.author_contact = t[11];
    meta.game_comment = t[12];
    meta.source_created = t[13];
    meta.source_modified = t[14];
    // The number as stored, even when it is 0; the FEN uses 1 in that case.
    set_source_metadata(meta, "cbl.initial_number", std::to_string(*a));
    set_source_metadata(meta, "cbl.h5", t[3]);
    using record::RecordType;
    // A value without a record type of its own stays visible in the metadata. Type 3 becomes
    // Middlegame with cbl.h2 "3"; type 9 becomes Unknown with both cbl.type_raw and cbl.h2 set to
    // "9".
    switch (type) {
        case 0: meta.record_type = RecordType::Unknown; break;
        case 1: meta.record_type = RecordType::Full; break;
        case 2: meta.record_type = RecordType::Opening; break;
        case 3: meta.record_type = RecordType::Middlegame; break;
        case 4: meta.record_type = RecordType::Endgame; break;
        default:
            meta.record_type = RecordType::Unknown;
            set_source_metadata(meta, "cbl.type_raw", std::to_string(type));
    }
    if (type != 1) set_source_metadata(meta, "cbl.h2", std::to_string(type));
    using record::GameResult;
    // Values beyond the four known results give Unknown but are not lost: 4 goes to
    // cbl.result_raw, and a larger one such as 7 becomes the result text "7".
    switch (result) {
        case 0: meta.result = GameResult::Unknown; break;
        case 1: meta.result = GameResult::Red; break;
        case 2: meta.result = GameResult::Black; break;
        case 3: meta.result = GameResult::Draw; break;
        case 4:
            meta.result = GameResult::Unknown;
            set_source_metadata(meta, "cbl.result_raw", "4");
            break;
        default: meta.result = GameResult::Unknown; meta.result_text = std::to_string(result);
    }
    // Just 0 means Black to move. Any other value counts as Red, and one above 1 is also kept raw.
    const bool black = side == 0;
    h.black = black;
    if (side > 1) set_source_metadata(meta, "cbl.side_raw", std::to_string(side));
    h.move_number = std::to_string(*a == 0 ? 1u : *a);
    h.comment = t[12];
    h.start_fen = board_to_fen(cells, black);
    // Replaces what follows the last space of the FEN with the record's move number: an ending "0
    // 1" with number 12 becomes "0 12".
    h.start_fen = h.start_fen.substr(0, h.start_fen.rfind(' ') + 1) + h.move_number;
    return h;
}

}  // namespace

// Builds the flat tree in file order: node 0 is the root and move entry j becomes node j + 1.
// Links are indexes into rec.nodes, so they stay valid when the vector reallocates. Any bad move
// entry fails the whole record; a damaged text does not, it is decoded with replacements and
// marked.
std::expected<record::FlatRecord, std::string> read_cbl21_record(std::string_view b, std::uint64_t base,
                                                                 SourceTextEncoding enc) {
    auto head = read_cbl21_head(b, base, enc, false);
    if (!head) return Fail(head.error());
    record::FlatRecord rec;
    rec.meta = std::move(head->meta);
    auto& meta = rec.meta;
    Cbl21Cursor& c = head->c;
    const std::string& cells = head->cells;
    const bool black = head->black;
    const std::uint8_t side = head->side;
    auto u32 = [&]() { return read_cbl21_u32(c); };
    auto fen_with = [&](bool blk) {
        std::string fen = board_to_fen(cells, blk);
        return fen.substr(0, fen.rfind(' ') + 1) + head->move_number;
    };
    rec.start_fen = head->start_fen;

    auto e = u32();
    if (!e) return Fail(e.error());
    // Saved before take moves the cursor on, because the span of each move is computed from it.
    const std::uint64_t moves_at = c.pos;
    // The product is formed in 64 bits, so a large count cannot wrap to a small length. The node
    // limit below counts the root as well, hence the + 1.
    auto run = take(c, static_cast<std::uint64_t>(*e) * kMoveEntrySize);
    if (!run) return Fail(run.error());
    if (*e + 1ull > kFlatRecordMaxNodes) return Fail(std::string(kNodeLimitExceeded));

    record::FlatNode root;
    root.value = fresh_root_node();
    root.value.id = record::node_id_from_number(0);
    root.value.comment_external = head->comment;
    rec.nodes.push_back(std::move(root));
    // line[d] is the node at depth d on the path now being followed, with the root at 0;
    // last_child runs parallel to rec.nodes and holds the newest child of each node, or UINT64_MAX
    // for none. Plies 1, 2, 3, 2 make nodes 1 to 4: node 4 gets parent line[1] = 1, becomes the
    // next sibling of node 2, and line becomes 0, 1, 4.
    std::vector<std::uint64_t> line{0};
    std::vector<std::uint64_t> last_child{UINT64_MAX};
    for (std::uint32_t j = 0; j < *e; ++j) {
        const std::string_view m = run->substr(static_cast<std::size_t>(j) * kMoveEntrySize, kMoveEntrySize);
        const unsigned ply = static_cast<unsigned char>(m[0]) | (static_cast<unsigned char>(m[1]) << 8);
        // A ply may go back any distance but at most one deeper than the move before it. The first
        // entry must therefore be ply 1, a child of the root.
        if (ply == 0 || ply > line.size()) return Fail(fmt::format("CBL move ply {} has no parent", ply));
        const auto from = static_cast<std::uint8_t>(m[2]), to = static_cast<std::uint8_t>(m[3]);
        // Move squares count from 0, unlike the piece squares: file 0 to 8 in the high half, row 0
        // to 9 in the low half. The dereference of coordinate_move_text below relies on this
        // check. A move from 0x49 to 0x48 is e0e1, and 0x49 is the square that the piece list
        // writes as 0x5A.
        if (from > 0x8F || to > 0x8F || (from & 15) > 9 || (to & 15) > 9) return Fail("CBL move out of range");
        const std::uint64_t n = rec.nodes.size();
        const std::uint64_t parent = line[ply - 1];
        record::FlatNode node;
        node.ordinal = n;
        node.parent = parent;
        node.value.id = record::node_id_from_number(n);
        node.value.move_uci = *coordinate_move_text(from >> 4, 9 - (from & 15), to >> 4, 9 - (to & 15));
        const std::uint64_t q = moves_at + static_cast<std::uint64_t>(j) * kMoveEntrySize;
        node.value.ext.insert_or_assign("source.offset", std::to_string(base + q));
        node.value.ext.insert_or_assign("cbl.notation_raw", hex_text(m.substr(4, 2)));
        node.value.extra.insert_or_assign(
            "source.span", source_span_to_json(make_source_span(kSpaceExpandedBody, base + q, kMoveEntrySize)));
        // A further child is linked behind the previous one, so siblings keep file order. This has
        // to happen before last_child[parent] is overwritten.
        if (last_child[parent] != UINT64_MAX)
            rec.nodes[last_child[parent]].next_sibling = n;
        else
            rec.nodes[parent].first_child = n;
        last_child[parent] = n;
        last_child.push_back(UINT64_MAX);
        // Cuts the path back to the parent before the new node is added, so entries of the
        // abandoned variation cannot serve as parents.
        line.resize(ply);
        line.push_back(n);
        rec.nodes.push_back(std::move(node));
    }

    const std::uint64_t tail_at = c.pos;
    const std::string_view tail = b.substr(static_cast<std::size_t>(tail_at));
    // The tail is decoded twice: once whole, for the kept source field, and once line by line
    // below, so that a replacement can be pinned to the move whose line caused it.
    auto whole = decode_source_text(enc, tail);
    bool replaced = c.replaced || whole.replacement_used;
    SourceField tail_field{"comment_tail", make_source_span(kSpaceExpandedBody, base + tail_at, tail.size()), enc,
                           whole.text, whole.replacement_used};
    std::string rest;
    const auto lines = tail_lines(tail, enc);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto [start, len] = lines[k];
        auto decoded = decode_source_text(enc, tail.substr(start, len));
        replaced |= decoded.replacement_used;
        // Line k belongs to move entry k in file order, whatever its depth. With two moves and the
        // lines "good", "", "end", node 1 gets "good", node 2 gets a span but no comment, and
        // "end" goes to cbl.comment_tail.
        if (k < *e) {
            auto& node = rec.nodes[k + 1].value;
            node.extra.insert_or_assign("source.comment_span", source_span_to_json(make_source_span(
                                                                   kSpaceExpandedBody, base + tail_at + start, len)));
            node.ext.insert_or_assign("source.comment_encoding", std::string(encoding_name(enc)));
            if (decoded.replacement_used) node.ext.insert_or_assign("source.text_error", "invalid-text-encoding");
            if (!decoded.text.empty()) {
                std::string text = decoded.text;
                // '|' stands for a line break inside a comment. It is replaced after decoding
                // because in GB18030 the byte 0x7C can also be the second half of a character.
                for (char& ch : text)
                    if (ch == '|') ch = '\n';
                node.comment_external = normalize_line_endings(text);
            }
        } else if (!decoded.text.empty()) {
            if (!rest.empty()) rest.push_back('\n');
            rest += decoded.text;
        }
    }
    set_source_metadata(meta, "cbl.comment_tail", normalize_line_endings(rest));
    if (replaced) set_source_metadata(meta, "cbl.decode_lossy", "game");

    // Checks the side byte against the piece that makes the first move. If they disagree, the
    // piece wins: the start FEN is rebuilt with its colour and both readings are noted. Side 1
    // with a lowercase piece on the starting square gives "reported=1; inferred=b". An empty
    // starting square proves nothing and leaves the side as reported.
    if (rec.nodes.size() > 1) {
        const std::string& mv = rec.nodes[1].value.move_uci;
        // Back from text to cell index: e0 gives (9 - 0) * 9 + 4 = 85, matching the layout filled
        // from the piece list.
        const char cell =
            cells[static_cast<std::size_t>(9 - (mv[1] - '0')) * 9 + static_cast<std::size_t>(mv[0] - 'a')];
        if (cell != '.') {
            const bool piece_black = cell >= 'a' && cell <= 'z';
            if (piece_black != black) {
                set_source_metadata(meta, "cbl.side_mismatch",
                                    fmt::format("reported={}; inferred={}", side, piece_black ? "b" : "w"));
                rec.start_fen = fen_with(piece_black);
            }
        }
    }
    static constexpr std::array<std::string_view, 15> kNames = {
        "event",        "title",   "source_path", "unknown3",          "site",   "date",
        "red",          "black",   "annotator",   "annotator_contact", "author", "author_contact",
        "game_comment", "created", "modified"};
    // Names go by position, relying on the head having collected its fields in exactly this order.
    // The entries are moved from, so c.fields must not be used after this loop.
    for (std::size_t i = 0; i < c.fields.size() && i < kNames.size(); ++i) {
        c.fields[i].name = std::string(kNames[i]);
        add_source_field(rec.extra, std::move(c.fields[i]));
    }
    add_source_field(rec.extra, std::move(tail_field));
    rec.extra.insert_or_assign("source.span",
                               source_span_to_json(make_source_span(kSpaceExpandedBody, base, b.size())));
    return rec;
}

namespace {

using LibraryFields = std::vector<std::pair<std::string, std::string>>;

// The library header and the record loop both revisions share: `record` reads one record
// (its error text, or nothing when it was kept), `error` takes an entry of the list.
template <typename Record, typename Error>
void read_cbl21_records(std::string_view body, SourceTextEncoding enc, bool earlier, Record&& record, Error&& error) {
    // Base 0, because the library part starts the body and its positions are already body offsets.
    Cbl21Cursor c{body, 0, 0, enc, {}, false, earlier};
    LibraryFields lib{{"cbl.lib_version", "21"}};
    std::uint32_t declared = 0;
    auto header = [&]() -> std::expected<void, std::string> {
        static constexpr std::string_view kKeys[] = {"cbl.lib_name", "cbl.from", "cbl.lib_h2", "cbl.creator",
                                                     "cbl.creator_email"};
        for (auto key : kKeys) {
            auto v = read_cbl21_property(c, true);
            if (!v) return std::unexpected(v.error());
            lib.emplace_back(key, *v);
        }
        // The two dates are fixed-width, sitting between the creator texts and the record count.
        for (auto key : {"cbl.created", "cbl.modified"}) {
            auto v = read_cbl21_fixed(c);
            if (!v) return std::unexpected(v.error());
            lib.emplace_back(key, *v);
        }
        auto n = read_cbl21_u32(c);
        if (!n) return std::unexpected(n.error());
        declared = *n;
        auto remark = read_cbl21_property(c, true);
        if (!remark) return std::unexpected(remark.error());
        lib.emplace_back("cbl.remark", normalize_line_endings(*remark));
        return {};
    };
    // Without a complete header the start of the first record is unknown, so one error entry is
    // all the list gets.
    if (auto ok = header(); !ok) {
        error(fmt::format("CBL library header: {}", ok.error()));
        return;
    }
    if (c.replaced) lib.emplace_back("cbl.decode_lossy", "library");
    if (!earlier) lib.emplace_back("cbl.library_fields", library_fields_json(c.fields));
    // Runs after the last addition, so records receive no library keys with empty values.
    std::erase_if(lib, [](const auto& p) { return p.second.empty(); });

    std::uint64_t p = c.pos;
    std::uint64_t k = 0;
    bool any = false;
    while (p < body.size()) {
        ++k;
        // Fewer than four bytes left cannot hold a size word; 0 sends them into the bad-size
        // branch.
        const std::uint64_t s = body.size() - p >= 4 ? le32(body, static_cast<std::size_t>(p)) : 0;
        // The size counts its own four bytes and is the sole pointer to the next record, so a bad
        // one ends the walk. The minimum also guarantees that p advances on every pass.
        if (s < kMinRecordSize || p + s > body.size()) {
            error(fmt::format("CBL record {}: bad record size {} at payload byte {}", k, s, p));
            any = true;
            break;
        }
        // A record that fails inside is reported and the walk goes on, since its size still tells
        // where the next one begins.
        if (auto e = record(body.substr(static_cast<std::size_t>(p), static_cast<std::size_t>(s)), p, lib))
            error(fmt::format("CBL record {}: {}", k, *e));
        any = true;
        p += s;
    }
    // A record with a bad size is counted too. If 3 are declared and the second has a bad size,
    // the list ends with both that error and "declares 3 records, found 2"; if the third has it,
    // the count agrees and no second error is added.
    if (k != declared) {
        error(fmt::format("CBL library declares {} records, found {}", declared, k));
        any = true;
    }
    // Reached with nothing in the list when the count is 0 and the body ends after the header, so
    // the result is not an empty list.
    if (!any) error(std::string("CBL contains no records"));
}

}  // namespace

std::vector<std::expected<record::FlatRecord, std::string>> read_cbl21_library(std::string_view body,
                                                                               SourceTextEncoding enc) {
    std::vector<std::expected<record::FlatRecord, std::string>> out;
    // Both callbacks append to the same list, which keeps errors in their place between the
    // records.
    read_cbl21_records(
        body, enc, false,
        [&](std::string_view bytes, std::uint64_t at, const LibraryFields& lib) -> std::optional<std::string> {
            auto rec = read_cbl21_record(bytes, at, enc);
            if (!rec) return rec.error();
            for (const auto& [key, value] : lib) rec->meta.source_metadata.insert_or_assign(key, value);
            out.push_back(std::move(*rec));
            return std::nullopt;
        },
        [&](std::string e) { out.emplace_back(std::unexpected(std::move(e))); });
    return out;
}

namespace {

using TreeRecord = std::expected<record::CanonicalRecord, std::string>;

// Positions start at 0 for this record alone, as no spans are made from them.
TreeRecord read_cbl21_record_earlier(std::string_view b) {
    auto head = read_cbl21_head(b, 0, SourceTextEncoding::Gb18030, true);
    if (!head) return Fail(head.error());
    Cbl21Cursor& c = head->c;
    record::CanonicalRecord rec = new_source_record(record::SourceFormat::Cbl);
    rec.meta = std::move(head->meta);
    rec.start_fen = head->start_fen;
    auto e = read_cbl21_u32(c);
    if (!e) return Fail(e.error());
    auto run = take(c, static_cast<std::uint64_t>(*e) * kMoveEntrySize);
    if (!run) return Fail(run.error());

    TreeBuilder builder;
    builder.reserve(*e + 1ull);
    builder.node(0).comment_external = head->comment;
    // Holds builder indexes by depth, used like the path in read_cbl21_record: the parent of ply p
    // is line[p - 1], and the path is cut to p entries before the new node joins it.
    std::vector<std::size_t> line{0};
    for (std::uint32_t j = 0; j < *e; ++j) {
        const std::string_view m = run->substr(static_cast<std::size_t>(j) * kMoveEntrySize, kMoveEntrySize);
        const unsigned ply = static_cast<unsigned char>(m[0]) | (static_cast<unsigned char>(m[1]) << 8);
        if (ply == 0 || ply > line.size()) return Fail(fmt::format("CBL move ply {} has no parent", ply));
        const auto from = static_cast<std::uint8_t>(m[2]), to = static_cast<std::uint8_t>(m[3]);
        if (from > 0x8F || to > 0x8F || (from & 15) > 9 || (to & 15) > 9) return Fail("CBL move out of range");
        auto index = builder.add_node(line[ply - 1],
                                      *coordinate_move_text(from >> 4, 9 - (from & 15), to >> 4, 9 - (to & 15)));
        if (!index) return Fail(index.error());
        line.resize(ply);
        line.push_back(*index);
    }

    // The whole tail decoded once, then cut at CR LF only; piece k is the k-th entry's.
    auto whole = base::decode_lossy(base::Charset::Gb18030, b.substr(static_cast<std::size_t>(c.pos)));
    const bool replaced = c.replaced || whole.replaced;
    // The pieces are views into whole.text, which has to stay alive and unchanged until the
    // comments are copied out. A lone LF does not cut: "a", LF, "b", CR LF, "c" makes two pieces,
    // where tail_lines would find three lines.
    std::vector<std::string_view> pieces;
    for (std::string_view t = whole.text;;) {
        const auto cut = t.find("\r\n");
        pieces.push_back(t.substr(0, cut));
        if (cut == std::string_view::npos) break;
        t.remove_prefix(cut + 2);
    }
    std::string rest;
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        // An empty piece sets nothing but still uses up its index, so later comments stay with
        // their moves.
        if (pieces[k].empty()) continue;
        if (k < *e) {
            std::string text(pieces[k]);
            for (char& ch : text)
                if (ch == '|') ch = '\n';
            // Relies on the builder numbering nodes in the order they were added, with the root as
            // 0.
            builder.node(k + 1).comment_external = normalize_line_endings(text);
        } else {
            if (!rest.empty()) rest.push_back('\n');
            rest += pieces[k];
        }
    }
    set_source_metadata(rec.meta, "cbl.comment_tail", normalize_line_endings(rest));
    if (replaced) set_source_metadata(rec.meta, "cbl.decode_lossy", "game");
    // finish takes the builder as an rvalue, so the comments must be in place before this call.
    auto root = std::move(builder).finish();
    if (!root) return Fail(root.error());
    rec.root = std::move(*root);
    return rec;
}

std::expected<std::string, std::string> open_cbl21_container_earlier(std::string_view b) {
    if (b.size() < cbl21::kHeaderSize) return Fail(fmt::format("Truncated at byte {} (need 20)", b.size()));
    const std::uint32_t mode = le32(b, 12), size = le32(b, 16);
    if (size > kMaxExpandedSize) return Fail("CBL payload too large");
    if (mode == 0) {
        if (b.size() < cbl21::kHeaderSize + static_cast<std::uint64_t>(size))
            return Fail(fmt::format("Truncated at byte {} (need {})", b.size(),
                                    cbl21::kHeaderSize + static_cast<std::uint64_t>(size)));
        // Bytes after the declared payload are cut off here; otherwise the record walk would try
        // to read them as records.
        return std::string(b.substr(cbl21::kHeaderSize, size));
    }
    return inflate_bounded(b.substr(cbl21::kHeaderSize), size);
}

}  // namespace

std::vector<std::expected<record::CanonicalRecord, std::string>> read_cbl21_library_earlier(std::string_view bytes) {
    std::vector<TreeRecord> out;
    auto body = open_cbl21_container_earlier(bytes);
    if (!body) {
        out.emplace_back(Fail(body.error()));
        return out;
    }
    // The views passed to the callback point into *body, which lives until this function returns.
    // The offset argument is ignored.
    read_cbl21_records(
        *body, SourceTextEncoding::Gb18030, true,
        [&](std::string_view record_bytes, std::uint64_t, const LibraryFields& lib) -> std::optional<std::string> {
            auto rec = read_cbl21_record_earlier(record_bytes);
            if (!rec) return rec.error();
            for (const auto& [key, value] : lib) set_source_metadata(rec->meta, key, value);
            out.push_back(std::move(*rec));
            return std::nullopt;
        },
        [&](std::string error) { out.emplace_back(Fail(std::move(error))); });
    return out;
}

}  // namespace velqa::formats
