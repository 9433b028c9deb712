/*
 * Reads an XQF file into a flat record in one pass. Header bytes give the version, the keys, the
 * starting board and the metadata texts; the move area is then descrambled into a copy and walked
 * with a ByteCursor. The records carry no parent links, only flags announcing a child or a
 * sibling, so a stack rebuilds the tree from their order. The side to move is settled last, since
 * it depends on the board and the first move together. The public entry points all end in
 * parse_xqf_revision, where the revision switches individual steps.
 */
#include "velqa-formats/xqf.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-formats/norm.hpp"
#include "velqa-formats/parser.hpp"
#include "velqa-formats/xqf_format.hpp"

#include <fmt/format.h>

#include <optional>
#include <vector>

namespace velqa::formats {

std::expected<std::string_view, std::string> read_bytes(ByteCursor& c, std::uint64_t n) {
    // Must come first: the sum in the next check could otherwise wrap and pass.
    if (c.pos > UINT64_MAX - n) return std::unexpected(std::string("Offset overflow"));
    // The position counts from the start of c.data. For XQF that is the move area, so byte 0 here
    // is file byte 1024.
    if (c.pos + n > c.data.size()) return std::unexpected(fmt::format("Truncated at byte {} (need {})", c.pos, n));
    const auto out = c.data.substr(static_cast<std::size_t>(c.pos), static_cast<std::size_t>(n));
    c.pos += n;
    return out;
}

std::expected<std::uint32_t, std::string> read_length_i32(ByteCursor& c) {
    auto b = read_bytes(c, 4);
    if (!b) return std::unexpected(b.error());
    std::uint32_t v = 0;
    // Little-endian: bytes 10 03 00 00 (hex) give 0x310 = 784. The cast through unsigned char
    // keeps bytes from 0x80 up from being sign-extended.
    for (std::size_t k = 0; k < 4; ++k) v |= static_cast<std::uint32_t>(static_cast<unsigned char>((*b)[k])) << (8 * k);
    if (v & 0x80000000u) return std::unexpected(std::string("Negative length"));
    return v;
}

namespace {

// In a unity batch this directive reaches the other readers too: names that several format
// headers define (kMagic, kHeaderSize, the flags and piece letters) are written qualified.
using namespace xqf;
using Fail = std::unexpected<std::string>;

// No bounds check. parse_xqf_revision turns away input shorter than the 1024-byte header before
// the first call.
std::uint8_t byte_at(std::string_view b, std::size_t at) { return static_cast<std::uint8_t>(b[at]); }

// These spellings go into stored "source.text_error" values such as "invalid-Gbk", so changing one
// changes the record output.
std::string_view variant_name(SourceTextEncoding e) {
    switch (e) {
        case SourceTextEncoding::Gb18030: return "Gb18030";
        case SourceTextEncoding::Gbk: return "Gbk";
        case SourceTextEncoding::Big5: return "Big5";
        case SourceTextEncoding::Utf8: return "Utf8";
        case SourceTextEncoding::Utf16Le: return "Utf16le";
        case SourceTextEncoding::Utf16Be: return "Utf16be";
    }
    return "Gb18030";
}

// p shifts the piece squares (and rotates their order from version 12), s and d shift a move's
// origin and destination, r is added to comment lengths, and stream masks the move area.
struct Keys {
    std::uint8_t p = 0, s = 0, d = 0;
    std::uint16_t r = 0;
    std::array<std::uint8_t, 4> stream{};
};

// The square is cut to 8 bits before the multiplication and the result again after it. For k = 2:
// 54 * 4 + 221 = 437, kept as 181.
std::uint8_t f(std::uint8_t k) { return static_cast<std::uint8_t>(54 * static_cast<std::uint8_t>(k * k) + 221); }

Keys derive_keys(std::string_view h) {
    Keys k;
    const std::uint8_t sum = byte_at(h, kKeySum), pos = byte_at(h, kPositionKey), src = byte_at(h, kSourceKey),
                       dst = byte_at(h, kDestinationKey), mask = byte_at(h, kKeyMask);
    // The three keys form a chain, each taking the one before as a factor, so the order is fixed.
    // With pos = 2 and src = 1: p = 181 * 2 = 362, kept as 106; s = 19 * 106 = 2014, kept as 222.
    k.p = static_cast<std::uint8_t>(f(pos) * pos);
    k.s = static_cast<std::uint8_t>(f(src) * k.p);
    k.d = static_cast<std::uint8_t>(f(dst) * k.s);
    // Lies in 767..32766, so it fits 16 bits. With sum = 200 and pos = 10: 51210 % 32000 = 19210,
    // plus 767 gives 19977.
    k.r = static_cast<std::uint16_t>(((sum * 256u + pos) % 32000u) + 767u);
    const std::uint8_t raw[4] = {sum, pos, src, dst};
    for (std::size_t i = 0; i < 4; ++i)
        k.stream[i] = static_cast<std::uint8_t>((raw[i] & mask) | byte_at(h, kKeyOr + i));
    return k;
}

struct TextRead {
    std::string text;
    SourceField field;
};

// The earlier revision decodes GB18030 and keeps a leading U+FEFF.
SourceText decode_for(ReaderRevision revision, SourceTextEncoding enc, std::string_view bytes) {
    if (revision == ReaderRevision::Current) return decode_source_text(enc, bytes);
    auto d = base::decode_lossy(base::Charset::Gb18030, bytes);
    return SourceText{std::move(d.text), d.replaced};
}

TextRead read_text_field(std::string_view b, const TextSlot& slot, SourceTextEncoding enc, ReaderRevision revision) {
    // For the earlier revision, and for title_b in both, this is what keeps a large length byte
    // from reading into the next slot; the other slots are already checked in the current
    // revision.
    const std::size_t len = std::min<std::size_t>(byte_at(b, slot.offset), slot.max_len);
    auto decoded = decode_for(revision, enc, b.substr(slot.offset + 1, len));
    std::string text = clean_field_text(decoded.text);
    SourceField field{std::string(slot.name), make_source_span(kSpaceFile, slot.offset + 1, len), enc, text,
                      decoded.replacement_used};
    return {std::move(text), std::move(field)};
}

}  // namespace

std::expected<record::FlatRecord, std::string> parse_xqf(std::string_view bytes, SourceTextEncoding encoding) {
    return parse_xqf_bounded(bytes, encoding, kFlatRecordMaxNodes);
}

std::expected<record::FlatRecord, std::string> parse_xqf_bounded(std::string_view b, SourceTextEncoding enc,
                                                                 std::size_t max_nodes) {
    return parse_xqf_revision(b, enc, max_nodes, ReaderRevision::Current);
}

std::expected<record::FlatRecord, std::string> parse_xqf_revision(std::string_view b, SourceTextEncoding enc,
                                                                  std::size_t max_nodes, ReaderRevision revision) {
    const bool current = revision == ReaderRevision::Current;
    // Set before anything is decoded, so the encoding noted in each source field matches the one
    // really used.
    if (!current) enc = SourceTextEncoding::Gb18030;
    if (b.size() < xqf::kHeaderSize || !b.starts_with("XQ")) return Fail("Invalid XQF header");
    // title_b is left out on purpose of this list: its length byte may be title text, and a large
    // value is noted further down instead of failing the file.
    const TextSlot checks[] = {kTitle,         kOtherSlots[0], kOtherSlots[1], kOtherSlots[2],
                               kOtherSlots[3], kOtherSlots[4], kOtherSlots[5], kOtherSlots[6],
                               kOtherSlots[7], kOtherSlots[8], kOtherSlots[9]};
    for (const auto& slot : checks)
        if (current && byte_at(b, slot.offset) > slot.max_len)
            return Fail(fmt::format("XQF metadata length exceeds field at {}", slot.offset));
    const std::uint8_t version = byte_at(b, kVersion);
    if (version < kMinVersion || version > kMaxVersion) return Fail(fmt::format("Unsupported XQF version {}", version));
    const bool scrambled = version >= kFirstScrambledVersion;
    const Keys keys = derive_keys(b);

    // A copy, because the input is borrowed and descrambling writes in place. No byte moves, so
    // position i here stays file byte 1024 + i.
    std::string moves(b.substr(xqf::kHeaderSize));
    if (scrambled)
        for (std::size_t i = 0; i < moves.size(); ++i)
            moves[i] = static_cast<char>(static_cast<std::uint8_t>(moves[i]) -
                                         (static_cast<std::uint8_t>(kNotice[i % 32]) & keys.stream[i % 4]));

    std::array<std::uint8_t, 32> square{};
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t stored = byte_at(b, kPieces + i);
        if (version < kFirstScrambledVersion)
            square[i] = stored;
        else if (version < kFirstRotatedVersion)
            square[i] = static_cast<std::uint8_t>(stored - keys.p);
        else
            square[(keys.p + 1u + i) % 32] = static_cast<std::uint8_t>(stored - keys.p);
    }
    std::string cells(90, '.');
    for (std::size_t i = 0; i < 32; ++i) {
        // 90 and above is no board square, so that piece is absent from the board.
        if (square[i] >= 90) continue;
        // A square is column * 10 + row, while cells starts with row 9. Square 47 is column 4, row
        // 7, which is cell (9 - 7) * 9 + 4 = 22.
        const std::size_t x = square[i] / 10, r = square[i] % 10;
        char& cell = cells[(9 - r) * 9 + x];
        if (cell != '.') return Fail("Duplicate XQF square");
        const char letter = xqf::kPieceLetters[i % 16];
        // The first sixteen slots keep capital letters and the rest become small ones; the side to
        // move is later read from that case.
        cell = i >= 16 ? static_cast<char>(letter - 'A' + 'a') : letter;
    }

    auto canon = new_source_record(record::SourceFormat::Xqf);
    record::FlatRecord rec;
    rec.meta = std::move(canon.meta);
    rec.game_id = canon.game_id;
    auto& meta = rec.meta;

    std::vector<SourceField> fields;
    // Views of the slot names, which are compile-time constants and so outlive this vector.
    std::vector<std::string_view> lossy;
    auto take = [&](const TextSlot& slot) {
        auto t = read_text_field(b, slot, enc, revision);
        if (t.field.replacement_used) lossy.push_back(slot.name);
        fields.push_back(std::move(t.field));
        return std::move(t.text);
    };
    const std::uint8_t title_len = byte_at(b, kTitle.offset);
    meta.title = take(kTitle);
    // A title of 64 bytes or more covers byte 144, the secondary title's length byte, so that slot
    // then holds title text and is not read. A 63-byte title ends at byte 143, just before it.
    std::string title_b = title_len < 64 ? take(kTitleB) : std::string();
    meta.event = take(kOtherSlots[0]);
    const std::string date = take(kOtherSlots[1]);
    meta.site = take(kOtherSlots[2]);
    meta.red = take(kOtherSlots[3]);
    meta.black = take(kOtherSlots[4]);
    meta.time_rule = take(kOtherSlots[5]);
    meta.red_time = take(kOtherSlots[6]);
    meta.black_time = take(kOtherSlots[7]);
    meta.annotator = take(kOtherSlots[8]);
    meta.author = take(kOtherSlots[9]);
    normalize_record_date(meta, "xqf", date);

    set_source_metadata(meta, "xqf.title_b", title_b);
    if (current && title_len < 64 && byte_at(b, kTitleB.offset) >= 64)
        set_source_metadata(
            meta, "xqf.title_b.qualification",
            "Secondary title length exceeds slot; raw header retained, decoded text bounded to 63 bytes");
    if (!lossy.empty()) {
        std::string joined;
        for (auto n : lossy) joined += (joined.empty() ? "" : ",") + std::string(n);
        set_source_metadata(meta, "xqf.decode_lossy", joined);
    }
    meta.source_version = fmt::format("xqf-{}", version);
    if (version != 10 && version != 12 && version != 16 && version != 18)
        set_source_metadata(meta, "xqf.qualification",
                            "Native decoding branch; no verified real fixture for this version");

    const std::uint8_t type = byte_at(b, kType);
    using record::RecordType;
    switch (type) {
        case 0: meta.record_type = RecordType::Full; break;
        case 1: meta.record_type = RecordType::Opening; break;
        case 2: meta.record_type = RecordType::Middlegame; break;
        case 3: meta.record_type = RecordType::Endgame; break;
        default:
            meta.record_type = RecordType::Unknown;
            set_source_metadata(meta, "xqf.type_raw", std::to_string(type));
    }
    const std::uint8_t result = byte_at(b, kResult);
    using record::GameResult;
    switch (result) {
        case 0: meta.result = GameResult::Unknown; break;
        case 1: meta.result = GameResult::Red; break;
        case 2: meta.result = GameResult::Black; break;
        case 3: meta.result = GameResult::Draw; break;
        // Counted as a draw like 3, with the raw value kept so that the two stay distinguishable.
        case 4:
            meta.result = GameResult::Draw;
            set_source_metadata(meta, "xqf.result_raw", "4");
            break;
        default:
            meta.result = GameResult::Unknown;
            set_source_metadata(meta, "xqf.result_raw", std::to_string(result));
            meta.result_text = std::to_string(result);
    }
    if (current)
        for (auto& field : fields) add_source_field(rec.extra, std::move(field));
    const std::uint8_t who_play = byte_at(b, kWhoPlay);
    if (who_play != 0) set_source_metadata(meta, "xqf.who_play", std::to_string(who_play));
    if (current) {
        base::JsonObject dk;
        dk.emplace("position", keys.p);
        dk.emplace("source", keys.s);
        dk.emplace("destination", keys.d);
        dk.emplace("comment_length", keys.r);
        dk.emplace("stream_parts", base::JsonArray{keys.stream[0], keys.stream[1], keys.stream[2], keys.stream[3]});
        rec.extra.insert_or_assign("xqf.derived_keys", std::move(dk));
    }

    // The tree, in pre-order with an explicit stack of (has parent, parent) entries.
    struct Entry {
        bool has_parent;
        std::uint64_t parent;
    };
    // Each entry stands for one record still expected and says whose child it will be. The first
    // stands for the root.
    std::vector<Entry> stack{{false, 0}};
    // Lets a new sibling be linked without walking the chain. It grows by one with each node, so
    // ordinals index it just as they index rec.nodes.
    std::vector<std::uint64_t> last_child;  // by parent ordinal; UINT64_MAX: none yet
    ByteCursor cur{moves, 0};
    // Ends when no announced record is left, not at the end of the bytes; what remains is counted
    // as trailing. An announced record that is missing fails in read_bytes.
    while (!stack.empty()) {
        const Entry entry = stack.back();
        stack.pop_back();
        const std::uint64_t at = cur.pos;
        auto raw = read_bytes(cur, 4);
        if (!raw) return Fail(raw.error());
        const std::uint8_t b0 = static_cast<std::uint8_t>((*raw)[0]), b1 = static_cast<std::uint8_t>((*raw)[1]);
        const std::uint8_t flags = static_cast<std::uint8_t>((*raw)[2]),
                           annotation = static_cast<std::uint8_t>((*raw)[3]);
        bool child, sibling;
        std::uint32_t comment_len = 0;
        if (scrambled) {
            child = flags & xqf::kFlagChild;
            sibling = flags & xqf::kFlagSibling;
            if (flags & xqf::kFlagComment) {
                auto len = read_length_i32(cur);
                if (!len) return Fail(len.error());
                // Guards the unsigned subtraction below, which would wrap to a huge length. A
                // stored length equal to r means an empty comment.
                if (*len < keys.r) return Fail("Invalid XQF comment length");
                comment_len = *len - keys.r;
            }
        } else {
            // Flags 0xF0 mean a child and no sibling, 0x0F the reverse. The length is read for
            // every record here, even when it is 0.
            child = flags > 15;
            sibling = flags & 0x0F;
            auto len = read_length_i32(cur);
            if (!len) return Fail(len.error());
            comment_len = *len;
        }
        const std::uint64_t n = rec.nodes.size();
        // Exactly max_nodes nodes are accepted; the next record fails before its node is built.
        if (n >= max_nodes) return Fail(std::string(kNodeLimitExceeded));
        const std::uint64_t file_offset = xqf::kHeaderSize + at;
        record::FlatNode node;
        node.ordinal = n;
        // The root's two coordinate bytes are ignored, as it stands for the starting position and
        // not a move.
        if (n == 0) {
            if (sibling) return Fail("XQF root cannot have sibling");
            node.value = fresh_root_node();
        } else {
            // Unscrambled, b0 = 96 and b1 = 74 give 72 and 42: column 7, row 2 to column 4, row 2.
            // Bytes that are too small wrap to large values (10 - 24 becomes 242), so the one
            // check against 90 covers both ends.
            const std::uint8_t from = static_cast<std::uint8_t>(b0 - 24 - (scrambled ? keys.s : 0));
            const std::uint8_t to = static_cast<std::uint8_t>(b1 - 32 - (scrambled ? keys.d : 0));
            if (from >= 90 || to >= 90) return Fail(fmt::format("Invalid XQF coordinates at byte {}", file_offset));
            node.value.move_uci = *coordinate_move_text(from / 10, from % 10, to / 10, to % 10);
        }
        node.value.id = record::node_id_from_number(n);
        if (comment_len != 0) {
            const std::uint64_t comment_at = cur.pos;
            auto bytes = read_bytes(cur, comment_len);
            if (!bytes) return Fail(bytes.error());
            if (current) {
                // The span points at the bytes as they lie in the file, scrambled from version 11
                // on, while the hex text holds them descrambled.
                node.value.extra.insert_or_assign(
                    "source.comment_span",
                    source_span_to_json(make_source_span(kSpaceFile, xqf::kHeaderSize + comment_at, comment_len)));
                node.value.ext.insert_or_assign("source.comment_decoded_hex", hex_text(*bytes));
            }
            auto decoded = decode_for(revision, enc, *bytes);
            node.value.comment_external = normalize_line_endings(decoded.text);
            if (decoded.replacement_used)
                node.value.ext.insert_or_assign(
                    "source.text_error", current ? fmt::format("invalid-{}", variant_name(enc)) : "invalid-gb18030");
        }
        node.value.ext.insert_or_assign("source.offset", std::to_string(file_offset));
        node.value.ext.insert_or_assign("source.flags", std::to_string(flags));
        node.value.ext.insert_or_assign("source.annotation_raw", std::to_string(annotation));
        if (current)
            node.value.extra.insert_or_assign("source.span",
                                              source_span_to_json(make_source_span(kSpaceFile, file_offset, 4)));
        last_child.push_back(UINT64_MAX);
        if (entry.has_parent) {
            const std::uint64_t p = entry.parent;
            // File order is sibling order: the first arrival becomes the parent's first_child and
            // later ones hang off the previous sibling.
            if (last_child[p] != UINT64_MAX)
                rec.nodes[last_child[p]].next_sibling = n;
            else
                rec.nodes[p].first_child = n;
            last_child[p] = n;
            node.parent = p;
        }
        rec.nodes.push_back(std::move(node));
        // The sibling goes on first and the child last, so the child's whole subtree is read
        // before the sibling, as the file stores it. The sibling reuses this entry because it has
        // the same parent.
        if (sibling) stack.push_back(entry);
        if (child) stack.push_back({true, n});
    }

    if (!current) {
        // Side from the first move's piece alone; who_play never counts.
        bool black = false;
        // Node 1, when present, is the root's first child and so the first move of the main line.
        if (rec.nodes.size() > 1) {
            const std::string& mv = rec.nodes[1].value.move_uci;
            const char cell =
                cells[static_cast<std::size_t>(9 - (mv[1] - '0')) * 9 + static_cast<std::size_t>(mv[0] - 'a')];
            // An empty origin square holds '.', which is outside a..z, and so leaves Red to move.
            black = cell >= 'a' && cell <= 'z';
        }
        rec.start_fen = board_to_fen(cells, black);
        set_source_metadata(meta, "xqf.side_inferred", "1");
        if (cur.pos < moves.size())
            set_source_metadata(meta, "xqf.trailing_bytes", std::to_string(moves.size() - cur.pos));
        return rec;
    }
    // Only the value 1 means Black. This stands unless the first move starts from an occupied
    // square, whose piece then decides.
    bool black = who_play == 1;
    bool inferred = false;
    if (rec.nodes.size() > 1) {
        const std::string& mv = rec.nodes[1].value.move_uci;
        const char cell =
            cells[static_cast<std::size_t>(9 - (mv[1] - '0')) * 9 + static_cast<std::size_t>(mv[0] - 'a')];
        if (cell != '.') {
            inferred = true;
            const bool first_black = cell >= 'a' && cell <= 'z';
            // The piece wins over the header byte, and the disagreement is recorded.
            if (first_black != (who_play == 1)) set_source_metadata(meta, "xqf.side_mismatch", "1");
            black = first_black;
        }
    }
    rec.start_fen = board_to_fen(cells, black);
    set_source_metadata(meta, "xqf.side_inferred", inferred ? "1" : "0");
    // Little-endian 16-bit value: bytes 5 and 1 give 5 + 256 = 261.
    const unsigned play_step = byte_at(b, kPlayStep) | (byte_at(b, kPlayStep + 1) << 8);
    set_source_metadata(meta, "xqf.play_step_number", std::to_string(play_step));
    if (cur.pos < moves.size()) set_source_metadata(meta, "xqf.trailing_bytes", std::to_string(moves.size() - cur.pos));
    return rec;
}

std::expected<record::CanonicalRecord, std::string> read_xqf_record(std::string_view bytes) {
    auto flat = parse_xqf(bytes, SourceTextEncoding::Gb18030);
    if (!flat) return std::unexpected(flat.error());
    return record::unflatten_record(std::move(*flat));
}

}  // namespace velqa::formats
