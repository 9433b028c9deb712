/*
 * Takes a few members out of a stored query header by walking its TBV bytes once, instead of
 * building a StoredRecord first. The quick_ functions share one QuickTbv cursor: each consumes one
 * value, and a false from any of them abandons the walk. decode_header_facts tries the walk first
 * and then falls back to the full decoder, whose record header_facts_of turns into the same
 * struct, so both routes have to fill the fields and order the texts alike. The tree functions at
 * the end apply this to stored entries, one by one or by key.
 */
#include "velqa-tsb/query_facts.hpp"

#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/tbv_format.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/utf8.hpp"
#include "velqa-record/record.hpp"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace velqa::tsb {
namespace {

namespace tf = tbv_format;

// Most header texts are plain ASCII, which is valid UTF-8 without the full check.
bool plain_ascii(std::string_view s) {
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w = 0;
        // The text can start at any offset in the blob, so the word is copied out rather than
        // loaded through a cast pointer, which could be misaligned.
        std::memcpy(&w, s.data() + i, 8);
        // The mask holds the top bit of each of the eight bytes, so one test covers them all and
        // the byte order of the machine does not matter.
        if (w & 0x8080808080808080ull) return false;
    }
    for (; i < s.size(); ++i)
        if (static_cast<unsigned char>(s[i]) & 0x80) return false;
    return true;
}

// A forward reader that gives up (false) on anything it is not sure of.
class QuickTbv {
public:
    explicit QuickTbv(ByteView b) : b_(b) {}

    bool at_end() const { return pos_ == b_.size(); }
    // Cannot wrap: each read checks the bytes left before it advances pos_, so pos_ stays at or
    // below the size.
    std::size_t remaining() const { return b_.size() - pos_; }

    bool byte(std::uint8_t& out) {
        if (pos_ >= b_.size()) return false;
        out = b_[pos_++];
        return true;
    }
    // As the codec reads it: at most ten bytes, no overlong forms.
    bool varint(std::uint64_t& out) {
        std::uint8_t b = 0;
        if (!byte(b)) return false;
        // Seven bits a byte, lowest group first: AC 02 gives 0x2C, then 2 << 7 is added, making
        // 300.
        out = b & 0x7F;
        if ((b & 0x80) == 0) return true;
        for (int i = 1; i < 10; ++i) {
            if (!byte(b)) return false;
            // Nine bytes already carry 63 bits, so the tenth can add only bit 63. A 0 there would
            // be overlong, and anything above 1 would overflow or ask for an eleventh byte.
            if (i == 9) {
                if (b != 1) return false;
                out |= std::uint64_t{1} << 63;
                return true;
            }
            out |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
            // A last group of zero adds nothing, so 80 00 is refused as an overlong form of 0.
            if ((b & 0x80) == 0) return b != 0;
        }
        return false;
    }
    // The view points into the blob and copies nothing, so it may be used only while the blob's
    // bytes live.
    bool text(std::string_view& out) {
        std::uint64_t n = 0;
        // The length is compared with the bytes left, not added to pos_, so a huge length cannot
        // overflow the sum.
        if (!varint(n) || n > tf::kMaxStringBytes || n > remaining()) return false;
        out = std::string_view(reinterpret_cast<const char*>(b_.data() + pos_), static_cast<std::size_t>(n));
        pos_ += static_cast<std::size_t>(n);
        return plain_ascii(out) || base::is_valid_utf8(out);
    }
    // An element takes at least its tag byte, so a count above the bytes left cannot be met.
    // Refusing it here also bounds the loops that run on it.
    bool count(std::uint64_t& n) { return varint(n) && n <= remaining(); }

    // Reads past one value of the given tag, checking it as the decoder would.
    bool skip(std::uint8_t tag, std::size_t depth) {
        // value() and skip() call each other for nested values; this limit keeps deep nesting from
        // exhausting the stack.
        if (depth > tf::kMaxDepth) return false;
        std::uint64_t n = 0;
        std::string_view s;
        switch (tag) {
            case tf::kNull:
            case tf::kFalse:
            case tf::kTrue: return true;
            case tf::kInt:
            // The number itself is dropped, so a zigzag integer needs no decoding here; only its
            // form is checked.
            case tf::kUint: return varint(n);
            case tf::kFloat: {
                if (remaining() < 8) return false;
                std::uint64_t bits = 0;
                // Byte i supplies bits 8i to 8i + 7, which reads the float as little-endian on any
                // machine.
                for (int i = 0; i < 8; ++i) bits |= std::uint64_t(b_[pos_ + i]) << (8 * i);
                pos_ += 8;
                return std::isfinite(std::bit_cast<double>(bits));
            }
            case tf::kString: return text(s);
            case tf::kArray:
                if (!count(n)) return false;
                for (std::uint64_t i = 0; i < n; ++i)
                    if (!value(depth + 1)) return false;
                return true;
            case tf::kObject:
                if (!count(n)) return false;
                for (std::uint64_t i = 0; i < n; ++i)
                    if (!text(s) || !value(depth + 1)) return false;
                return true;
            // An unknown tag gives no way to tell where its value ends, so the walk cannot go on.
            default: return false;
        }
    }
    bool value(std::size_t depth) {
        std::uint8_t tag = 0;
        return byte(tag) && skip(tag, depth);
    }

private:
    ByteView b_;
    std::size_t pos_ = 0;
};

bool quick_string(QuickTbv& r, std::string& out) {
    std::uint8_t tag = 0;
    std::string_view s;
    if (!r.byte(tag) || tag != tf::kString || !r.text(s)) return false;
    // Copied, because the result outlives the view into the blob.
    out.assign(s);
    return true;
}

bool quick_bool(QuickTbv& r, bool& out) {
    std::uint8_t tag = 0;
    if (!r.byte(tag) || (tag != tf::kTrue && tag != tf::kFalse)) return false;
    out = tag == tf::kTrue;
    return true;
}

// Our writer keeps every unsigned value up to 2^63 as a zigzag integer, which is 2x for x >= 0.
bool quick_small_uint(QuickTbv& r, std::uint64_t max, std::uint64_t& out) {
    std::uint8_t tag = 0;
    // A stored 10 has its low bit clear and gives 5, while 9 stands for -5 and is refused. A value
    // under the kUint tag is refused too and left to the full decoder.
    if (!r.byte(tag) || tag != tf::kInt || !r.varint(out) || (out & 1) != 0) return false;
    out >>= 1;
    return out <= max;
}

bool quick_folders(QuickTbv& r, std::vector<std::uint32_t>& out) {
    std::uint8_t tag = 0;
    std::uint64_t n = 0;
    if (!r.byte(tag) || tag != tf::kArray || !r.count(n)) return false;
    // A repeated member replaces the earlier list instead of adding to it.
    out.clear();
    for (std::uint64_t i = 0; i < n; ++i) {
        std::uint64_t v = 0;
        if (!quick_small_uint(r, std::numeric_limits<std::uint32_t>::max(), v)) return false;
        out.push_back(static_cast<std::uint32_t>(v));
    }
    return true;
}

bool quick_extra(QuickTbv& r, HeaderFacts& f) {
    std::uint8_t tag = 0;
    std::uint64_t n = 0;
    if (!r.byte(tag) || tag != tf::kObject || !r.count(n)) return false;
    // Reset first, so that a second "extra" member does not mix with marks left by an earlier one.
    f.suspect = false;
    f.index_gen = 0;
    f.record_hash = false;
    // The last of equal keys holds.
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string_view key;
        if (!r.text(key) || !r.byte(tag)) return false;
        // No continue here: the value still has to be consumed by the skip at the end of the loop,
        // which takes the tag already read.
        if (key == "tsb.suspect") f.suspect = tag == tf::kTrue;
        const bool integer = tag == tf::kInt || tag == tf::kUint;
        if (key == "tsb.index_gen" && integer) {
            std::uint64_t v = 0;
            if (!r.varint(v)) return false;
            // A zigzag integer below zero is no unsigned mark: 0, as for any other kind.
            f.index_gen = tag == tf::kUint ? v : (v & 1) != 0 ? 0 : v >> 1;
            continue;
        }
        if (key == "tsb.index_gen") f.index_gen = 0;
        if (key == "tsb.record_hash" && tag == tf::kString) {
            std::string_view text;
            if (!r.text(text)) return false;
            // A text that does not parse as a hash only clears the flag; it does not make the
            // header unreadable.
            f.record_hash = record_hash_bytes(text).has_value();
            continue;
        }
        if (key == "tsb.record_hash") f.record_hash = false;
        if (!r.skip(tag, 1)) return false;
    }
    return true;
}

// An entry's position is its bit in the `required` mask: title is bit 0, date is bit 4, and the
// complete mask is 31.
constexpr std::string_view kMetaRequired[] = {"title", "red", "black", "event", "date"};

bool quick_result(QuickTbv& r, record::GameResult& out) {
    std::string name;
    if (!quick_string(r, name)) return false;
    const auto names = record::game_result_names();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) {
            // The index of the name becomes the enum value, so the name list has to stay in
            // enumerator order.
            out = static_cast<record::GameResult>(i);
            return true;
        }
    return false;
}

// Positions in HeaderFacts::texts of the plain text members.
constexpr std::string_view kSearchedTexts[] = {"title", "red_team", "black_team", "site", "red", "black", "event"};
// Read in step with kSearchedTexts: red_team at index 1 goes to slot 3. The slots have to match
// the initializer in header_facts_of, or the two routes would order the texts differently.
constexpr std::size_t kSearchedSlot[] = {0, 3, 4, 6, 1, 2, 5};

bool quick_sources(QuickTbv& r, std::vector<std::string>& out, bool keep) {
    std::uint8_t tag = 0;
    std::uint64_t n = 0;
    if (!r.byte(tag) || tag != tf::kObject || !r.count(n)) return false;
    std::map<std::string, std::string, std::less<>> kept;  // the last of equal keys holds
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string_view key, value;
        if (!r.text(key) || !r.byte(tag) || tag != tf::kString || !r.text(value)) return false;
        // Without `keep` the entries are still read and checked, so whether a header is accepted
        // does not depend on the texts being wanted.
        if (keep && key.starts_with("i18n.src.")) kept.insert_or_assign(std::string(key), std::string(value));
    }
    out.clear();
    for (auto& [k, v] : kept) out.push_back(std::move(v));
    return true;
}

bool quick_meta(QuickTbv& r, HeaderFacts& f, bool with_texts) {
    std::vector<std::string>& tags = f.tags;
    // Held aside until the loop ends, because source_metadata may come before the plain texts,
    // whose slots 0 to 6 are fixed.
    std::vector<std::string> sources;
    f.texts.clear();
    // The slots exist up front, so a header without a site leaves an empty string there and the
    // later positions do not shift.
    if (with_texts) f.texts.resize(7);
    std::uint8_t tag = 0;
    std::uint64_t n = 0;
    if (!r.byte(tag) || tag != tf::kObject || !r.count(n)) return false;
    tags.clear();
    unsigned required = 0;
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string_view key;
        if (!r.text(key)) return false;
        // Setting a bit twice changes nothing, so a repeated key cannot stand in for a missing
        // one.
        for (std::size_t k = 0; k < std::size(kMetaRequired); ++k)
            if (key == kMetaRequired[k]) required |= 1u << k;
        if (key == "result") {
            if (!quick_result(r, f.result)) return false;
            continue;
        }
        if (key == "source_metadata") {
            if (!quick_sources(r, sources, with_texts)) return false;
            continue;
        }
        bool text_member = false;
        for (std::size_t k = 0; k < std::size(kSearchedTexts); ++k)
            if (key == kSearchedTexts[k]) {
                std::string_view text;
                if (!r.byte(tag) || tag != tf::kString || !r.text(text)) return false;
                if (with_texts) f.texts[kSearchedSlot[k]].assign(text);
                text_member = true;
            }
        if (text_member) continue;
        if (key == "user_stars") {
            std::uint64_t stars = 0;
            if (!quick_small_uint(r, 255, stars)) return false;
            f.user_stars = static_cast<std::uint8_t>(stars);
            continue;
        }
        if (key != "tags") {
            if (!r.value(1)) return false;
            continue;
        }
        std::uint64_t count = 0;
        if (!r.byte(tag) || tag != tf::kArray || !r.count(count)) return false;
        tags.clear();
        for (std::uint64_t j = 0; j < count; ++j) {
            std::string s;
            if (!quick_string(r, s)) return false;
            tags.push_back(std::move(s));
        }
    }
    // The first source text lands at index 7. Without with_texts both lists are empty here.
    for (auto& t : sources) f.texts.push_back(std::move(t));
    // A meta object without one of these is one the full reader refuses.
    return required == (1u << std::size(kMetaRequired)) - 1;
}

// The members the full reader requires: game_id, ordinal, meta, start_fen, node_count,
// sources, source_missing_legacy, extra.
constexpr std::string_view kHeaderRequired[] = {"game_id", "ordinal",  "meta", "start_fen", "node_count",
                                          "sources", "source_missing_legacy", "extra"};

}  // namespace

HeaderFacts header_facts_of(const StoredRecord& r, bool with_texts) {
    HeaderFacts f;
    f.game_id = r.game_id;
    f.ordinal = r.ordinal;
    f.modified_at = r.modified_at;
    f.folders = r.folders;
    f.tags = r.meta.tags;
    if (with_texts) {
        const auto& m = r.meta;
        // Slots 0 to 6 of HeaderFacts::texts; kSearchedSlot has to follow this order.
        f.texts = {m.title, m.red, m.black, m.red_team, m.black_team, m.event, m.site};
        for (const auto& [k, v] : m.source_metadata)
            if (k.starts_with("i18n.src.")) f.texts.push_back(v);
    }
    f.result = r.meta.result;
    f.user_stars = r.meta.user_stars;
    f.trashed = r.trashed;
    f.purged = r.purged;
    const auto it = r.extra.find("tsb.suspect");
    f.suspect = it != r.extra.end() && it->second == base::Json(true);
    f.index_gen = record_index_gen(r.extra);
    const auto hash = r.extra.find("tsb.record_hash");
    f.record_hash = hash != r.extra.end() && hash->second.if_string() && record_hash_bytes(*hash->second.if_string());
    return f;
}

std::optional<HeaderFacts> read_header_facts_quick(ByteView blob, bool with_texts) {
    if (blob.size() < 2 || blob[0] != tf::kPrefix[0] || blob[1] != tf::kPrefix[1]) return std::nullopt;
    QuickTbv r(blob.subspan(2));
    std::uint8_t tag = 0;
    std::uint64_t n = 0;
    if (!r.byte(tag) || tag != tf::kObject || !r.count(n)) return std::nullopt;
    HeaderFacts f;
    unsigned required = 0;
    // Members that are absent and not required, such as folders or trashed, keep the defaults of
    // HeaderFacts.
    for (std::uint64_t i = 0; i < n; ++i) {
        std::string_view key;
        if (!r.text(key)) return std::nullopt;
        for (std::size_t k = 0; k < std::size(kHeaderRequired); ++k)
            if (key == kHeaderRequired[k]) required |= 1u << k;
        bool ok = true;
        if (key == "game_id")
            ok = quick_string(r, f.game_id);
        else if (key == "ordinal")
            ok = quick_string(r, f.ordinal);
        else if (key == "modified_at")
            ok = quick_string(r, f.modified_at);
        else if (key == "folders")
            ok = quick_folders(r, f.folders);
        else if (key == "trashed")
            ok = quick_bool(r, f.trashed);
        else if (key == "purged")
            ok = quick_bool(r, f.purged);
        else if (key == "extra")
            ok = quick_extra(r, f);
        else if (key == "meta")
            ok = quick_meta(r, f, with_texts);
        else
            ok = r.value(1);
        if (!ok) return std::nullopt;
    }
    // Eight required members make the mask 255. Bytes left over after the object also send the
    // blob to the full decoder.
    if (!r.at_end() || required != (1u << std::size(kHeaderRequired)) - 1) return std::nullopt;
    return f;
}

TsbResult<HeaderFacts> decode_header_facts(ByteView blob, bool with_texts) {
    if (auto quick = read_header_facts_quick(blob, with_texts)) return std::move(*quick);
    // A refusal need not mean damage: a folder number stored under the kUint tag ends the quick
    // walk as well.
    auto full = decode_stored_record(blob);
    if (!full) return std::unexpected(full.error());
    return header_facts_of(*full, with_texts);
}

std::string joined_search_texts(const HeaderFacts& f, bool& odd) {
    std::string out;
    // A flag, not out.empty(), because the first text may itself be empty: "" and "a" have to give
    // the separator and then "a".
    bool first = true;
    for (const auto* list : {&f.texts, &f.tags})
        for (const std::string& text : *list) {
            // `odd` is set but never cleared here, so the caller has to start it at false.
            if (text.find(kSearchTextSeparator) != std::string::npos) odd = true;
            if (!first) out.push_back(kSearchTextSeparator);
            first = false;
            out += fold_name_key(text);
        }
    return out;
}

TsbStatus for_each_header_facts(TsbLibrary& lib, bool with_texts,
                                const std::function<void(const Key&, HeaderFacts&&)>& each) {
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(lib.container, kQueryHeadersTree, {}, after, 100);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) return {};
        // The last key is where the next scan resumes. It is taken before the entries are visited,
        // so a page of empty values still moves the walk on.
        after = page->back().first;
        for (const auto& [key, value] : *page) {
            if (value.empty()) continue;
            auto facts = decode_header_facts(value, with_texts);
            if (!facts) return std::unexpected(facts.error());
            each(key, std::move(*facts));
        }
    }
}

TsbResult<std::optional<HeaderFacts>> load_header_facts(TsbLibrary& lib, const Uuid& id, bool with_texts) {
    auto raw = paged_tree_get_named(lib.container, kQueryHeadersTree, Key(id.begin(), id.end()));
    if (!raw) return std::unexpected(raw.error());
    // A missing entry and an empty value both mean no header, which is a result and not an error.
    if (!*raw || (*raw)->empty()) return std::optional<HeaderFacts>();
    auto facts = decode_header_facts(**raw, with_texts);
    if (!facts) return std::unexpected(facts.error());
    return std::optional<HeaderFacts>(std::move(*facts));
}

}  // namespace velqa::tsb
