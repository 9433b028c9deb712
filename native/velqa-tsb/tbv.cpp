/*
 * Turns Json values into tagged TBV bytes and back with two recursive functions that mirror each
 * other tag by tag, so a new tag needs a case in both. encode_value appends to one buffer that
 * already holds the prefix; decode_value consumes one shared ByteReader, whose position says what
 * comes next. Both count levels from 0 and stop past kMaxDepth, which also bounds the recursion.
 */
#include "velqa-tsb/tbv.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/tbv_format.hpp"

#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace velqa::tsb {

namespace tf = tbv_format;
using velqa::base::Json;

// A plain byte search that decodes nothing. The marker inside an ordinary string also matches, so
// true means "perhaps" and calls for a real look; input shorter than the marker gives false.
bool may_hold_refs(ByteView bytes) {
    const auto* m = reinterpret_cast<const std::uint8_t*>(kRefMarker.data());
    return std::search(bytes.begin(), bytes.end(), m, m + kRefMarker.size()) != bytes.end();
}

namespace {

// The length counts bytes, not characters: a letter that takes two bytes in UTF-8 adds 2.
void write_text(Bytes& out, std::string_view s) {
    write_varint_u64(out, s.size());
    out.insert(out.end(), s.begin(), s.end());
}

TsbStatus encode_value(Bytes& out, const Json& v, std::size_t depth) {
    // Level 128 is written and 129 refused: 129 arrays inside one another pass if the innermost is
    // empty, and fail once it holds a number.
    if (depth > tf::kMaxDepth) return std::unexpected(TsbError::limit("TBV độ sâu"));
    switch (v.kind()) {
        case Json::Kind::Null: write_u8(out, tf::kNull); break;
        // A bool has no body, the tag is the value.
        case Json::Kind::Bool: write_u8(out, *v.if_bool() ? tf::kTrue : tf::kFalse); break;
        case Json::Kind::Int:
            write_u8(out, tf::kInt);
            write_zigzag_i64(out, *v.if_int());
            break;
        case Json::Kind::Uint: {
            const std::uint64_t u = *v.if_uint();
            // Gives a number the same bytes whether Json holds it as signed or unsigned: 5 is tag
            // 3 and zigzag 10 both ways. 9223372036854775808 is the first to take tag 4.
            if (u <= static_cast<std::uint64_t>(INT64_MAX)) {
                write_u8(out, tf::kInt);
                write_zigzag_i64(out, static_cast<std::int64_t>(u));
            } else {
                write_u8(out, tf::kUint);
                write_varint_u64(out, u);
            }
            break;
        }
        case Json::Kind::Float:
            write_u8(out, tf::kFloat);
            // The raw bits are stored, so the double comes back exactly, in a fixed 8 bytes.
            write_u64_le(out, std::bit_cast<std::uint64_t>(*v.if_float()));
            break;
        case Json::Kind::String:
            write_u8(out, tf::kString);
            write_text(out, *v.if_string());
            break;
        case Json::Kind::Array:
            write_u8(out, tf::kArray);
            write_varint_u64(out, v.if_array()->size());
            for (const auto& e : *v.if_array())
                if (auto r = encode_value(out, e, depth + 1); !r) return r;
            break;
        case Json::Kind::Object:
            write_u8(out, tf::kObject);
            write_varint_u64(out, v.if_object()->size());
            for (const auto& [k, e] : *v.if_object()) {  // std::map: already in key byte order
                write_text(out, k);
                if (auto r = encode_value(out, e, depth + 1); !r) return r;
            }
            break;
    }
    return {};
}

TsbResult<std::string> read_text(ByteReader& r) {
    auto n = r.read_varint_u64();
    if (!n) return std::unexpected(n.error());
    // The second test is what lets `b` be used below without a check: the bytes asked for are
    // there. It also comes before the string is allocated.
    if (*n > tf::kMaxStringBytes || *n > r.remaining()) return std::unexpected(TsbError::limit("TBV chuỗi"));
    auto b = r.read_bytes_exact(static_cast<std::size_t>(*n));
    std::string s(reinterpret_cast<const char*>(b->data()), b->size());
    if (!velqa::base::is_valid_utf8(s)) return std::unexpected(TsbError::bad_schema("TBV utf8"));
    return s;
}

TsbResult<Json> decode_value(ByteReader& r, std::size_t depth) {
    if (depth > tf::kMaxDepth) return std::unexpected(TsbError::limit("TBV độ sâu"));
    auto tag = r.read_u8();
    if (!tag) return std::unexpected(tag.error());
    switch (*tag) {
        case tf::kNull: return Json(nullptr);
        case tf::kFalse: return Json(false);
        case tf::kTrue: return Json(true);
        case tf::kInt: {
            auto i = r.read_zigzag_i64();
            if (!i) return std::unexpected(i.error());
            return Json(*i);
        }
        case tf::kUint: {
            auto u = r.read_varint_u64();
            if (!u) return std::unexpected(u.error());
            return Json(*u);
        }
        case tf::kFloat: {
            auto bits = r.read_u64_le();
            if (!bits) return std::unexpected(bits.error());
            const double d = std::bit_cast<double>(*bits);
            // JSON has no NaN or infinity, so bits that stand for one are refused.
            if (!std::isfinite(d)) return std::unexpected(TsbError::bad_schema("TBV số thực"));
            return Json(d);
        }
        case tf::kString: {
            auto s = read_text(r);
            if (!s) return std::unexpected(s.error());
            return Json(std::move(*s));
        }
        case tf::kArray: {
            auto c = r.read_varint_u64();
            if (!c) return std::unexpected(c.error());
            // An element takes at least its tag byte, so a larger count can't be true. Tested
            // before reserve(), or a few bytes claiming billions of elements would ask for that
            // much memory.
            if (*c > r.remaining()) return std::unexpected(TsbError::limit("TBV mảng"));
            Json::Array a;
            a.reserve(static_cast<std::size_t>(*c));
            for (std::uint64_t i = 0; i < *c; ++i) {
                auto e = decode_value(r, depth + 1);
                if (!e) return std::unexpected(e.error());
                a.push_back(std::move(*e));
            }
            return Json(std::move(a));
        }
        case tf::kObject: {
            auto c = r.read_varint_u64();
            if (!c) return std::unexpected(c.error());
            // A member takes at least two bytes, a key length and a value tag, so a count that
            // passes may still run out of input; the reads below then fail.
            if (*c > r.remaining()) return std::unexpected(TsbError::limit("TBV object"));
            Json::Object o;
            for (std::uint64_t i = 0; i < *c; ++i) {
                auto k = read_text(r);
                if (!k) return std::unexpected(k.error());
                auto e = decode_value(r, depth + 1);
                if (!e) return std::unexpected(e.error());
                // When a key comes twice the later value wins, and keys may come in any order.
                o.insert_or_assign(std::move(*k), std::move(*e));
            }
            return Json(std::move(o));
        }
        // The body's length depends on the tag, so an unknown one can't be skipped.
        default: return std::unexpected(TsbError::bad_schema("TBV tag lạ"));
    }
}

}  // namespace

TsbResult<Bytes> tbv_encode_blob(const Json& value) {
    Bytes out(tf::kPrefix.begin(), tf::kPrefix.end());
    if (auto r = encode_value(out, value, 0); !r) return std::unexpected(r.error());
    return out;
}

TsbResult<Json> tbv_decode(ByteView bytes) {
    // decode_stored_object tests for the same two bytes as literals before it calls here; a new
    // prefix must change both.
    if (bytes.size() < 2 || bytes[0] != tf::kPrefix[0] || bytes[1] != tf::kPrefix[1])
        return std::unexpected(TsbError::bad_schema("không phải TBV"));
    ByteReader r(bytes.subspan(2));
    auto v = decode_value(r, 0);
    if (!v) return std::unexpected(v.error());
    // A blob is exactly one value: C5 01 00 is null, C5 01 00 00 an error.
    if (!r.at_end()) return std::unexpected(TsbError::bad_schema("TBV thừa byte"));
    return v;
}

}  // namespace velqa::tsb
