/*
 * Converts the move tree of a record, with its marks and cached evaluations, to and from JSON, and
 * handles optional 64-bit counts. A node is read key by key, and its "children" list calls the
 * same reader again, so recursion follows the nesting of the input. For raw text,
 * read_record_node_text measures the nesting first and then picks the ordinary stack or a large
 * one. Writing recurses the same way in a fixed key order. Conversions between nodes and Json
 * values pass through text and so share these readers and writers.
 */
#include "velqa-record/record_node_json.hpp"

#include "velqa-record/record_fields.hpp"
#include "velqa-record/record_json_util.hpp"

#include <fmt/format.h>

#include <bitset>
#include <limits>

namespace velqa::record {

using base::Json;
using base::JsonError;
using base::JsonReader;
using base::JsonWriter;
using detail::Read;

namespace {

JsonError duplicate(JsonReader& r, std::string_view key) { return r.error(fmt::format("duplicate field `{}`", key)); }
JsonError missing(JsonReader& r, std::string_view key) { return r.error(fmt::format("missing field `{}`", key)); }

// The error alone does not reveal T, so callers name it. The result is a full Read<T>, which lets
// a lambda with a deduced return type return it beside a success value of the same type.
template <class T>
Read<T> fail(const JsonError& e) {
    return std::unexpected(e);
}

}  // namespace

// Accepts what read_enum_index accepts, a name string or {"name": null}. The cast relies on
// mark_kind_names following the enumerator order.
Read<MarkKind> read_mark_kind_json(JsonReader& r) {
    auto idx = detail::read_enum_index(r, mark_kind_names());
    if (!idx) return fail<MarkKind>(idx.error());
    return static_cast<MarkKind>(*idx);
}

Read<MarkKind> mark_kind_from_json_value(const Json& value) {
    return detail::read_from_value(value, [](JsonReader& r) { return read_mark_kind_json(r); });
}

// Accepts two forms: an object with "score_cp" and "depth" in any order, or an array with exactly
// these two in that order. So {"score_cp": 35, "depth": 12} and [35, 12] give the same result.
// Both forms share the two lambdas, which keeps the ranges identical.
Read<EvalCache> read_eval_cache_json(JsonReader& r) {
    EvalCache ec;
    auto read_score = [&]() -> Read<std::monostate> {
        // The bounds are those of int32, so the cast below cannot change the value.
        auto v = r.read_int(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), "i32");
        if (!v) return fail<std::monostate>(v.error());
        ec.score_cp = static_cast<std::int32_t>(*v);
        return std::monostate{};
    };
    auto read_depth = [&]() -> Read<std::monostate> {
        auto v = r.read_uint(255, "u8");
        if (!v) return fail<std::monostate>(v.error());
        ec.depth = static_cast<std::uint8_t>(*v);
        return std::monostate{};
    };
    // peek only looks, so the chosen branch still has to open the array or object itself.
    if (r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("struct EvalCache"); !ok) return fail<EvalCache>(ok.error());
        std::size_t n = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return fail<EvalCache>(more.error());
            if (!*more) break;
            // Tested after next_element reports another element but before it is read, so [35, 12,
            // 7] fails at the third element whatever its type.
            if (n == 2) return fail<EvalCache>(r.error("trailing characters"));
            auto ok = n == 0 ? read_score() : read_depth();
            if (!ok) return fail<EvalCache>(ok.error());
            ++n;
        }
        // Too short an array is an error, since neither member has a default here: [35] reports
        // invalid length 1.
        if (n < 2)
            return fail<EvalCache>(
                r.error(fmt::format("invalid length {}, expected struct EvalCache with 2 elements", n)));
        return ec;
    }
    if (auto ok = r.begin_object("struct EvalCache"); !ok) return fail<EvalCache>(ok.error());
    bool has_score = false, has_depth = false;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail<EvalCache>(key.error());
        if (!*key) break;
        // Unknown keys fall through to skip_value and are dropped, unlike those of a node, which
        // are kept in extra.
        if (**key == "score_cp") {
            if (has_score) return fail<EvalCache>(duplicate(r, **key));
            has_score = true;
            if (auto ok = read_score(); !ok) return fail<EvalCache>(ok.error());
        } else if (**key == "depth") {
            if (has_depth) return fail<EvalCache>(duplicate(r, **key));
            has_depth = true;
            if (auto ok = read_depth(); !ok) return fail<EvalCache>(ok.error());
        } else if (auto ok = r.skip_value(); !ok) {
            return fail<EvalCache>(ok.error());
        }
    }
    if (!has_score) return fail<EvalCache>(missing(r, "score_cp"));
    if (!has_depth) return fail<EvalCache>(missing(r, "depth"));
    return ec;
}

// Like an evaluation, a mark may be an object or an array, here in the order kind, from, to,
// color. Only kind and from are required; to and color otherwise keep the values of a fresh Mark.
// A null "to" is accepted and means absent, while the other three reject null.
Read<Mark> read_mark_json(JsonReader& r) {
    Mark m;
    auto read_kind = [&]() -> Read<std::monostate> {
        auto k = read_mark_kind_json(r);
        if (!k) return fail<std::monostate>(k.error());
        m.kind = *k;
        return std::monostate{};
    };
    auto read_from = [&]() -> Read<std::monostate> {
        auto s = r.read_string();
        if (!s) return fail<std::monostate>(s.error());
        m.from = std::move(*s);
        return std::monostate{};
    };
    auto read_to = [&]() -> Read<std::monostate> {
        auto s = detail::read_opt_string(r);
        if (!s) return fail<std::monostate>(s.error());
        m.to = std::move(*s);
        return std::monostate{};
    };
    auto read_color = [&]() -> Read<std::monostate> {
        auto v = r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32");
        if (!v) return fail<std::monostate>(v.error());
        m.color = static_cast<std::uint32_t>(*v);
        return std::monostate{};
    };
    if (r.peek() == JsonReader::Next::Array) {
        if (auto ok = r.begin_array("struct Mark"); !ok) return fail<Mark>(ok.error());
        std::size_t n = 0;
        for (;;) {
            auto more = r.next_element();
            if (!more) return fail<Mark>(more.error());
            if (!*more) break;
            if (n == 4) return fail<Mark>(r.error("trailing characters"));
            // n is both the count of elements read so far and the index of the member that comes
            // next. The check above keeps it below 4, so the last branch means color and nothing
            // else.
            auto ok = n == 0 ? read_kind() : n == 1 ? read_from() : n == 2 ? read_to() : read_color();
            if (!ok) return fail<Mark>(ok.error());
            ++n;
        }
        // Two elements are enough: ["x", "a"] passes this check if "x" is a known kind, while a
        // single element reports invalid length 1, although the message speaks of 4 elements.
        if (n < 2)
            return fail<Mark>(r.error(fmt::format("invalid length {}, expected struct Mark with 4 elements", n)));
        return m;
    }
    if (auto ok = r.begin_object("struct Mark"); !ok) return fail<Mark>(ok.error());
    std::bitset<4> seen;
    // The index in this table selects both the bit in seen and the member reader below, so its
    // order must match the reader chain and the two required checks at the end.
    static constexpr std::string_view kKeys[] = {"kind", "from", "to", "color"};
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail<Mark>(key.error());
        if (!*key) break;
        std::size_t i = 0;
        while (i < 4 && kKeys[i] != **key) ++i;
        // An index of 4 means that no key matched. The value must still be consumed, or the next
        // next_key call would start at it.
        if (i == 4) {
            if (auto ok = r.skip_value(); !ok) return fail<Mark>(ok.error());
            continue;
        }
        if (seen[i]) return fail<Mark>(duplicate(r, **key));
        seen.set(i);
        auto ok = i == 0 ? read_kind() : i == 1 ? read_from() : i == 2 ? read_to() : read_color();
        if (!ok) return fail<Mark>(ok.error());
    }
    if (!seen[0]) return fail<Mark>(missing(r, "kind"));
    if (!seen[1]) return fail<Mark>(missing(r, "from"));
    return m;
}

namespace {

// Reads an array by calling read_one once per element, each time with the reader standing at that
// element; read_one must consume it whole. Elements are appended to out in input order. After an
// error out holds the elements read before it, and the caller drops the whole node.
template <class T, class F>
Read<std::monostate> read_list(JsonReader& r, std::vector<T>& out, F&& read_one) {
    if (auto ok = r.begin_array("a sequence"); !ok) return fail<std::monostate>(ok.error());
    for (;;) {
        auto more = r.next_element();
        if (!more) return fail<std::monostate>(more.error());
        if (!*more) return std::monostate{};
        auto v = read_one();
        if (!v) return fail<std::monostate>(v.error());
        out.push_back(std::move(*v));
    }
}

}  // namespace

// Reads one node with everything below it. Keys may come in any order, so "children" can precede
// "id", and required keys are checked only once the object has closed. An error at any depth ends
// the whole read; no partial tree is returned.
Read<RecordNode> read_record_node_json(JsonReader& r) {
    if (auto ok = r.begin_object("struct Node"); !ok) return fail<RecordNode>(ok.error());
    RecordNode n;
    std::bitset<kNodeFieldCount> seen;
    for (;;) {
        auto key = r.next_key();
        if (!key) return fail<RecordNode>(key.error());
        if (!*key) break;
        NodeFieldMatch match = node_field_from_str(**key);
        if (match.field == NodeField::Other) {
            auto v = r.read_value();
            if (!v) return fail<RecordNode>(v.error());
            // A repeated unknown key overwrites the earlier value, while a repeated declared key
            // fails below.
            n.extra.insert_or_assign(std::move(match.other), std::move(*v));
            continue;
        }
        const auto idx = static_cast<std::size_t>(match.field);
        if (seen[idx]) return fail<RecordNode>(duplicate(r, **key));
        seen.set(idx);
        // Starts as success. Cases using opt_text or read_list leave their outcome here for the
        // single check after the switch; the remaining cases return their errors directly. A new
        // case must do one or the other, or its failure is lost.
        Read<std::monostate> ok = std::monostate{};
        auto opt_text = [&](std::optional<std::string>& dst) {
            auto s = detail::read_opt_string(r);
            if (!s) return fail<std::monostate>(s.error());
            dst = std::move(*s);
            return Read<std::monostate>(std::monostate{});
        };
        switch (match.field) {
            case NodeField::Id: {
                auto s = r.read_string();
                if (!s) return fail<RecordNode>(s.error());
                auto id = parse_node_id(*s);
                // The text was valid JSON but not a valid id, so the reader builds the error
                // itself. The string has been consumed by then.
                if (!id) return fail<RecordNode>(r.error("node id phải 8 ký tự base36"));
                n.id = *id;
                break;
            }
            case NodeField::MoveUci: {
                auto s = r.read_string();
                if (!s) return fail<RecordNode>(s.error());
                n.move_uci = std::move(*s);
                break;
            }
            case NodeField::MoveSan: ok = opt_text(n.move_san); break;
            case NodeField::CommentExternal: ok = opt_text(n.comment_external); break;
            case NodeField::CommentMine: ok = opt_text(n.comment_mine); break;
            case NodeField::EvalEngine: ok = opt_text(n.eval_engine); break;
            case NodeField::EvalCache: {
                auto null = r.take_null();
                if (!null) return fail<RecordNode>(null.error());
                // Null leaves eval_cache unset, as if the key were absent. The key still counts as
                // seen, so a second one fails.
                if (*null) break;
                auto ec = read_eval_cache_json(r);
                if (!ec) return fail<RecordNode>(ec.error());
                n.eval_cache = *ec;
                break;
            }
            case NodeField::Nags:
                ok = read_list(r, n.nags, [&]() -> Read<std::uint8_t> {
                    // Each value must lie in 0 to 255, which makes the cast lossless; one larger
                    // number rejects the node.
                    auto v = r.read_uint(255, "u8");
                    if (!v) return fail<std::uint8_t>(v.error());
                    return static_cast<std::uint8_t>(*v);
                });
                break;
            case NodeField::Marks: ok = read_list(r, n.marks, [&] { return read_mark_json(r); }); break;
            case NodeField::ClockMs: {
                auto null = r.take_null();
                if (!null) return fail<RecordNode>(null.error());
                if (*null) break;
                auto v = r.read_uint(std::numeric_limits<std::uint64_t>::max(), "u64");
                if (!v) return fail<RecordNode>(v.error());
                n.clock_ms = *v;
                break;
            }
            case NodeField::Ext: {
                auto m = detail::read_text_map(r);
                if (!m) return fail<RecordNode>(m.error());
                n.ext = std::move(*m);
                break;
            }
            // Each level of children adds a stack frame here, so the caller has to bound the
            // nesting, as read_record_node_text does. An empty array and an absent key both give a
            // leaf.
            case NodeField::Children: ok = read_list(r, n.children, [&] { return read_record_node_json(r); }); break;
            case NodeField::Other: break;
        }
        if (!ok) return fail<RecordNode>(ok.error());
    }
    // Only id and move_uci are required. Presence is what counts, so an empty move_uci string
    // passes.
    if (!seen[static_cast<std::size_t>(NodeField::Id)]) return fail<RecordNode>(missing(r, "id"));
    if (!seen[static_cast<std::size_t>(NodeField::MoveUci)]) return fail<RecordNode>(missing(r, "move_uci"));
    return n;
}

Read<RecordNode> record_node_from_json_value(const Json& value) {
    return detail::read_from_value(value, [](JsonReader& r) { return read_record_node_json(r); });
}

// Reads a complete text holding one node. The nesting is scanned before any parsing, since the
// recursive reader would otherwise use stack in proportion to the input. A depth equal to
// kMaxNodeTextDepth is still accepted; one level more is refused.
std::expected<RecordNode, std::string> read_record_node_text(std::string_view text) {
    const std::size_t depth = base::json_bracket_depth(text, kMaxNodeTextDepth);
    if (depth > kMaxNodeTextDepth) return std::unexpected(std::string("JSON depth limit"));
    auto read = [&](std::optional<std::size_t> limit) -> std::expected<RecordNode, std::string> {
        base::JsonReadOptions opts;
        opts.max_depth = limit;
        opts.keep_last_duplicate = true;
        JsonReader r(text, opts);
        auto n = read_record_node_json(r);
        if (!n) return std::unexpected(n.error().text());
        // The node reader stops after its closing brace. finish checks the rest of the text, so a
        // second value after the node is an error.
        if (auto end = r.finish(); !end) return std::unexpected(end.error().text());
        return std::move(*n);
    };
    // Ordinary texts stay on the calling thread with the reader's own limit active. Only deeper
    // ones pay for another thread, where that limit must be lifted or it would reject them.
    if (depth <= base::kJsonDefaultMaxDepth) return read(base::kJsonDefaultMaxDepth);
    // Bounded by the scan above; the recursion runs on a stack sized for it.
    return detail::run_deep([&] { return read(std::nullopt); });
}

void write_node_id_field(JsonWriter& w, std::string_view key, const NodeId& id) {
    w.key(key);
    w.string(node_id_as_str(id));
}

// Keys come out in a fixed order whatever order they were read in. Absent optionals and empty
// lists or maps are omitted, since the reader yields the same state without them. An optional
// holding an empty string is written, because "" and absent are different states.
void write_record_node_json(JsonWriter& w, const RecordNode& n) {
    w.begin_object();
    write_node_id_field(w, "id", n.id);
    if (n.move_san) {
        w.key("move_san");
        w.string(*n.move_san);
    }
    w.key("move_uci");
    w.string(n.move_uci);
    if (n.comment_external) {
        w.key("comment_external");
        w.string(*n.comment_external);
    }
    if (n.comment_mine) {
        w.key("comment_mine");
        w.string(*n.comment_mine);
    }
    if (n.eval_cache) {
        w.key("eval_cache");
        w.begin_object();
        w.key("score_cp");
        // Written as an object even if it was read from the array form; marks are treated the same
        // way.
        w.int64(n.eval_cache->score_cp);
        w.key("depth");
        w.uint64(n.eval_cache->depth);
        w.end_object();
    }
    if (n.eval_engine) {
        w.key("eval_engine");
        w.string(*n.eval_engine);
    }
    if (!n.nags.empty()) {
        w.key("nags");
        w.begin_array();
        for (auto g : n.nags) w.uint64(g);
        w.end_array();
    }
    if (!n.marks.empty()) {
        w.key("marks");
        w.begin_array();
        for (const Mark& m : n.marks) {
            w.begin_object();
            w.key("kind");
            w.string(mark_kind_name(m.kind));
            w.key("from");
            w.string(m.from);
            if (m.to) {
                w.key("to");
                w.string(*m.to);
            }
            // Unlike "to", the color is written for each mark, whatever its value.
            w.key("color");
            w.uint64(m.color);
            w.end_object();
        }
        w.end_array();
    }
    if (n.clock_ms) {
        w.key("clock_ms");
        w.uint64(*n.clock_ms);
    }
    if (!n.ext.empty()) {
        w.key("ext");
        w.begin_object();
        for (const auto& [k, v] : n.ext) {
            w.key(k);
            w.string(v);
        }
        w.end_object();
    }
    // Written for leaves too, as an empty array. The recursion is as deep as the tree, so a very
    // deep tree needs a caller with enough stack.
    w.key("children");
    w.begin_array();
    for (const RecordNode& c : n.children) write_record_node_json(w, c);
    w.end_array();
    // Extra entries come after "children". Keys collected by the reader cannot clash with the
    // declared ones, which never reach this map.
    for (const auto& [k, v] : n.extra) {
        w.key(k);
        w.value(v);
    }
    w.end_object();
}

Json record_node_to_json_value(const RecordNode& node) {
    JsonWriter w;
    write_record_node_json(w, node);
    return detail::value_from_compact(w.str());
}

// A count becomes a decimal string, so 42 is "42" and not a number; no count gives a default Json.
// opt_count_from_value takes the string form back. write_opt_count below produces the same string
// form straight into a writer and must be kept in step.
Json opt_count_to_json(std::optional<std::uint64_t> count) {
    if (!count) return Json();
    return Json(fmt::format("{}", *count));
}

void write_opt_count(JsonWriter& w, std::optional<std::uint64_t> count) {
    if (count)
        w.string(fmt::format("{}", *count));
    else
        w.null();
}

namespace {
constexpr std::string_view kUntagged = "data did not match any variant of untagged enum Value";

// Parses an unsigned decimal with one optional leading plus: "+7" and "007" both give 7. Empty
// text has its own message, while a lone "+" or a minus sign counts as an invalid digit. Spaces
// are not trimmed, so " 7" fails as well.
std::expected<std::uint64_t, std::string> parse_count_text(std::string_view s) {
    if (s.empty()) return std::unexpected(std::string("cannot parse integer from empty string"));
    if (s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::unexpected(std::string("invalid digit found in string"));
    std::uint64_t v = 0;
    bool overflow = false;
    // The loop goes on after an overflow, so that a bad character further along wins: twenty-five
    // nines followed by x report an invalid digit, not a number that is too large.
    for (char c : s) {
        if (c < '0' || c > '9') return std::unexpected(std::string("invalid digit found in string"));
        const auto d = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, because unsigned arithmetic would wrap silently. The maximum
        // is 18446744073709551615: with v at 1844674407370955161, a next digit of 5 gives a bound
        // equal to v and fits, while 6 lowers the bound by one and sets the flag.
        if (v > (std::numeric_limits<std::uint64_t>::max() - d) / 10)
            overflow = true;
        else
            v = v * 10 + d;
    }
    if (overflow) return std::unexpected(std::string("number too large to fit in target type"));
    return v;
}
}  // namespace

// Takes either form, "42" or 42. Null and other kinds get the untagged message, so callers for
// whom null is valid use opt_count_from_value.
std::expected<std::uint64_t, std::string> count_from_value(const Json& value) {
    if (const auto* s = value.if_string()) return parse_count_text(*s);
    if (const auto* u = value.if_uint()) return *u;
    return std::unexpected(std::string(kUntagged));
}

std::expected<std::optional<std::uint64_t>, std::string> opt_count_from_value(const Json& value) {
    // Null has to be handled before the call below, which would report it as an error.
    if (value.is_null()) return std::optional<std::uint64_t>{};
    auto c = count_from_value(value);
    if (!c) return std::unexpected(c.error());
    return std::optional<std::uint64_t>(*c);
}

Read<std::uint64_t> count_from_json(JsonReader& r) {
    // Reads the value whole before judging it, since string and number are both allowed. A
    // rejected count is therefore reported with the reader already past the value.
    auto v = r.read_value();
    if (!v) return fail<std::uint64_t>(v.error());
    auto c = count_from_value(*v);
    if (!c) return fail<std::uint64_t>(r.error(c.error()));
    return *c;
}

// Same steps as count_from_json, but null succeeds with an empty optional. An absent key is the
// caller's concern, as this needs a value to read.
Read<std::optional<std::uint64_t>> opt_count_from_json(JsonReader& r) {
    auto v = r.read_value();
    if (!v) return fail<std::optional<std::uint64_t>>(v.error());
    auto c = opt_count_from_value(*v);
    if (!c) return fail<std::optional<std::uint64_t>>(r.error(c.error()));
    return *c;
}

}  // namespace velqa::record
