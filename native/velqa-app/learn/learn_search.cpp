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

// The lower-case Vietnamese letters with marks, by base letter.
constexpr VowelFold kVowelFolds[] = {
    {'a', U"àáâãăạảấầẩẫậắằẳẵặ"}, {'e', U"èéêẹẻẽếềểễệ"}, {'i', U"ìíĩỉị"},
    {'o', U"òóôõơọỏốồổỗộớờởỡợ"}, {'u', U"ùúũưụủứừửữự"}, {'y', U"ýỳỵỷỹ"},
    {'d', U"đ"},
};

// All of them lie in U+00E0..U+1EF9: a flat table over that range, 0 where nothing folds.
constexpr char32_t kFoldFirst = 0xE0, kFoldLast = 0x1EF9;
constexpr auto kFoldTable = [] {
    std::array<char, kFoldLast - kFoldFirst + 1> t{};
    for (const VowelFold& f : kVowelFolds)
        for (char32_t c : f.marked) t[c - kFoldFirst] = f.base;
    return t;
}();

bool kept_character(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return (c >= 0xAA && base::is_alphabetic(c)) || (c >= 0xB2 && base::is_numeric(c));
}

// Appends one lower-cased character's fold; a space stands for a separator, collapsed later.
void fold_lowered(std::string& out, char32_t c) {
    if (c >= 0x300 && c <= 0x36F) return;
    if (c >= kFoldFirst && c <= kFoldLast && kFoldTable[c - kFoldFirst] != 0) {
        out += kFoldTable[c - kFoldFirst];
        return;
    }
    if (!kept_character(c)) {
        if (!out.empty() && out.back() != ' ') out += ' ';
        return;
    }
    base::append_utf8(out, c);
}

std::string_view entry_id(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> std::string_view { return p->item_id; }, e);
}
std::string_view entry_title(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> std::string_view { return p->title; }, e);
}
const std::optional<std::string>& entry_summary(const CatalogEntryRef& e) {
    return std::visit([](const auto* p) -> const std::optional<std::string>& { return p->summary; }, e);
}

const store::Discovery* find_discovery(const CatalogListing& listing, std::string_view id) {
    const auto it = listing.discovery_by_item.find(id);
    return it == listing.discovery_by_item.end() ? nullptr : &it->second;
}

// The folded search terms of an item's tags.
std::vector<std::string> search_terms(const store::Discovery* d) {
    std::vector<std::string> terms;
    if (d == nullptr) return terms;
    for (const auto* list : {&d->authors, &d->players, &d->topics, &d->openings, &d->aliases, &d->phases})
        for (const std::string& t : *list) terms.push_back(fold_search_text(t));
    for (const std::string& phase : d->phases) terms.push_back(fold_search_text(course_tag_label(0, phase)));
    if (d->level) {
        terms.push_back(fold_search_text(*d->level));
        terms.push_back(fold_search_text(course_tag_label(5, *d->level)));
        if (*d->level == "beginner") terms.push_back(fold_search_text("Mới bắt đầu"));
    }
    return terms;
}

std::optional<std::uint8_t> match_rank(std::string_view query, const std::string& folded_title,
                                       const std::optional<std::string>& summary, const store::Discovery* d) {
    if (query.empty() || query == folded_title) return 0;
    const std::vector<std::string> terms = search_terms(d);
    if (std::ranges::find(terms, query) != terms.end()) return 1;
    if (folded_title.find(query) != std::string::npos) return 2;
    std::string all = folded_title;
    all += ' ';
    if (summary) all += fold_search_text(*summary);
    all += ' ';
    for (std::size_t i = 0; i < terms.size(); ++i) {
        if (i) all += ' ';
        all += terms[i];
    }
    for (std::size_t i = 0; i < query.size();) {
        const std::size_t end = std::min(query.find(' ', i), query.size());
        if (all.find(query.substr(i, end - i)) == std::string::npos) return std::nullopt;
        i = end + 1;
    }
    return 3;
}

}  // namespace

std::string fold_search_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::string lowered;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = base::next_char(text, i);
        if (c < 0x80) {
            // The common case needs no Unicode data.
            const char32_t l = c >= 'A' && c <= 'Z' ? c + 32 : c;
            fold_lowered(out, l);
            continue;
        }
        lowered.clear();
        base::append_lower_case(lowered, c);
        for (std::size_t j = 0; j < lowered.size();) fold_lowered(out, base::next_char(lowered, j));
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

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
    const std::string title = fold_search_text(entry_title(entry));
    return match_rank(folded_query, title, entry_summary(entry),
                      find_discovery(listing, entry_id(entry)));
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
    for (const CatalogEntryRef& e : entries) {
        const std::string_view id = entry_id(e);
        const store::Discovery* d = find_discovery(listing, id);
        if (!catalog_facet_filter_passes(filter, d)) continue;
        std::string title = fold_search_text(entry_title(e));
        const auto rank = match_rank(folded_query, title, entry_summary(e), d);
        if (!rank) continue;
        std::optional<std::uint64_t> rev;
        if (const auto it = listing.rev_by_item.find(id); it != listing.rev_by_item.end()) rev = it->second;
        kept.push_back({e, *rank, std::move(title), rev});
    }
    switch (order) {
    case CatalogSortOrder::Relevance:
        std::ranges::stable_sort(kept, {}, &Kept::rank);
        break;
    case CatalogSortOrder::RecentlyUpdated:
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
