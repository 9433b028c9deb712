/*
 * Turns page bytes into a Page and back, for leaf pages of keyed values and internal pages of
 * child references. decode_page chooses by the first byte between the binary form and version-2
 * JSON, and both decoders end in common_checks, so callers can rely on the same rules for either.
 * encode_page writes only the binary form, so a JSON page that is decoded and encoded again
 * changes form. Binary keys are stored as the difference from the key before, so items can only be
 * read in sequence. In the JSON form, keys and values are hex text that hex_decode turns back into
 * bytes.
 */
#include "velqa-tsb/page.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/page_format.hpp"
#include "velqa-tsb/segentry_json.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace velqa::tsb {

namespace pf = page_format;
using velqa::base::JsonError;
using velqa::base::JsonReader;

namespace {

TsbError bad(const char* m) { return TsbError::bad_schema(m); }

// Equal neighbours fail as well, which rules out duplicate keys. A list of one item or none
// passes.
template <class Items>
bool strictly_increasing(const Items& items) {
    for (std::size_t i = 1; i < items.size(); ++i)
        if (!(items[i - 1].key < items[i].key)) return false;
    return true;
}

// `e == c` refuses both a page with entries and children and a page with neither, so an empty page
// does not decode. The order matters to page_last_key, which takes the last item for the largest.
TsbStatus common_checks(const Page& p) {
    const bool e = !p.entries.empty(), c = !p.children.empty();
    if (e == c || p.entries.size() > pf::kMaxItems || p.children.size() > pf::kMaxItems ||
        !strictly_increasing(p.entries) || !strictly_increasing(p.children))
        return std::unexpected(bad("invalid ordered page"));
    return {};
}

// After the format byte come the type, the item count and the items. An item begins with the
// length shared with the previous key, the suffix length and the suffix, followed by a child entry
// or a tagged value. The input must hold at least the format byte, which decode_page has tested.
TsbResult<Page> decode_binary(ByteView bytes) {
    ByteReader r(bytes.subspan(1));
    auto type = r.read_u8();
    if (!type) return std::unexpected(type.error());
    auto count = r.read_varint_u64();
    if (!count) return std::unexpected(count.error());
    // Every item takes at least one byte, so a count above the bytes left cannot be right. Both
    // bounds stand before the reserve calls, so a damaged count does not ask for a huge
    // allocation.
    if (*count > pf::kMaxItems || *count > r.remaining()) return std::unexpected(bad("page count"));
    Page page;
    if (*type == pf::kInternal) page.children.reserve(static_cast<std::size_t>(*count));
    if (*type == pf::kLeaf) page.entries.reserve(static_cast<std::size_t>(*count));
    // The running key is rebuilt in place; each entry takes one copy of it.
    Key key;
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto shared = r.read_varint_u64();
        if (!shared) return std::unexpected(shared.error());
        auto suffix_len = r.read_varint_u64();
        if (!suffix_len) return std::unexpected(suffix_len.error());
        // The running key starts empty, so the first item must have a shared length of 0. The
        // suffix bound is also why the result of the next read is used without a test.
        if (*shared > key.size() || *suffix_len > r.remaining()) return std::unexpected(bad("khóa trang"));
        auto suffix = r.read_bytes_exact(static_cast<std::size_t>(*suffix_len));
        // After "abcd", a shared length of 2 and the suffix "xy" cut the key to "ab" and make it
        // "abxy".
        key.resize(static_cast<std::size_t>(*shared));
        key.insert(key.end(), suffix->begin(), suffix->end());
        if (*type == pf::kInternal) {
            auto e = decode_seg_entry(r);
            if (!e) return std::unexpected(e.error());
            // The key is copied and not moved, because the next item is built on it.
            page.children.push_back({key, PageRef::of_stored(*e)});
        } else if (*type == pf::kLeaf) {
            auto tag = r.read_u8();
            if (!tag) return std::unexpected(tag.error());
            // Tags are told apart by their numeric order: up to kTagInlineRefs the value is
            // inline, above that and up to kTagLargeOld it is a list of chunks.
            if (*tag > pf::kTagLargeOld) return std::unexpected(bad("page flags"));
            if (*tag <= pf::kTagInlineRefs) {
                auto len = r.read_varint_u64();
                if (!len) return std::unexpected(len.error());
                if (*len > r.remaining()) return std::unexpected(bad("value length"));
                auto v = r.read_bytes_exact(static_cast<std::size_t>(*len));
                PageValue pv = PageValue::of_inline(Bytes(v->begin(), v->end()));
                // Kept with the value so that encode_page can write the same tag again.
                pv.holds_refs = *tag == pf::kTagInlineRefs;
                page.entries.push_back({key, std::move(pv)});
            } else {
                auto len = r.read_varint_u64();
                if (!len) return std::unexpected(len.error());
                auto n = r.read_varint_u64();
                if (!n) return std::unexpected(n.error());
                // The chunk count is held to the bytes left before memory is reserved for it, as
                // the item count is. The declared length of the whole value has its own limit.
                if (*len > pf::kMaxLargeValue || *n > r.remaining())
                    return std::unexpected(TsbError::limit("large value"));
                std::vector<SegEntry> chunks;
                chunks.reserve(static_cast<std::size_t>(*n));
                for (std::uint64_t k = 0; k < *n; ++k) {
                    auto e = decode_seg_entry(r);
                    if (!e) return std::unexpected(e.error());
                    chunks.push_back(*e);
                }
                page.entries.push_back({key, PageValue::of_large(*len, std::move(chunks))});
            }
        } else {
            // An unknown type is caught at the first item. With a count of zero the loop does not
            // run, and the page is refused afterwards as having no items.
            return std::unexpected(bad("page type"));
        }
    }
    // Bytes left over mean that the count and the content disagree.
    if (!r.at_end()) return std::unexpected(bad("page trailing bytes"));
    if (auto c = common_checks(page); !c) return std::unexpected(c.error());
    return page;
}

// --- version-2 JSON pages ---------------------------------------------------------------

struct PageV2 {
    std::uint64_t version = 0;
    // Key and value are both hex text, turned into bytes by decode_json. In `children` only the
    // key is hex.
    std::vector<std::pair<std::string, std::string>> entries;
    std::vector<std::pair<std::string, SegEntry>> children;
};

using JsonStatus = std::expected<void, JsonError>;

// A two-element array [a, b] read by the two callbacks.
template <class A, class B>
JsonStatus read_pair(JsonReader& r, A&& a, B&& b) {
    if (auto s = r.begin_array("a tuple of size 2"); !s) return s;
    for (int i = 0; i < 2; ++i) {
        auto has = r.next_element();
        if (!has) return std::unexpected(has.error());
        if (!*has) return std::unexpected(r.error(fmt::format("invalid length {}, expected a tuple of size 2", i)));
        // Each callback must read exactly one value, or the next next_element call would start in
        // the wrong place.
        if (auto s = i == 0 ? a() : b(); !s) return s;
    }
    // Asked a third time to refuse a longer array; the "no" also marks the end of the pair.
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    if (*more) return std::unexpected(r.error("trailing characters"));
    return {};
}

// Calls `each` once per element, and `each` must read that whole element. The first error ends the
// list.
template <class F>
JsonStatus read_list(JsonReader& r, F&& each) {
    if (auto s = r.begin_array("a sequence"); !s) return s;
    for (;;) {
        auto has = r.next_element();
        if (!has) return std::unexpected(has.error());
        if (!*has) return {};
        if (auto s = each(); !s) return s;
    }
}

// The second callback appends the pair, so one with an unreadable half does not get into the list.
JsonStatus read_entries(JsonReader& r, PageV2& p) {
    return read_list(r, [&]() -> JsonStatus {
        std::pair<std::string, std::string> e;
        return read_pair(
            r,
            [&]() -> JsonStatus {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                e.first = std::move(*s);
                return {};
            },
            [&]() -> JsonStatus {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                e.second = std::move(*s);
                p.entries.push_back(std::move(e));
                return {};
            });
    });
}

// Works as read_entries does, except that the second half is a segment entry read straight from
// the JSON.
JsonStatus read_children(JsonReader& r, PageV2& p) {
    return read_list(r, [&]() -> JsonStatus {
        std::pair<std::string, SegEntry> c;
        return read_pair(
            r,
            [&]() -> JsonStatus {
                auto s = r.read_string();
                if (!s) return std::unexpected(s.error());
                c.first = std::move(*s);
                return {};
            },
            [&]() -> JsonStatus {
                auto e = read_seg_entry_json(r);
                if (!e) return std::unexpected(e.error());
                c.second = *e;
                p.children.push_back(std::move(c));
                return {};
            });
    });
}

std::expected<PageV2, JsonError> read_page_v2(JsonReader& r) {
    PageV2 p;
    auto read_version = [&]() -> JsonStatus {
        // Numbers up to 255 are taken here. decode_json tests for 2 later, so another version is
        // reported as such and not as a syntax error.
        auto v = r.read_uint(255, "u8");
        if (!v) return std::unexpected(v.error());
        p.version = *v;
        return {};
    };
    // The page may be an array of the three members in fixed order or an object with them in any
    // order. The index i stands for the same member in both branches: 0 version, 1 entries, 2
    // children.
    if (r.peek() == JsonReader::Next::Array) {
        if (auto s = r.begin_array("struct PageV2"); !s) return std::unexpected(s.error());
        for (int i = 0; i < 3; ++i) {
            auto has = r.next_element();
            if (!has) return std::unexpected(has.error());
            if (!*has)
                return std::unexpected(
                    r.error(fmt::format("invalid length {}, expected struct PageV2 with 3 elements", i)));
            auto s = i == 0 ? read_version() : i == 1 ? read_entries(r, p) : read_children(r, p);
            if (!s) return std::unexpected(s.error());
        }
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (*more) return std::unexpected(r.error("trailing characters"));
        return p;
    }
    if (auto s = r.begin_object("struct PageV2"); !s) return std::unexpected(s.error());
    bool seen[3] = {false, false, false};
    static constexpr const char* kNames[3] = {"version", "entries", "children"};
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        int i = -1;
        for (int k = 0; k < 3; ++k)
            if (**key == kNames[k]) i = k;
        // The value of an unknown key still has to be read past before the next key can be asked
        // for.
        if (i < 0) {
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        // Without this test a second "entries" would add its items to those of the first.
        if (seen[i]) return std::unexpected(r.error(fmt::format("duplicate field `{}`", kNames[i])));
        seen[i] = true;
        auto s = i == 0 ? read_version() : i == 1 ? read_entries(r, p) : read_children(r, p);
        if (!s) return std::unexpected(s.error());
    }
    // All three must be present, even though a valid page fills only one of the lists; a leaf page
    // still needs an empty "children".
    for (int k = 0; k < 3; ++k)
        if (!seen[k]) return std::unexpected(r.error(fmt::format("missing field `{}`", kNames[k])));
    return p;
}

// Whether bytes are a LargeValueV2 text: none when they are not (an inline value); an
// error when they are but the length text is bad.
struct LargeV2 {
    std::vector<SegEntry> chunks;
    std::string length;
};

// Takes a chunk as a one-element array or as an object with "$tsb_blob", and gives the same
// segment entry for both.
std::expected<SegEntry, JsonError> read_value_chunk(JsonReader& r) {
    if (r.peek() == JsonReader::Next::Array) {
        if (auto s = r.begin_array("struct ValueChunkV2"); !s) return std::unexpected(s.error());
        auto has = r.next_element();
        if (!has) return std::unexpected(has.error());
        if (!*has) return std::unexpected(r.error("invalid length 0"));
        auto e = read_seg_entry_json(r);
        if (!e) return e;
        auto more = r.next_element();
        if (!more) return std::unexpected(more.error());
        if (*more) return std::unexpected(r.error("trailing characters"));
        return e;
    }
    if (auto s = r.begin_object("struct ValueChunkV2"); !s) return std::unexpected(s.error());
    // Also serves as the mark that the key was seen, for the duplicate and the missing test.
    std::optional<SegEntry> blob;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        if (**key != "$tsb_blob") {
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        if (blob) return std::unexpected(r.error("duplicate field `$tsb_blob`"));
        auto e = read_seg_entry_json(r);
        if (!e) return e;
        blob = *e;
    }
    if (!blob) return std::unexpected(r.error("missing field `$tsb_blob`"));
    return *blob;
}

// A mismatch gives nullopt and not an error, because a stored value may itself be JSON of some
// other shape. {"length":"5","$tsb_value":[]} is a large value without chunks, while {"a":1} is
// left to be an inline value.
std::optional<LargeV2> read_large_v2(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    // Looks at the first character that is not blank, which spares the JSON reader for values that
    // cannot match.
    if (first == std::string_view::npos || (text[first] != '{' && text[first] != '[')) return std::nullopt;
    JsonReader r(text);
    LargeV2 out;
    bool have_chunks = false, have_len = false;
    auto read_chunks = [&]() -> JsonStatus {
        have_chunks = true;
        return read_list(r, [&]() -> JsonStatus {
            auto e = read_value_chunk(r);
            if (!e) return std::unexpected(e.error());
            out.chunks.push_back(*e);
            return {};
        });
    };
    auto read_len = [&]() -> JsonStatus {
        have_len = true;
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        out.length = std::move(*s);
        return {};
    };
    if (r.peek() == JsonReader::Next::Array) {
        if (!r.begin_array("struct LargeValueV2")) return std::nullopt;
        for (int i = 0; i < 2; ++i) {
            auto has = r.next_element();
            if (!has || !*has) return std::nullopt;
            if (!(i == 0 ? read_chunks() : read_len())) return std::nullopt;
        }
        auto more = r.next_element();
        if (!more || *more) return std::nullopt;
    } else {
        if (!r.begin_object("struct LargeValueV2")) return std::nullopt;
        for (;;) {
            auto key = r.next_key();
            if (!key) return std::nullopt;
            if (!*key) break;
            if (**key == "$tsb_value") {
                // The flag is tested before the read, so a repeated key ends the attempt and does
                // not add more chunks to the first list.
                if (have_chunks || !read_chunks()) return std::nullopt;
            } else if (**key == "length") {
                if (have_len || !read_len()) return std::nullopt;
            } else if (!r.skip_value()) {
                return std::nullopt;
            }
        }
    }
    // Both members must have been seen, and nothing may follow the value. Other keys do not
    // matter, as they were skipped above.
    if (!have_chunks || !have_len || !r.finish()) return std::nullopt;
    return out;
}

// One leading plus sign and leading zeros are allowed: "+5" is 5 and "007" is 7. An empty text, a
// lone "+" and a minus sign fail.
TsbResult<std::uint64_t> parse_length_text(std::string_view s) {
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return std::unexpected(bad("large value length"));
    std::uint64_t v = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return std::unexpected(bad("large value length"));
        const std::uint64_t d = static_cast<std::uint64_t>(ch - '0');
        // Tests for overflow before multiplying. At v = 1844674407370955161 the digit 5 still fits
        // and gives the largest 64-bit value, while for 6 the bound drops to 1844674407370955160
        // and the text is refused.
        if (v > (UINT64_MAX - d) / 10) return std::unexpected(bad("large value length"));
        v = v * 10 + d;
    }
    return v;
}

TsbResult<Page> decode_json(ByteView bytes) {
    JsonReader r(text_of(bytes));
    auto v2 = read_page_v2(r);
    if (!v2) return std::unexpected(TsbError::bad_schema(v2.error().text()));
    if (auto f = r.finish(); !f) return std::unexpected(TsbError::bad_schema(f.error().text()));
    if (v2->version != 2) return std::unexpected(bad("page version"));
    Page page;
    page.entries.reserve(v2->entries.size());
    for (const auto& [k, v] : v2->entries) {
        auto value = hex_decode(v);
        if (!value) return std::unexpected(value.error());
        PageValue pv;
        // The bytes are examined after hex decoding, since the large value text is itself stored
        // as hex. Once the shape matches, a bad length fails the page and does not turn the value
        // into an inline one.
        if (auto large = read_large_v2(text_of(*value))) {
            auto len = parse_length_text(large->length);
            if (!len) return std::unexpected(len.error());
            pv = PageValue::of_large(*len, std::move(large->chunks));
        } else {
            pv = PageValue::of_inline(std::move(*value));
        }
        auto key = hex_decode(k);
        if (!key) return std::unexpected(key.error());
        page.entries.push_back({std::move(*key), std::move(pv)});
    }
    for (const auto& [k, e] : v2->children) {
        auto key = hex_decode(k);
        if (!key) return std::unexpected(key.error());
        page.children.push_back({std::move(*key), PageRef::of_stored(e)});
    }
    // Runs on the decoded keys, so the order is that of the bytes, as for binary pages.
    if (auto c = common_checks(page); !c) return std::unexpected(c.error());
    return page;
}

// Writes what decode_binary reads back: after "abcd", the key "abxy" becomes shared length 2,
// suffix length 2 and "xy". A key that shares nothing is written whole after a 0.
void write_key(Bytes& out, const Key& prev, const Key& key) {
    const std::size_t n = std::min(prev.size(), key.size());
    std::size_t shared = 0;
    while (shared < n && prev[shared] == key[shared]) ++shared;
    write_varint_u64(out, shared);
    write_varint_u64(out, key.size() - shared);
    out.insert(out.end(), key.begin() + static_cast<std::ptrdiff_t>(shared), key.end());
}

}  // namespace

// Empty input has no first byte to test and goes to the JSON reader.
TsbResult<Page> decode_page(ByteView bytes) {
    if (!bytes.empty() && bytes[0] == pf::kBinaryFormat) return decode_binary(bytes);
    return decode_json(bytes);
}

// The page must hold either children or entries, in key order and within kMaxItems, for
// decode_page to take the result. A page with neither is written as a leaf with count 0, which the
// decoder refuses.
Bytes encode_page(const Page& page) {
    Bytes out;
    write_u8(out, pf::kBinaryFormat);
    const Key empty;
    if (!page.children.empty()) {
        write_u8(out, pf::kInternal);
        write_varint_u64(out, page.children.size());
        // Starts at an empty key, as the decoder does, so the first key is written whole. The
        // pointer then follows the page's own keys, which saves copying them.
        const Key* prev = &empty;
        for (const auto& c : page.children) {
            write_key(out, *prev, c.key);
            // The stored entry is written without a look at the kind of reference, so a child
            // needs its stored entry before its parent is encoded.
            write_seg_entry(out, c.ref.stored);
            prev = &c.key;
        }
        return out;
    }
    write_u8(out, pf::kLeaf);
    write_varint_u64(out, page.entries.size());
    const Key* prev = &empty;
    for (const auto& e : page.entries) {
        write_key(out, *prev, e.key);
        if (e.value.kind == PageValue::Kind::Inline) {
            write_u8(out, e.value.holds_refs ? pf::kTagInlineRefs : pf::kTagInline);
            write_varint_u64(out, e.value.bytes.size());
            out.insert(out.end(), e.value.bytes.begin(), e.value.bytes.end());
        } else {
            // A large value puts only its length and chunk entries in the page. This tag is used
            // for every large value written, while the decoder takes others as well.
            write_u8(out, pf::kTagLarge);
            write_varint_u64(out, e.value.length);
            write_varint_u64(out, e.value.chunks.size());
            for (const auto& c : e.value.chunks) write_seg_entry(out, c);
        }
        prev = &e.key;
    }
    return out;
}

// Items are in increasing order, so the last key is the largest. An empty page has none.
std::optional<Key> page_last_key(const Page& page) {
    if (!page.entries.empty()) return page.entries.back().key;
    if (!page.children.empty()) return page.children.back().key;
    return std::nullopt;
}

// An estimate, not the encoded size: it counts whole keys, although encode_page leaves out the
// shared part. With an 8-byte key, 100 inline bytes count as 116, a large value of 3 chunks as 88
// and a child as 40.
std::uint64_t page_size_estimate(const Page& page) {
    std::uint64_t n = 0;
    for (const auto& e : page.entries)
        n += e.key.size() +
             (e.value.kind == PageValue::Kind::Inline ? e.value.bytes.size() : 24 * e.value.chunks.size()) + 8;
    for (const auto& c : page.children) n += c.key.size() + 32;
    return n;
}

// Takes lower-case digits only, so "0a" is one byte of value 10 and "0A" fails. Empty text gives
// no bytes.
TsbResult<Bytes> hex_decode(std::string_view text) {
    if (text.size() % 2 != 0) return std::unexpected(bad("hex length"));
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    Bytes out;
    out.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::unexpected(bad("hex"));
        // The first digit is the high half: "7f" gives 7 * 16 + 15 = 127.
        out.push_back(static_cast<std::uint8_t>(hi << 4 | lo));
    }
    return out;
}

// The reverse of hex_decode: two digits per byte, high half first, in the lower case that
// hex_decode requires.
std::string hex_encode_lower(ByteView bytes) {
    static constexpr char k[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (auto b : bytes) {
        s.push_back(k[b >> 4]);
        s.push_back(k[b & 15]);
    }
    return s;
}

}  // namespace velqa::tsb
