/*
 * Turns the bytes of one stored game record into a CanonicalRecord in a single forward pass,
 * without recursion. decode_grec_record moves one ByteReader through header fields, extension
 * entries, record id, start position and tree, handing the parts to decode_field, route_extension
 * and decode_grec_node. Sections carry no offsets, so the read order is the format itself: a step
 * that takes one byte too many shifts all that follows. Extensions are read after the fields and
 * can replace what a field set. Node ids are derived from the record id and move path first, then
 * overwritten where a node stores its own.
 */
#include "velqa-tsb/grec.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-record/record_fields.hpp"
#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/grec_format.hpp"
#include "velqa-tsb/text.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

#include <unordered_set>
#include <utility>

namespace velqa::tsb {

using record::CanonicalRecord;
using record::RecordMeta;
using record::RecordNode;

namespace {

constexpr std::string_view kBase36 = "0123456789abcdefghijklmnopqrstuvwxyz";
constexpr std::uint64_t kNodeIdModulus = 2'821'109'907'456ULL;  // 36^8

TsbError grec_bad(std::string_view m) { return TsbError::bad_schema(std::string(m)); }

std::string as_text(ByteView b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

std::string base64(ByteView raw) {
    // EVP_EncodeBlock also writes a closing NUL, hence the extra byte. Five input bytes need 4 * 2
    // + 1 = 9; the call returns 8 and the resize drops the NUL. Empty input gives an empty string.
    std::string out(4 * ((raw.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), raw.data(),
                                  static_cast<int>(raw.size()));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::string lower_hex(ByteView raw) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(raw.size() * 2);
    for (std::uint8_t b : raw) {
        out.push_back(kHex[b >> 4]);
        out.push_back(kHex[b & 0x0F]);
    }
    return out;
}

// The value text as one JSON value; text that does not parse becomes a JSON string of itself.
base::Json read_as_json(const std::string& text) {
    base::JsonReadOptions opts;
    opts.keep_last_duplicate = true;
    auto v = base::parse_json(text, opts);
    // The text 12 therefore becomes a number, while abc, which is not JSON, becomes the string
    // "abc". No input makes this function fail.
    if (!v) return base::Json(text);
    return std::move(*v);
}

// Keys the record's JSON form writes for declared members; an extra key of the same name
// would be written twice and make the record unreadable.
bool is_declared_meta_key(std::string_view k) {
    return record::meta_field_from_str(k).field != record::MetaField::Other;
}
bool is_declared_node_key(std::string_view k) {
    return record::node_field_from_str(k).field != record::NodeField::Other;
}
// The names are listed by hand here, unlike the meta and node checks, so a new declared root
// member has to be added to this list too.
bool is_declared_root_key(std::string_view k) {
    return k == "tsm_version" || k == "meta" || k == "start_fen" || k == "root" || k == "game_id";
}

// Stores one header field in meta. Text ids are resolved through the grec_text_field table, the
// non-text ids have their own cases, and an id known to neither is kept in meta.extra, so data
// from an unknown field is not lost.
TsbStatus decode_field(std::uint64_t id, ByteView value, RecordMeta& meta) {
    if (auto member = grec_text_field(id)) {
        const std::string text = as_text(value);
        // The bytes are validated before normalization, so the stored text is valid UTF-8 in NFC
        // form.
        if (!base::is_valid_utf8(text)) return std::unexpected(grec_bad("field không phải UTF-8"));
        meta.*member = base::nfc(text);
        return {};
    }
    switch (id) {
        case kGrecFieldRecordType:
        case kGrecFieldResult:
        case kGrecFieldSourceFormat:
        case kGrecFieldUserStars: {
            // These four fields share one rule: the value is exactly one byte. An empty value is
            // refused here, before value[0] is read.
            if (value.size() != 1) return std::unexpected(grec_bad("field u8 sai độ dài"));
            const std::uint8_t v = value[0];
            if (id == kGrecFieldRecordType) {
                // An enum number out of range is not an error. Record type 9 becomes Unknown, and
                // source format 11 becomes Tsm further down.
                meta.record_type = v <= 5 ? static_cast<record::RecordType>(v) : record::RecordType::Unknown;
            } else if (id == kGrecFieldResult) {
                meta.result = v == 1   ? record::GameResult::Red
                              : v == 2 ? record::GameResult::Black
                              : v == 3 ? record::GameResult::Draw
                                       : record::GameResult::Unknown;
            } else if (id == kGrecFieldSourceFormat) {
                meta.source_format = v <= 10 ? static_cast<record::SourceFormat>(v) : record::SourceFormat::Tsm;
            } else {
                meta.user_stars = v;
            }
            return {};
        }
        case kGrecFieldSourceGuid:
            if (value.size() != 16) return std::unexpected(grec_bad("source_guid sai độ dài"));
            // Sixteen raw bytes become 32 lower-case hex digits without hyphens.
            meta.source_guid = lower_hex(value);
            return {};
        case kGrecFieldImportAt: {
            ByteReader r(value);
            auto v = r.read_zigzag_i64();
            if (!v) return std::unexpected(v.error());
            // The field length and its content must agree: bytes left over after the number are
            // refused, not skipped.
            if (auto end = r.expect_end(); !end) return end;
            meta.import_at = *v;
            return {};
        }
        case kGrecFieldTags: {
            ByteReader r(value);
            auto n = r.read_count(1);
            if (!n) return std::unexpected(n.error());
            // Collected in a local list and moved into meta at the end, so a bad tag leaves
            // meta.tags as it was.
            std::vector<std::string> tags;
            tags.reserve(static_cast<std::size_t>(*n));
            for (std::uint64_t i = 0; i < *n; ++i) {
                auto t = r.read_string();
                if (!t) return std::unexpected(t.error());
                tags.push_back(std::move(*t));
            }
            if (auto end = r.expect_end(); !end) return end;
            meta.tags = std::move(tags);
            return {};
        }
        default:
            // For example, field 99 holding the bytes 01 02 03 is stored as "tsb.field.99" with
            // the value "AQID".
            meta.extra.insert_or_assign(fmt::format("{}{}", kGrecUnknownFieldPrefix, id), base::Json(base64(value)));
            return {};
    }
}

// Sends one extension entry to meta.source_guid, meta.extra, rec.extra or, when no rule matches,
// to meta.source_metadata under its full key and with its text unparsed. A key that names a
// declared member takes that last way, so "json.root.start_fen" cannot replace the start position.
void route_extension(std::string key, std::string value, CanonicalRecord& rec) {
    auto& meta = rec.meta;
    const std::string_view k = key;
    // Tested before the general "json.meta." prefix, which this key also starts with. The entry
    // replaces a guid set by the header field.
    if (k == kGrecExtMetaSourceGuid) {
        base::Json j = read_as_json(value);
        // A value that parses as something other than a string, such as null or 12, clears the
        // guid. Text that is not JSON comes back from read_as_json as a string and is taken as the
        // guid.
        if (const std::string* s = j.if_string())
            meta.source_guid = *s;
        else
            meta.source_guid.reset();
        return;
    }
    if (k.starts_with(kGrecExtMetaPrefix) && !is_declared_meta_key(k.substr(kGrecExtMetaPrefix.size()))) {
        meta.extra.insert_or_assign(std::string(k.substr(kGrecExtMetaPrefix.size())), read_as_json(value));
        return;
    }
    if (k.starts_with(kGrecExtRootPrefix) && !is_declared_root_key(k.substr(kGrecExtRootPrefix.size()))) {
        rec.extra.insert_or_assign(std::string(k.substr(kGrecExtRootPrefix.size())), read_as_json(value));
        return;
    }
    // k is a view into key, so key may be moved from only here, after the last use of k.
    meta.source_metadata.insert_or_assign(std::move(key), std::move(value));
}

// An empty text means absent.
TsbStatus read_optional_text(ByteReader& r, std::optional<std::string>& into) {
    auto t = r.read_string();
    if (!t) return std::unexpected(t.error());
    if (t->empty())
        into.reset();
    else
        into = std::move(*t);
    return {};
}

// Seven bits can hold 0 to 127 but the board has 90 squares, so both ends need the range check
// before square_name may be called on them. A move that stays on its square is refused too.
bool valid_move(std::uint16_t m) {
    const unsigned from = m & 0x7F, to = (m >> 7) & 0x7F;
    return (m & kGrecMoveReservedBits) == 0 && from < kGrecSquareCount && to < kGrecSquareCount && from != to;
}

// A node whose children are still being read. Its sibling flag arrives with the node but matters
// only once the whole subtree is done, so it waits here.
struct OpenNode {
    RecordNode node;
    bool next_sibling = false;
};

}  // namespace

// Maps a header field id to the member it fills. The numbers belong to the stored format, so
// changing one would put old data in the wrong member. Adding an id moves that field from the
// base64 fallback in decode_field to plain text, as this lookup comes first there.
std::string record::RecordMeta::*grec_text_field(std::uint64_t id) {
    switch (id) {
        case 1: return &RecordMeta::title;
        case 3: return &RecordMeta::property;
        case 4: return &RecordMeta::event;
        case 5: return &RecordMeta::event_class;
        case 6: return &RecordMeta::round;
        case 7: return &RecordMeta::group;
        case 8: return &RecordMeta::table;
        case 9: return &RecordMeta::date;
        case 10: return &RecordMeta::site;
        case 11: return &RecordMeta::time_rule;
        case 12: return &RecordMeta::source_url;
        case 13: return &RecordMeta::source_path;
        case 15: return &RecordMeta::result_text;
        case 16: return &RecordMeta::finish_type;
        case 17: return &RecordMeta::ecco;
        case 18: return &RecordMeta::opening;
        case 19: return &RecordMeta::variation;
        case 20: return &RecordMeta::judge;
        case 21: return &RecordMeta::recorder;
        case 22: return &RecordMeta::annotator;
        case 23: return &RecordMeta::annotator_contact;
        case 24: return &RecordMeta::author;
        case 25: return &RecordMeta::author_contact;
        case 26: return &RecordMeta::source_created;
        case 27: return &RecordMeta::source_modified;
        case 29: return &RecordMeta::source_version;
        case 33: return &RecordMeta::user_note;
        case 35: return &RecordMeta::game_comment;
        case 40: return &RecordMeta::red;
        case 41: return &RecordMeta::red_alt;
        case 42: return &RecordMeta::red_team;
        case 43: return &RecordMeta::red_rating;
        case 44: return &RecordMeta::red_level;
        case 45: return &RecordMeta::red_time;
        case 50: return &RecordMeta::black;
        case 51: return &RecordMeta::black_alt;
        case 52: return &RecordMeta::black_team;
        case 53: return &RecordMeta::black_rating;
        case 54: return &RecordMeta::black_level;
        case 55: return &RecordMeta::black_time;
        default: return nullptr;
    }
}

// The file letter is the remainder by 9 and the rank the quotient: square 19 is "b2" and 89 is
// "i9". Square 90 would give "a10", which is why callers check the range.
std::string square_name(std::uint8_t square) {
    std::string out(1, static_cast<char>('a' + square % 9));
    out += std::to_string(square / 9);
    return out;
}

// The origin is in the low seven bits and the target in the next seven. Move 2835 is 22 * 128 +
// 19, so squares 19 and 22, and gives "b2e2".
std::string packed_move_to_uci(std::uint16_t move) {
    return square_name(static_cast<std::uint8_t>(move & 0x7F)) +
           square_name(static_cast<std::uint8_t>((move >> 7) & 0x7F));
}

// The id depends on the record and on every move from the root, so the same move in two different
// lines hashes different input. The root uses an empty path. Label, byte order and modulus must
// stay as they are, or nodes without a stored id would get new ids.
record::NodeId derive_grec_node_id(const Uuid& record_id, std::span<const std::uint16_t> path) {
    Blake3 h;
    h.update(kGrecNodeIdLabel);
    h.update(record_id);
    for (std::uint16_t m : path) h.update_u16_le(m);
    return record::node_id_from_number(digest_prefix_u64_le(h.finalize()) % kNodeIdModulus);
}

// Reads the optional parts in a fixed order, each present only if its flag is set; the payload has
// no overall length, so neither the order nor the tests can change. The child and sibling flags
// are left to the caller. On failure the node may be partly filled and should be dropped.
TsbStatus decode_grec_node(ByteReader& r, std::uint8_t flags, RecordNode& node) {
    if (flags & kGrecNodeReserved) return std::unexpected(grec_bad("cờ node dự trữ"));
    if (flags & kGrecHasCommentExternal) {
        if (auto t = read_optional_text(r, node.comment_external); !t) return t;
    }
    if (flags & kGrecHasCommentMine) {
        if (auto t = read_optional_text(r, node.comment_mine); !t) return t;
    }
    if (flags & kGrecHasEval) {
        auto score = r.read_zigzag_i64();
        if (!score) return std::unexpected(score.error());
        // The stored number is 64 bits wide and the cache holds 32, so the range is checked before
        // the cast below would cut it.
        if (*score < INT32_MIN || *score > INT32_MAX) return std::unexpected(grec_bad("score_cp tràn"));
        auto depth = r.read_u8();
        if (!depth) return std::unexpected(depth.error());
        if (auto t = read_optional_text(r, node.eval_engine); !t) return t;
        node.eval_cache = record::EvalCache{static_cast<std::int32_t>(*score), *depth};
    }
    if (flags & kGrecHasNodeId) {
        auto raw = r.read_bytes_exact(8);
        if (!raw) return std::unexpected(raw.error());
        auto id = record::parse_node_id(as_text(*raw));
        if (!id) return std::unexpected(grec_bad("node id không phải base36"));
        // Replaces the derived id the caller put in the node. decode_grec_record looks for
        // duplicates after this call, so it sees the final id.
        node.id = *id;
    }
    if (!(flags & kGrecHasXflags)) return {};
    auto xflags = r.read_u8();
    if (!xflags) return std::unexpected(xflags.error());
    // Refuses any bit above the four known ones, because the size of what such a bit announces
    // would be unknown and the next node could not be found.
    if (*xflags > kGrecXflagsMax) return std::unexpected(grec_bad("xflags dự trữ"));
    if (*xflags & kGrecXNags) {
        auto n = r.read_count(1);
        if (!n) return std::unexpected(n.error());
        auto raw = r.read_bytes_exact(static_cast<std::size_t>(*n));
        if (!raw) return std::unexpected(raw.error());
        node.nags.assign(raw->begin(), raw->end());
    }
    if (*xflags & kGrecXMarks) {
        auto n = r.read_count(kGrecMarkBytes);
        if (!n) return std::unexpected(n.error());
        node.marks.reserve(static_cast<std::size_t>(*n));
        for (std::uint64_t i = 0; i < *n; ++i) {
            auto raw = r.read_bytes_exact(kGrecMarkBytes);
            if (!raw) return std::unexpected(raw.error());
            const std::uint8_t kind = (*raw)[0], from = (*raw)[1], to = (*raw)[2];
            // The target byte is checked for circles as well, although only an arrow keeps it in
            // the mark.
            if (from >= kGrecSquareCount || to >= kGrecSquareCount)
                return std::unexpected(grec_bad("ô đánh dấu ngoài bàn"));
            if (kind != kGrecMarkArrow && kind != kGrecMarkCircle) return std::unexpected(grec_bad("loại đánh dấu lạ"));
            record::Mark m;
            m.kind = kind == kGrecMarkArrow ? record::MarkKind::Arrow : record::MarkKind::Circle;
            m.from = square_name(from);
            if (kind == kGrecMarkArrow) m.to = square_name(to);
            // Bytes 3 to 6 of the seven hold the colour, low byte first.
            m.color = load_u32_le(raw->data() + 3);
            node.marks.push_back(std::move(m));
        }
    }
    if (*xflags & kGrecXClock) {
        auto v = r.read_varint_u64();
        if (!v) return std::unexpected(v.error());
        node.clock_ms = *v;
    }
    if (*xflags & kGrecXExt) {
        auto n = r.read_count(2);
        if (!n) return std::unexpected(n.error());
        for (std::uint64_t i = 0; i < *n; ++i) {
            auto k = r.read_string();
            if (!k) return std::unexpected(k.error());
            auto v = r.read_string();
            if (!v) return std::unexpected(v.error());
            const std::string_view key = *k;
            // The prefix is cut off and the value parsed as JSON for node.extra. An undeclared
            // "json.foo" is stored there as "foo"; keys without the prefix, or naming a declared
            // member, stay in node.ext as plain text.
            if (key.starts_with(kGrecNodeExtJsonPrefix) &&
                !is_declared_node_key(key.substr(kGrecNodeExtJsonPrefix.size())))
                node.extra.insert_or_assign(std::string(key.substr(kGrecNodeExtJsonPrefix.size())), read_as_json(*v));
            else
                node.ext.insert_or_assign(std::move(*k), std::move(*v));
        }
    }
    return {};
}

TsbResult<CanonicalRecord> decode_grec_record(ByteView bytes) {
    // Checked before any parsing. The cap also keeps each value length within the int that base64
    // passes to EVP_EncodeBlock.
    if (bytes.size() > kGrecMaxRecordBytes) return std::unexpected(TsbError::limit("ván lớn hơn 8 MiB"));
    if (bytes.empty()) return std::unexpected(truncated_error());
    if (bytes[0] != kGrecVersion) return std::unexpected(grec_bad("grec_version lạ"));
    ByteReader r(bytes.subspan(1));
    CanonicalRecord rec;
    rec.tsm_version = record::kTsmVersion;

    // Two is the least a field can take in bytes: one for its id and one for its length.
    auto field_count = r.read_count(2);
    if (!field_count) return std::unexpected(field_count.error());
    std::uint64_t last_id = 0;
    for (std::uint64_t i = 0; i < *field_count; ++i) {
        auto id = r.read_varint_u64();
        if (!id) return std::unexpected(id.error());
        // Strictly rising ids also rule out duplicates. The first one is exempt because last_id
        // starts at 0 and would otherwise refuse a field with id 0.
        if (i > 0 && *id <= last_id) return std::unexpected(grec_bad("field id không tăng"));
        last_id = *id;
        auto len = r.read_varint_u64();
        if (!len) return std::unexpected(len.error());
        // Compared at 64 bits, before the cast to size_t, which could shorten a huge length where
        // size_t is narrower.
        if (*len > r.remaining()) return std::unexpected(truncated_error());
        auto value = r.read_bytes_exact(static_cast<std::size_t>(*len));
        if (!value) return std::unexpected(value.error());
        if (auto d = decode_field(*id, *value, rec.meta); !d) return std::unexpected(d.error());
    }

    auto ext_count = r.read_count(2);
    if (!ext_count) return std::unexpected(ext_count.error());
    std::string last_key;
    for (std::uint64_t i = 0; i < *ext_count; ++i) {
        auto k = r.read_string();
        if (!k) return std::unexpected(k.error());
        auto v = r.read_string();
        if (!v) return std::unexpected(v.error());
        if (i > 0 && *k <= last_key) return std::unexpected(grec_bad("ext không sắp tăng"));
        // Must be copied before route_extension, which takes the key by move. The ordering test
        // above refuses duplicate keys and, as with the ids, lets the first one be empty.
        last_key = *k;
        route_extension(std::move(*k), std::move(*v), rec);
    }

    auto id_bytes = r.read_bytes_exact(16);
    if (!id_bytes) return std::unexpected(id_bytes.error());
    Uuid record_id;
    std::copy(id_bytes->begin(), id_bytes->end(), record_id.begin());
    rec.game_id = uuid_to_text(record_id);

    auto start_flag = r.read_u8();
    if (!start_flag) return std::unexpected(start_flag.error());
    if (*start_flag == kGrecStartStandard) {
        rec.start_fen = std::string(kGrecStandardStartFen);
    } else if (*start_flag == kGrecStartFen) {
        auto fen = r.read_string();
        if (!fen) return std::unexpected(fen.error());
        rec.start_fen = std::move(*fen);
    } else {
        return std::unexpected(grec_bad("start_flag dự trữ"));
    }

    auto root_flags = r.read_u8();
    if (!root_flags) return std::unexpected(root_flags.error());
    if (*root_flags & kGrecHasNextSibling) return std::unexpected(grec_bad("node gốc có anh em"));
    std::vector<std::uint16_t> path;
    std::unordered_set<std::uint64_t> seen;
    // The stack holds the path of open nodes, the root at the bottom. The next node read is a
    // child of the top one.
    std::vector<OpenNode> stack(1);
    stack[0].node.id = derive_grec_node_id(record_id, path);
    if (auto d = decode_grec_node(r, *root_flags, stack[0].node); !d) return std::unexpected(d.error());
    seen.insert(stack[0].node.id.packed());

    if (*root_flags & kGrecHasChildren) {
        std::size_t nodes = 0;
        // One turn reads one node. The loop ends when the root itself is popped, so the flags
        // alone decide where the tree stops; running out of bytes before that is an error.
        while (!stack.empty()) {
            auto move = r.read_u16_le();
            if (!move) return std::unexpected(move.error());
            if (!valid_move(*move)) return std::unexpected(grec_bad("move16 không hợp lệ"));
            auto flags = r.read_u8();
            if (!flags) return std::unexpected(flags.error());
            if (nodes >= kGrecMaxNodes) return std::unexpected(TsbError::limit("quá 100000 node"));
            // The stack holds the root and the open ancestors, so the path keeps one move per
            // ancestor below the root and drops those of the finished line. For a child of the
            // root it is cut to nothing, then gets this move.
            path.resize(stack.size() - 1);
            path.push_back(*move);
            // The stack size equals the depth of the new node, as the root has depth 0. Depth 512
            // passes and 513 is refused.
            if (stack.size() > kGrecMaxDepth) return std::unexpected(TsbError::limit("cây sâu quá 512"));

            OpenNode open;
            open.node.id = derive_grec_node_id(record_id, path);
            open.node.move_uci = packed_move_to_uci(*move);
            open.next_sibling = (*flags & kGrecHasNextSibling) != 0;
            if (auto d = decode_grec_node(r, *flags, open.node); !d) return std::unexpected(d.error());
            // Ids must be unique across the record, root included. Two siblings with the same move
            // derive the same id, so they pass only if stored ids tell them apart.
            if (!seen.insert(open.node.id.packed()).second) return std::unexpected(grec_bad("duplicate node id"));
            ++nodes;

            if (*flags & kGrecHasChildren) {
                stack.push_back(std::move(open));
                continue;
            }
            // A leaf goes straight to its parent. Only open.node is moved from, so
            // open.next_sibling can still be read on the next line.
            stack.back().node.children.push_back(std::move(open.node));
            bool more_siblings = open.next_sibling;
            // Closes finished nodes upward until one has a sibling to come. Say the root has
            // children A and B, and A has one leaf: the leaf joins A, A is popped and joins the
            // root, and its sibling flag stops the loop with the root on top, ready for B. After B
            // the root is popped and becomes rec.root.
            while (!more_siblings) {
                OpenNode done = std::move(stack.back());
                stack.pop_back();
                if (stack.empty()) {
                    rec.root = std::move(done.node);
                    break;
                }
                more_siblings = done.next_sibling;
                stack.back().node.children.push_back(std::move(done.node));
            }
        }
    } else {
        rec.root = std::move(stack[0].node);
    }
    // Bytes after the last node are refused, whether the tree was walked or the root stood alone.
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return rec;
}

}  // namespace velqa::tsb
