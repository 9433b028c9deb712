/*
 * Turns text into plain lower-case search text and uses it to filter, rank and sort catalog
 * entries. Entries of one kind are gathered from a listing, then the search drops those that fail
 * the facet filter, ranks the rest against the query and orders what is left. Both sides of every
 * comparison go through the same fold, so a query typed without marks finds a marked title.
 * Entries are pointers into the listing, which must stay alive and unchanged while results are in
 * use; no state is kept between calls.
 */
#include "velqa-app/learn/learn_search.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <array>

namespace velqa::app {

namespace {

struct VowelFold {
    char base;
    std::u32string_view marked;
};

// The Vietnamese letters with marks, in both cases, by base letter. Lower case comes first
// in the rule; every capital here lower-cases to one of the small letters beside it, so
// folding capitals straight from this table gives the same text without the case tables.
constexpr VowelFold kVowelFolds[] = {
    {'a', U"àáâãăạảấầẩẫậắằẳẵặ"}, {'a', U"ÀÁÂÃĂẠẢẤẦẨẪẬẮẰẲẴẶ"},
    {'e', U"èéêẹẻẽếềểễệ"},       {'e', U"ÈÉÊẸẺẼẾỀỂỄỆ"},
    {'i', U"ìíĩỉị"},             {'i', U"ÌÍĨỈỊ"},
    {'o', U"òóôõơọỏốồổỗộớờởỡợ"}, {'o', U"ÒÓÔÕƠỌỎỐỒỔỖỘỚỜỞỠỢ"},
    {'u', U"ùúũưụủứừửữự"},       {'u', U"ÙÚŨƯỤỦỨỪỬỮỰ"},
    {'y', U"ýỳỵỷỹ"},             {'y', U"ÝỲỴỶỸ"},
    {'d', U"đ"},                 {'d', U"Đ"},
};

// All of them lie in U+00C0..U+1EF9: a flat table over that range, 0 where nothing folds.
constexpr char32_t kFoldFirst = 0xC0, kFoldLast = 0x1EF9;
// Built at compile time, indexed by code point minus kFoldFirst: U+00E0 sits at index 0x20 and
// holds 'a'. A letter added to kVowelFolds outside the range stops the build, since constant
// evaluation rejects the out-of-range index.
constexpr auto kFoldTable = [] {
    std::array<char, kFoldLast - kFoldFirst + 1> t{};
    for (const VowelFold& f : kVowelFolds)
        for (char32_t c : f.marked) t[c - kFoldFirst] = f.base;
    return t;
}();

char vowel_fold(char32_t c) { return c >= kFoldFirst && c <= kFoldLast ? kFoldTable[c - kFoldFirst] : 0; }

// Decides what survives as a letter or digit; everything else acts as a separator. The bounds 0xAA
// and 0xB2 are the first non-ASCII alphabetic and numeric characters, so lower ones skip the
// Unicode lookup.
bool kept_character(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return (c >= 0xAA && base::is_alphabetic(c)) || (c >= 0xB2 && base::is_numeric(c));
}

// Appends one lower-cased character's fold to the segment of `out` from `start`; separators
// become one space, never the segment's first character.
void fold_lowered(std::string& out, std::size_t start, char32_t c) {
    // Combining marks vanish before the separator test, which would otherwise turn most of them
    // into a space inside a word. Thus "e" followed by U+0301 folds to "e", like the single letter
    // "é".
    if (c >= 0x300 && c <= 0x36F) return;
    if (const char base = vowel_fold(c)) {
        out += base;
        return;
    }
    if (!kept_character(c)) {
        if (out.size() > start && out.back() != ' ') out += ' ';
        return;
    }
    base::append_utf8(out, c);
}

const store::Discovery* find_discovery(const CatalogListing& listing, std::string_view id) {
    const auto it = listing.discovery_by_item.find(id);
    return it == listing.discovery_by_item.end() ? nullptr : &it->second;
}

// Appends the fold of `text` to `out`.
void fold_into(std::string& out, std::string_view text) {
    // Only text from here on belongs to this call. With "Cờ  Tướng!" the second space is dropped
    // because one was just written, and the "!" leaves a trailing space that is removed at the
    // end, giving "co tuong".
    const std::size_t start = out.size();
    std::string lowered;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            // The common case needs neither decoding nor Unicode data.
            ++i;
            const bool alnum = (byte >= 'a' && byte <= 'z') || (byte >= '0' && byte <= '9');
            if (alnum || (byte >= 'A' && byte <= 'Z'))
                out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + 32 : byte);
            else if (out.size() > start && out.back() != ' ')
                out += ' ';
            continue;
        }
        // next_char also moves i past the character, so this path needs no increment of its own.
        const char32_t c = base::next_char(text, i);
        if (const char base = vowel_fold(c)) {
            out += base;
            continue;
        }
        if (c >= 0x300 && c <= 0x36F) continue;
        lowered.clear();
        base::append_lower_case(lowered, c);
        // Lower-casing may give several characters, as Unicode's full mapping of U+0130 does (i
        // plus U+0307), so each one is folded separately.
        for (std::size_t j = 0; j < lowered.size();) fold_lowered(out, start, base::next_char(lowered, j));
    }
    // The size check protects a space the caller put before this segment: an empty or
    // all-punctuation text must not eat the separator in match_rank's `hay`.
    if (out.size() > start && out.back() == ' ') out.pop_back();
}

// The rank of an entry. Builds, in `hay`, the text that rank 3 searches: the folded title, a
// space, the folded summary, a space and the folded terms joined by spaces; a term equal to
// the query ends it early with rank 1.
std::optional<std::uint8_t> match_rank(std::string_view query, const std::string& folded_title,
                                       const std::optional<std::string>& summary, const store::Discovery* d,
                                       std::string& hay) {
    // The query must already be folded. An empty one matches every entry with rank 0, and this
    // return leaves `hay` as it was.
    if (query.empty() || query == folded_title) return 0;
    hay.assign(folded_title);
    hay += ' ';
    if (summary) fold_into(hay, *summary);
    hay += ' ';
    bool first = true;
    // Appends one folded term and compares just that tail with the query. The offset is taken
    // after the joining space, so the space is not part of the comparison.
    auto term = [&](std::string_view text) {
        if (!first) hay += ' ';
        first = false;
        const std::size_t at = hay.size();
        fold_into(hay, text);
        return std::string_view(hay).substr(at) == query;
    };
    if (d != nullptr) {
        for (const auto* list : {&d->authors, &d->players, &d->topics, &d->openings, &d->aliases, &d->phases})
            for (const std::string& t : *list)
                if (term(t)) return 1;
        for (const std::string& phase : d->phases)
            if (term(course_tag_label(0, phase))) return 1;
        if (d->level) {
            if (term(*d->level) || term(course_tag_label(5, *d->level))) return 1;
            if (*d->level == "beginner" && term("Mới bắt đầu")) return 1;
        }
    }
    // Tested after the terms, so an exact term outranks a partial title: "khai cuoc" gives 1 when
    // it is a topic, even if the title also contains it.
    if (folded_title.find(query) != std::string::npos) return 2;
    // Each query word must occur somewhere in `hay`, in any order and also inside a longer word,
    // so "co" is found in "cong". A folded query has single inner spaces only, so no piece is
    // empty.
    for (std::size_t i = 0; i < query.size();) {
        const std::size_t end = std::min(query.find(' ', i), query.size());
        if (hay.find(query.substr(i, end - i)) == std::string::npos) return std::nullopt;
        i = end + 1;
    }
    return 3;
}


}  // namespace

std::string_view catalog_entry_id(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> std::string_view { return p->item_id; }, e);
}
std::string_view catalog_entry_title(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> std::string_view { return p->title; }, e);
}
// The lambda's explicit reference return type matters: without it the optional would be copied and
// the function would return a reference to a dead temporary.
const std::optional<std::string>& catalog_entry_summary(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> const std::optional<std::string>& { return p->summary; }, e);
}
const std::optional<std::string>& catalog_entry_cover_url(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> const std::optional<std::string>& { return p->cover_url; }, e);
}

// Keeps the listing's order and leaves out incomplete or excluded items. A record pack needs a
// title, summary and cover, plus either a library asset or a readable collection.
std::vector<CatalogEntryRef> catalog_kind_entries(const CatalogListing& listing, CatalogKind kind) {
    std::vector<CatalogEntryRef> out;
    if (!store_tab_available(listing)) return out;
    auto hidden = [&](const std::string& id) { return listing.store_excluded_ids.contains(id); };
    if (kind == CatalogKind::RecordPack) {
        for (const CatalogRecordPack& p : listing.record_packs)
            if (non_blank(p.title) && present_non_blank(p.summary) && present_non_blank(p.cover_url) &&
                (p.library_asset_id || p.readable_collection) && !hidden(p.item_id))
                out.emplace_back(&p);
        return out;
    }
    const auto& rows = kind == CatalogKind::VideoCourse ? listing.courses : listing.video_books;
    for (const CatalogCourseEntry& e : rows)
        if (catalog_item_is_complete(e) && !hidden(e.item_id)) out.emplace_back(&e);
    return out;
}

void set_facet_value(CatalogFacetFilter& filter, std::uint8_t facet, std::string_view value, bool on) {
    if (on) {
        auto& set = filter[facet];
        if (!set.contains(value)) set.emplace(value);
        return;
    }
    // Uses find rather than [], so switching off a value in an unused facet does not create an
    // empty set. Removing the last value drops the facet too.
    const auto it = filter.find(facet);
    if (it == filter.end()) return;
    if (const auto v = it->second.find(value); v != it->second.end()) it->second.erase(v);
    if (it->second.empty()) filter.erase(it);
}

std::string fold_search_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    fold_into(out, text);
    return out;
}

// Values within one facet are alternatives, while different facets must all agree: two values
// chosen in one facet and one in another need either of the two and also the third. An entry
// without discovery data passes only when nothing is selected.
bool catalog_facet_filter_passes(const CatalogFacetFilter& filter, const store::Discovery* discovery) {
    for (const auto& [facet, selected] : filter) {
        if (selected.empty()) continue;
        if (discovery == nullptr) return false;
        const auto values = catalog_item_facet_values(facet, *discovery);
        if (std::ranges::none_of(values, [&](std::string_view v) { return selected.contains(v); })) return false;
    }
    return true;
}

std::optional<std::uint8_t> catalog_match_rank(const CatalogListing& listing, const CatalogEntryRef& entry,
                                               std::string_view folded_query) {
    const std::string title = fold_search_text(catalog_entry_title(entry));
    std::string hay;
    return match_rank(folded_query, title, catalog_entry_summary(entry),
                      find_discovery(listing, catalog_entry_id(entry)), hay);
}

std::vector<CatalogEntryRef> search_catalog_entries(const CatalogListing& listing,
                                                    const std::vector<CatalogEntryRef>& entries,
                                                    std::string_view query, const CatalogFacetFilter& filter,
                                                    CatalogSortOrder order) {
    const std::string folded_query = fold_search_text(query);
    struct Kept {
        CatalogEntryRef entry;
        std::uint8_t rank;
        std::string folded_title;
        std::optional<std::uint64_t> rev;
    };
    std::vector<Kept> kept;
    std::string hay;
    for (const CatalogEntryRef& e : entries) {
        const std::string_view id = catalog_entry_id(e);
        const store::Discovery* d = find_discovery(listing, id);
        if (!catalog_facet_filter_passes(filter, d)) continue;
        std::string title = fold_search_text(catalog_entry_title(e));
        const auto rank = match_rank(folded_query, title, catalog_entry_summary(e), d, hay);
        // Tests for presence, not value: rank 0 is the best match and must be kept.
        if (!rank) continue;
        std::optional<std::uint64_t> rev;
        if (const auto it = listing.rev_by_item.find(id); it != listing.rev_by_item.end()) rev = it->second;
        kept.push_back({e, *rank, std::move(title), rev});
    }
    // Every sort is stable, so ties keep the order of `entries`; an empty query by relevance
    // returns them unchanged. For the other orders the rank decides only whether an entry is kept.
    switch (order) {
    case CatalogSortOrder::Relevance:
        std::ranges::stable_sort(kept, {}, &Kept::rank);
        break;
    case CatalogSortOrder::RecentlyUpdated:
        // Higher revisions come first and entries without one go last. Two without one compare
        // equal, which keeps the ordering valid for the sort.
        std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) {
            if (a.rev && b.rev) return *a.rev > *b.rev;
            return a.rev.has_value() && !b.rev.has_value();
        });
        break;
    case CatalogSortOrder::Title:
        std::ranges::stable_sort(kept, {}, &Kept::folded_title);
        break;
    }
    std::vector<CatalogEntryRef> out;
    out.reserve(kept.size());
    for (Kept& k : kept) out.push_back(k.entry);
    return out;
}

}  // namespace velqa::app
