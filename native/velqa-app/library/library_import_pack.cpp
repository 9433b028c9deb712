/*
 * Packs a parsed game, tree or flat, into one compact byte string and rebuilds it from those
 * bytes. The constructors push every field through a writer that appends to bytes_, and unpack()
 * runs a reader over the same bytes to fill a new record. The layout carries no field names or
 * offsets, so each put function has a get twin that must read the same fields in the same order; a
 * change to one side alone shifts everything after it. The reader's cursor and failure flag are
 * shared by all the get functions, which lets them run on after a short input while their loops
 * stop early.
 */
#include "velqa-app/library/library_import_pack.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace velqa::app {

namespace {

using record::CanonicalRecord;
using record::FlatRecord;
using record::RecordMeta;
using record::RecordNode;

// The text members of RecordMeta; the other eight are written one by one.
constexpr std::array<std::string RecordMeta::*, 40> kMetaTexts = {
    &RecordMeta::title,
    &RecordMeta::red,
    &RecordMeta::black,
    &RecordMeta::event,
    &RecordMeta::date,
    &RecordMeta::property,
    &RecordMeta::event_class,
    &RecordMeta::round,
    &RecordMeta::group,
    &RecordMeta::table,
    &RecordMeta::site,
    &RecordMeta::time_rule,
    &RecordMeta::source_url,
    &RecordMeta::source_path,
    &RecordMeta::result_text,
    &RecordMeta::finish_type,
    &RecordMeta::ecco,
    &RecordMeta::opening,
    &RecordMeta::variation,
    &RecordMeta::judge,
    &RecordMeta::recorder,
    &RecordMeta::annotator,
    &RecordMeta::annotator_contact,
    &RecordMeta::author,
    &RecordMeta::author_contact,
    &RecordMeta::source_created,
    &RecordMeta::source_modified,
    &RecordMeta::source_version,
    &RecordMeta::user_note,
    &RecordMeta::game_comment,
    &RecordMeta::red_alt,
    &RecordMeta::red_team,
    &RecordMeta::red_rating,
    &RecordMeta::red_level,
    &RecordMeta::red_time,
    &RecordMeta::black_alt,
    &RecordMeta::black_team,
    &RecordMeta::black_rating,
    &RecordMeta::black_level,
    &RecordMeta::black_time,
};

// Node flags: the first two mark the uncommon forms of the two members every node has.
enum : std::uint32_t {
    kMoveText = 1u << 0,  // move_uci is not a coordinate move: written as text
    kIdText = 1u << 1,    // the id has a character outside the base-36 digits
    kSan = 1u << 2,
    kCommentExternal = 1u << 3,
    kCommentMine = 1u << 4,
    kEvalCache = 1u << 5,
    kEvalEngine = 1u << 6,
    // Flags from this bit up make the flags varint two bytes long; the seven below fit in one.
    kNags = 1u << 7,
    kMarks = 1u << 8,
    kClock = 1u << 9,
    kExt = 1u << 10,
    kExtra = 1u << 11,
};

// Appends to a string held by reference, so that string must outlive the writer. Nothing here
// clears it: writing starts at its current end.
class Out {
public:
    explicit Out(std::string& s) : s_(s) {}
    void u8(std::uint8_t v) { s_.push_back(static_cast<char>(v)); }
    // Seven bits at a time, lowest first, with the high bit set on every byte but the last: 300
    // becomes 0xAC 0x02. Values under 128 take one byte and the largest 64-bit values take ten.
    void var(std::uint64_t v) {
        while (v >= 0x80) {
            u8(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        u8(static_cast<std::uint8_t>(v));
    }
    // Moves the sign into the lowest bit so that small negatives stay short: 0, -1, 1, -2 become
    // 0, 1, 2, 3. For a negative v, v >> 63 is all ones and flips the shifted bits.
    void zigzag(std::int64_t v) { var((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63)); }
    void raw(const void* p, std::size_t n) { s_.append(static_cast<const char*>(p), n); }
    void text(std::string_view t) {
        var(t.size());
        s_.append(t);
    }
    // The leading byte keeps an absent text apart from an empty one: absent is the byte 0, empty
    // is 1 followed by a length of 0.
    void opt_text(const std::optional<std::string>& t) {
        u8(t ? 1 : 0);
        if (t) text(*t);
    }
    void opt_var(const std::optional<std::uint64_t>& v) {
        u8(v ? 1 : 0);
        if (v) var(*v);
    }

private:
    std::string& s_;
};

// Reads only what Out wrote; a short or damaged input stops it (ok() false) with
// zero values, never a read past the end.
class In {
public:
    explicit In(std::string_view s) : s_(s) {}
    bool ok() const { return ok_; }
    std::uint8_t u8() {
        if (at_ >= s_.size()) return fail(), 0;
        return static_cast<std::uint8_t>(s_[at_++]);
    }
    std::uint64_t var() {
        std::uint64_t v = 0;
        // Shifts 0 to 63 allow ten bytes, enough for 64 bits; if the tenth still has its high bit
        // set, the loop runs out and the read fails.
        for (unsigned shift = 0; shift < 64; shift += 7) {
            const std::uint8_t b = u8();
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if ((b & 0x80) == 0) return v;
        }
        return fail(), 0;
    }
    std::int64_t zigzag() {
        const std::uint64_t v = var();
        // The right-hand term is 0 for an even v and all ones for an odd one, so 5 gives 2 with
        // every bit flipped, which is -3.
        return static_cast<std::int64_t>((v >> 1) ^ (~(v & 1) + 1));
    }
    // A count of items of at least one byte each, so a damaged count reserves nothing huge.
    std::size_t count() {
        const std::uint64_t n = var();
        // at_ never passes s_.size(), so this subtraction cannot wrap, whereas at_ + n could for a
        // huge n.
        if (n > s_.size() - at_) return fail(), 0;
        return static_cast<std::size_t>(n);
    }
    void raw(void* p, std::size_t n) {
        if (n > s_.size() - at_) {
            fail();
            // Zeroed so that the caller never goes on with uninitialised bytes.
            std::memset(p, 0, n);
            return;
        }
        std::memcpy(p, s_.data() + at_, n);
        at_ += n;
    }
    std::string text() {
        const std::size_t n = count();
        // After a failed count, n is 0 and at_ equals the size, a position substr still accepts,
        // so the result is an empty string.
        std::string t(s_.substr(at_, n));
        at_ += n;
        return t;
    }
    std::optional<std::string> opt_text() {
        if (u8() == 0) return std::nullopt;
        return text();
    }
    std::optional<std::uint64_t> opt_var() {
        if (u8() == 0) return std::nullopt;
        return var();
    }

private:
    // Jumping to the end makes every later read that needs a byte fail as well, so a decoder need
    // not test ok() after each field.
    void fail() {
        ok_ = false;
        at_ = s_.size();
    }
    // Only a view: the packed bytes must stay alive and unchanged while the reader is in use.
    std::string_view s_;
    std::size_t at_ = 0;
    bool ok_ = true;
};

// --- JSON values ---------------------------------------------------------------------------

void put_json(Out& o, const base::Json& v);

// Calls put_json, which calls back here for nested objects, hence the declaration above. Nested
// values have no end marker; the counts alone tell the reader where each one closes.
void put_object(Out& o, const base::JsonObject& map) {
    o.var(map.size());
    for (const auto& [key, value] : map) {
        o.text(key);
        put_json(o, value);
    }
}

void put_json(Out& o, const base::Json& v) {
    // The enum's numeric value is the tag get_json switches on. Int and Uint need separate tags
    // because one is stored zigzag and the other plain.
    o.u8(static_cast<std::uint8_t>(v.kind()));
    switch (v.kind()) {
        case base::Json::Kind::Null: break;
        case base::Json::Kind::Bool: o.u8(*v.if_bool() ? 1 : 0); break;
        case base::Json::Kind::Int: o.zigzag(*v.if_int()); break;
        case base::Json::Kind::Uint: o.var(*v.if_uint()); break;
        case base::Json::Kind::Float: {
            const double d = *v.if_float();
            // The bits are copied in the machine's own byte order, so the value returns exactly,
            // but only on a machine with the same order.
            o.raw(&d, sizeof d);
            break;
        }
        case base::Json::Kind::String: o.text(*v.if_string()); break;
        case base::Json::Kind::Array:
            o.var(v.if_array()->size());
            for (const auto& e : *v.if_array()) put_json(o, e);
            break;
        case base::Json::Kind::Object: put_object(o, *v.if_object()); break;
    }
}

base::Json get_json(In& in);

base::JsonObject get_object(In& in) {
    base::JsonObject map;
    for (std::size_t n = in.count(); n > 0 && in.ok(); --n) {
        // Read in a statement of its own: the key's bytes come before the value's, and the order
        // in which function arguments are evaluated is not fixed.
        std::string key = in.text();
        map.insert_or_assign(std::move(key), get_json(in));
    }
    return map;
}

base::Json get_json(In& in) {
    switch (static_cast<base::Json::Kind>(in.u8())) {
        case base::Json::Kind::Null: return base::Json();
        case base::Json::Kind::Bool: return base::Json(in.u8() != 0);
        case base::Json::Kind::Int: return base::Json(in.zigzag());
        case base::Json::Kind::Uint: return base::Json(in.var());
        case base::Json::Kind::Float: {
            double d = 0;
            in.raw(&d, sizeof d);
            return base::Json(d);
        }
        case base::Json::Kind::String: return base::Json(in.text());
        case base::Json::Kind::Array: {
            base::JsonArray a;
            const std::size_t n = in.count();
            a.reserve(n);
            for (std::size_t i = 0; i < n && in.ok(); ++i) a.push_back(get_json(in));
            return base::Json(std::move(a));
        }
        case base::Json::Kind::Object: return base::Json(get_object(in));
    }
    return base::Json();
}

// --- the header ----------------------------------------------------------------------------

void put_text_map(Out& o, const record::TextMap& map) {
    o.var(map.size());
    for (const auto& [key, value] : map) {
        o.text(key);
        o.text(value);
    }
}

record::TextMap get_text_map(In& in) {
    record::TextMap map;
    for (std::size_t n = in.count(); n > 0 && in.ok(); --n) {
        std::string key = in.text();
        map.insert_or_assign(std::move(key), in.text());
    }
    return map;
}

void put_meta(Out& o, const RecordMeta& m) {
    // The list's order is the layout, shared with get_meta. A text member of RecordMeta that is
    // not listed in kMetaTexts would be lost in packing without any error.
    for (auto member : kMetaTexts) o.text(m.*member);
    // Each enum is cut to one byte, so its values must stay within 0 to 255.
    o.u8(static_cast<std::uint8_t>(m.result));
    o.u8(static_cast<std::uint8_t>(m.source_format));
    o.u8(static_cast<std::uint8_t>(m.record_type));
    o.u8(m.user_stars);
    o.var(m.tags.size());
    for (const auto& t : m.tags) o.text(t);
    put_text_map(o, m.source_metadata);
    o.opt_text(m.source_guid);
    // The same presence byte as in Out::opt_text, written by hand because the value is signed and
    // goes through zigzag.
    o.u8(m.import_at ? 1 : 0);
    if (m.import_at) o.zigzag(*m.import_at);
    put_object(o, m.extra);
}

// Expects a newly made m: import_at is assigned only when present, so an earlier value would
// survive.
void get_meta(In& in, RecordMeta& m) {
    for (auto member : kMetaTexts) m.*member = in.text();
    m.result = static_cast<record::GameResult>(in.u8());
    m.source_format = static_cast<record::SourceFormat>(in.u8());
    m.record_type = static_cast<record::RecordType>(in.u8());
    m.user_stars = in.u8();
    const std::size_t tags = in.count();
    m.tags.reserve(tags);
    for (std::size_t i = 0; i < tags && in.ok(); ++i) m.tags.push_back(in.text());
    m.source_metadata = get_text_map(in);
    m.source_guid = in.opt_text();
    if (in.u8() != 0) m.import_at = in.zigzag();
    m.extra = get_object(in);
}

// --- nodes ---------------------------------------------------------------------------------

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";

// Reads the eight characters as a base-36 number with byte 0 as the lowest digit: "10000000" gives
// 1 and "01000000" gives 36. The largest result, 36^8 - 1, is about 2.8 trillion and below 2^48,
// which is why put_node can store it in six bytes. Uppercase letters are refused, since they would
// come back as lowercase.
std::optional<std::uint64_t> id_number(const record::NodeId& id) {
    std::uint64_t v = 0;
    // Visits 7 down to 0; testing before the decrement keeps the unsigned index from wrapping
    // inside the loop.
    for (std::size_t k = 8; k-- > 0;) {
        const char c = id.bytes[k];
        std::uint64_t d;
        if (c >= '0' && c <= '9')
            d = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'z')
            d = static_cast<std::uint64_t>(c - 'a' + 10);
        else
            return std::nullopt;
        v = v * 36 + d;
    }
    return v;
}

// The inverse of id_number for numbers below 36^8. High digits that are zero come out as '0', so
// all eight bytes are set.
record::NodeId id_from_number(std::uint64_t v) {
    record::NodeId id;
    for (std::size_t k = 0; k < 8; ++k) {
        id.bytes[k] = kDigits[v % 36];
        v /= 36;
    }
    return id;
}

// Checks only the shape, not whether the move is legal. The ranges guarantee that each square fits
// the one-byte form in put_node; anything else, an empty move included, is stored as text.
bool coordinate_move(std::string_view t) {
    return t.size() == 4 && t[0] >= 'a' && t[0] <= 'i' && t[1] >= '0' && t[1] <= '9' && t[2] >= 'a' && t[2] <= 'i' &&
           t[3] >= '0' && t[3] <= '9';
}

// Writes the flags, the id, the move, then the fields that are present, in a fixed order. A node
// with an ordinary id and move and nothing else takes 9 bytes: 1 for flags, 6 for the id, 2 for
// the move. Children are left to put_tree.
void put_node(Out& o, const RecordNode& n) {
    const auto id = id_number(n.id);
    std::uint32_t flags = 0;
    if (!coordinate_move(n.move_uci)) flags |= kMoveText;
    if (!id) flags |= kIdText;
    if (n.move_san) flags |= kSan;
    if (n.comment_external) flags |= kCommentExternal;
    if (n.comment_mine) flags |= kCommentMine;
    if (n.eval_cache) flags |= kEvalCache;
    if (n.eval_engine) flags |= kEvalEngine;
    if (!n.nags.empty()) flags |= kNags;
    if (!n.marks.empty()) flags |= kMarks;
    if (n.clock_ms) flags |= kClock;
    if (!n.ext.empty()) flags |= kExt;
    if (!n.extra.empty()) flags |= kExtra;
    o.var(flags);
    if (id) {
        const std::uint64_t v = *id;
        for (int k = 0; k < 6; ++k) o.u8(static_cast<std::uint8_t>(v >> (8 * k)));
    } else {
        o.raw(n.id.bytes.data(), 8);
    }
    if (flags & kMoveText) {
        o.text(n.move_uci);
    } else {
        const auto& m = n.move_uci;
        // Column times ten plus rank: "h2e2" becomes 72 and 42. The highest square, i9, gives 89,
        // so a byte is enough.
        o.u8(static_cast<std::uint8_t>((m[0] - 'a') * 10 + (m[1] - '0')));
        o.u8(static_cast<std::uint8_t>((m[2] - 'a') * 10 + (m[3] - '0')));
    }
    if (n.move_san) o.text(*n.move_san);
    if (n.comment_external) o.text(*n.comment_external);
    if (n.comment_mine) o.text(*n.comment_mine);
    if (n.eval_cache) {
        o.zigzag(n.eval_cache->score_cp);
        o.u8(n.eval_cache->depth);
    }
    if (n.eval_engine) o.text(*n.eval_engine);
    if (!n.nags.empty()) {
        o.var(n.nags.size());
        // The element count doubles as the byte length, so this holds only while a nag is one byte
        // wide.
        o.raw(n.nags.data(), n.nags.size());
    }
    if (!n.marks.empty()) {
        o.var(n.marks.size());
        for (const auto& mark : n.marks) {
            o.u8(static_cast<std::uint8_t>(mark.kind));
            o.text(mark.from);
            o.opt_text(mark.to);
            o.var(mark.color);
        }
    }
    if (n.clock_ms) o.var(*n.clock_ms);
    if (!n.ext.empty()) put_text_map(o, n.ext);
    if (!n.extra.empty()) put_object(o, n.extra);
}

// Assigns optional fields only when their flag is set, so n must be newly made. The order of the
// reads must follow put_node, not the order of the flag bits.
void get_node(In& in, RecordNode& n) {
    const auto flags = static_cast<std::uint32_t>(in.var());
    if (flags & kIdText) {
        in.raw(n.id.bytes.data(), 8);
    } else {
        std::uint64_t v = 0;
        for (int k = 0; k < 6; ++k) v |= static_cast<std::uint64_t>(in.u8()) << (8 * k);
        n.id = id_from_number(v);
    }
    if (flags & kMoveText) {
        n.move_uci = in.text();
    } else {
        // Declarators in one declaration are evaluated left to right, so the origin square is read
        // before the destination.
        const std::uint8_t from = in.u8(), to = in.u8();
        n.move_uci = {static_cast<char>('a' + from / 10), static_cast<char>('0' + from % 10),
                      static_cast<char>('a' + to / 10), static_cast<char>('0' + to % 10)};
    }
    if (flags & kSan) n.move_san = in.text();
    if (flags & kCommentExternal) n.comment_external = in.text();
    if (flags & kCommentMine) n.comment_mine = in.text();
    if (flags & kEvalCache) {
        record::EvalCache e;
        e.score_cp = static_cast<std::int32_t>(in.zigzag());
        e.depth = in.u8();
        n.eval_cache = e;
    }
    if (flags & kEvalEngine) n.eval_engine = in.text();
    if (flags & kNags) {
        // The elements must exist before raw copies into them.
        n.nags.resize(in.count());
        in.raw(n.nags.data(), n.nags.size());
    }
    if (flags & kMarks) {
        const std::size_t marks = in.count();
        n.marks.reserve(marks);
        for (std::size_t i = 0; i < marks && in.ok(); ++i) {
            record::Mark mark;
            mark.kind = static_cast<record::MarkKind>(in.u8());
            mark.from = in.text();
            mark.to = in.opt_text();
            mark.color = static_cast<std::uint32_t>(in.var());
            n.marks.push_back(std::move(mark));
        }
    }
    if (flags & kClock) n.clock_ms = in.var();
    if (flags & kExt) n.ext = get_text_map(in);
    if (flags & kExtra) n.extra = get_object(in);
}

// Pre-order, each node followed by its number of children; no recursion, so the deepest
// trees cost no stack.
void put_tree(Out& o, const RecordNode& root) {
    std::vector<const RecordNode*> stack{&root};
    while (!stack.empty()) {
        const RecordNode* n = stack.back();
        stack.pop_back();
        put_node(o, *n);
        o.var(n->children.size());
        // Pushed last to first so that the first child is popped next. A root with children A and
        // B, where A has a child C, is written as root 2, A 1, C 0, B 0.
        for (auto it = n->children.rbegin(); it != n->children.rend(); ++it) stack.push_back(&*it);
    }
}

// Rebuilds the tree from the child counts, with the stack holding the path from the root to the
// node being filled. For counts 2, 1, 0, 0, the second node goes under the root, the third under
// the second, and after two pops the fourth goes under the root again. The root must arrive
// without children.
void get_tree(In& in, RecordNode& root) {
    // A node being filled and the number of its children still to be read.
    struct Frame {
        RecordNode* node;
        std::size_t left;
    };
    get_node(in, root);
    std::vector<Frame> stack{{&root, in.count()}};
    root.children.reserve(stack.back().left);
    while (!stack.empty() && in.ok()) {
        if (stack.back().left == 0) {
            stack.pop_back();
            continue;
        }
        // Counted down before the push below, which may move the frames. The child itself lives in
        // its parent's vector, so the reference to it survives that push.
        --stack.back().left;
        // Reserved to its count, so the parents on the stack never move.
        RecordNode& child = stack.back().node->children.emplace_back();
        get_node(in, child);
        const std::size_t n = in.count();
        child.children.reserve(n);
        stack.push_back({&child, n});
    }
}

void put_diagnostics(Out& o, const std::vector<record::Diagnostic>& list) {
    o.var(list.size());
    for (const auto& d : list) {
        o.text(d.code);
        o.text(d.message);
        o.opt_var(d.node);
        o.opt_var(d.offset);
    }
}

std::vector<record::Diagnostic> get_diagnostics(In& in) {
    std::vector<record::Diagnostic> list;
    const std::size_t n = in.count();
    list.reserve(n);
    for (std::size_t i = 0; i < n && in.ok(); ++i) {
        record::Diagnostic d;
        d.code = in.text();
        d.message = in.text();
        d.node = in.opt_var();
        d.offset = in.opt_var();
        list.push_back(std::move(d));
    }
    return list;
}

}  // namespace

// The order of these calls is the format that unpack() follows. The tree comes last and ends by
// its own child counts, so no total length is stored.
PackedRecord::PackedRecord(const CanonicalRecord& r) {
    Out o(bytes_);
    o.var(r.tsm_version);
    put_meta(o, r.meta);
    o.text(r.start_fen);
    o.opt_text(r.game_id);
    put_object(o, r.extra);
    put_tree(o, r.root);
    // Asks for the spare capacity left by the appends to be given back.
    bytes_.shrink_to_fit();
}

// Builds a new record on each call and leaves bytes_ untouched, so it can be called repeatedly.
CanonicalRecord PackedRecord::unpack() const {
    In in(bytes_);
    CanonicalRecord r;
    r.tsm_version = static_cast<std::uint32_t>(in.var());
    get_meta(in, r.meta);
    r.start_fen = in.text();
    r.game_id = in.opt_text();
    r.extra = get_object(in);
    get_tree(in, r.root);
    return r;
}

// Unlike a tree record, this has no version number, and its nodes are a counted list followed by
// the record's own diagnostics.
PackedFlatRecord::PackedFlatRecord(const FlatRecord& r) {
    Out o(bytes_);
    put_meta(o, r.meta);
    o.text(r.start_fen);
    o.opt_text(r.game_id);
    put_object(o, r.extra);
    o.var(r.nodes.size());
    for (const auto& node : r.nodes) {
        o.var(node.ordinal);
        // The links are stored as plain numbers or as absent. They are neither resolved nor
        // checked, so a broken link in the source comes back just as it was.
        o.opt_var(node.parent);
        o.opt_var(node.first_child);
        o.opt_var(node.next_sibling);
        // The value is itself a RecordNode, so the tree writer is used; without children it adds
        // only a count of 0.
        put_tree(o, node.value);
        put_diagnostics(o, node.diagnostics);
    }
    put_diagnostics(o, r.diagnostics);
    bytes_.shrink_to_fit();
}

FlatRecord PackedFlatRecord::unpack() const {
    In in(bytes_);
    FlatRecord r;
    get_meta(in, r.meta);
    r.start_fen = in.text();
    r.game_id = in.opt_text();
    r.extra = get_object(in);
    const std::size_t n = in.count();
    r.nodes.reserve(n);
    for (std::size_t i = 0; i < n && in.ok(); ++i) {
        // Filled in place, in stored order, so list positions match the packed record.
        record::FlatNode& node = r.nodes.emplace_back();
        node.ordinal = in.var();
        node.parent = in.opt_var();
        node.first_child = in.opt_var();
        node.next_sibling = in.opt_var();
        get_tree(in, node.value);
        node.diagnostics = get_diagnostics(in);
    }
    r.diagnostics = get_diagnostics(in);
    return r;
}

}  // namespace velqa::app
