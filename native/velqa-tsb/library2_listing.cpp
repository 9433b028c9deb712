/*
 * Serves sorted, filtered pages of a library's records, counts matches, and walks the records one
 * by one through a cursor. A page query compiles its filter and asks whether the library has a
 * query index. With one, it works from record headers and the keys of a sort tree; without one, it
 * reads records in ordinal order and ranks them in memory. Both routes finish in
 * build_record_summary. Failures are recorded on the library and come back as an empty page, zero
 * or no record, so the return value alone does not tell a failure from an empty result.
 */
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/date_key.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_eval.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <algorithm>
#include <limits>
#include <memory>

namespace velqa::tsb {
namespace {

// Takes off one sign and parses the rest as unsigned, because the magnitude of the lowest 64-bit
// value does not fit a signed one. Text that is empty, unparsable or out of range gives 0, and so
// does a plus sign left after the first sign, as in "-+5".
std::int64_t signed_decimal(std::string_view t) {
    bool neg = false;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    const auto n = parse_node_count(t);
    if (!n || t.empty() || t[0] == '+') return 0;
    // The negative side reaches one further than the positive. For "-9223372036854775808", n is
    // 2^63, 0 - n wraps to 2^63 again, and the cast gives the lowest signed value; one more in
    // magnitude gives 0.
    if (neg) return *n <= std::uint64_t{1} << 63 ? static_cast<std::int64_t>(0 - *n) : 0;
    return *n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) ? static_cast<std::int64_t>(*n)
                                                                                      : 0;
}

// The in-memory order: empty values last, then by value (reversed when descending), then
// by ordinal.
struct SortValue {
    // For text fields this means an empty string, for the others a number of 0.
    bool empty = true;
    std::string folded, raw;
    std::uint64_t number = 0;
    std::uint64_t ordinal = 0;
};

// Fills either the two strings or the number and leaves the other part at its default, so precedes
// can compare all three members whatever the field is.
SortValue sort_value(const StoredRecord& r, SortField f, std::uint64_t ordinal) {
    const StoredRecord v = record_header_view(r);
    SortValue s;
    s.ordinal = ordinal;
    // Points into the local view v, so the strings have to be copied into s before the function
    // returns.
    const std::string* text = nullptr;
    switch (f) {
        case SortField::Title: text = &v.meta.title; break;
        case SortField::Red: text = &v.meta.red; break;
        case SortField::Black: text = &v.meta.black; break;
        case SortField::Event: text = &v.meta.event; break;
        case SortField::Date: s.number = parse_date_sort_key(v.meta.date).date_key; break;
        case SortField::Result: {
            const auto r8 = static_cast<std::uint8_t>(v.meta.result);
            // Shifts results up by one so that 0 stays free for "empty": 0, 1 and 2 become 1, 2
            // and 3, while 3 becomes 0 and is listed last in both directions.
            s.number = r8 == 3 ? 0 : r8 + 1u;
            break;
        }
        case SortField::Plies: {
            const auto it = v.extra.find("tsb.ply_main");
            // A ply count that is absent or not an unsigned integer becomes 0 and so sorts as
            // empty.
            s.number = it != v.extra.end() && it->second.if_uint() ? *it->second.if_uint() : 0;
            break;
        }
        case SortField::Modified: s.number = parse_node_count(v.modified_at).value_or(0); break;
        case SortField::Stars: s.number = v.meta.user_stars; break;
    }
    if (text) {
        s.empty = text->empty();
        // The folded form decides first; the raw text then gives a fixed order to titles or names
        // that fold to the same key.
        s.folded = fold_search_key(*text);
        s.raw = *text;
    } else {
        // A true zero is treated like a missing value, so a record with 0 stars comes after the
        // rated ones even when ascending.
        s.empty = s.number == 0;
    }
    return s;
}

// Descending swaps the comparison of values and nothing else. With stars 0, 3 and 5, ascending
// gives 3, 5, 0 and descending gives 5, 3, 0.
bool precedes(const SortValue& a, const SortValue& b, bool descending) {
    if (a.empty != b.empty) return !a.empty;
    if (!a.empty) {
        const auto ka = std::tie(a.folded, a.raw, a.number), kb = std::tie(b.folded, b.raw, b.number);
        if (ka != kb) return descending ? kb < ka : ka < kb;
    }
    // Ties run by rising ordinal in both directions, which keeps the order of equal rows the same
    // from one page request to the next.
    return a.ordinal < b.ordinal;
}

// Records the error and hands back the caller's empty value. T is deduced from that argument, so
// callers pass a value of their exact return type.
template <class T>
T fail_with(TsbLibrary& lib, const TsbError& e, T empty) {
    record_library_error(lib, e);
    return empty;
}

// Reads all records in batches of 100 but keeps no more than the best offset + limit matches,
// already sorted. For offset 20 and limit 10 it holds up to 30 rows and returns those at 20 to 29,
// so memory grows with how deep the page lies, not with the library.
TsbResult<std::vector<RecordSummary>> page_without_index(TsbLibrary& lib, const CompiledQuery& c, SortField sort,
                                                         bool descending, std::uint64_t offset, std::uint64_t limit) {
    // Saturates instead of wrapping; a wrapped sum would give a small bound and cut off rows that
    // belong to the page.
    const std::uint64_t bound = offset > UINT64_MAX - limit ? UINT64_MAX : offset + limit;
    std::vector<std::pair<SortValue, StoredRecord>> kept;
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = list_records_in_order(lib.container, after, 100);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) break;
        for (auto& r : *page) {
            const auto ord = parse_node_count(r.ordinal);
            if (!ord) return std::unexpected(TsbError::bad_schema("record ordinal"));
            // Moves on before the match test, so that a batch without matches still advances the
            // scan. Otherwise the same batch would be read again without end.
            after = *ord;
            if (!record_matches_query(r, c)) continue;
            SortValue v = sort_value(r, sort, *ord);
            // The insertion point is also the new row's rank among the rows kept so far.
            auto at = std::upper_bound(kept.begin(), kept.end(), v, [&](const SortValue& x, const auto& e) {
                return precedes(x, e.first, descending);
            });
            // Later rows can push this one further down but never up, so a rank at or past the
            // bound already rules it out.
            if (static_cast<std::uint64_t>(at - kept.begin()) >= bound) continue;
            kept.insert(at, {std::move(v), std::move(r)});
            // The insert may have made the list one too long; the last row is then the one that
            // can no longer reach the page.
            if (kept.size() > bound) kept.pop_back();
        }
    }
    std::vector<RecordSummary> out;
    // An offset at or past the number of kept rows skips the loop and gives an empty page.
    for (std::uint64_t i = offset; i < kept.size(); ++i) out.push_back(build_record_summary(kept[i].second));
    return out;
}

// Whether looking up each candidate's own sort key reads fewer pages than the scan, in
// leaves of about 32 keys: the scan passes through its share of the key range and loads
// the headers it meets; the lookups load every candidate's header, then find the keys of
// the page and those before it.
bool candidate_keys_cheaper(const TsbLibrary& lib, const CandidateSet& cands, std::uint64_t offset,
                            std::uint64_t limit) {
    const auto& m = lib.container.manifest;
    const double keys = static_cast<double>(m.live_records) + static_cast<double>(m.trashed_records);
    // Divides below, so the set must not be empty. The caller asks only about sets of more than
    // 64.
    const double n = static_cast<double>(cands.size());
    // Added as doubles, so a huge offset and limit cannot overflow; a page cannot want more rows
    // than there are candidates.
    const double wanted = std::min(n, static_cast<double>(offset) + static_cast<double>(limit));
    const double uncached = 1.0 - static_cast<double>(cached_query_headers(lib, cands)) / n;
    // With 64000 keys, 100 candidates, 10 wanted and no header cached, the scan costs 64000 * 0.1
    // / 32 + 10 = 210 and the lookups 100 + 10 = 110, so lookups win. With 6400 keys the scan
    // costs 30 and wins.
    const double scan = keys * (wanted / n) / 32.0 + wanted * uncached;
    const double lookups = n * uncached + std::min(wanted, keys / 32.0);
    return lookups < scan;
}

// The sort-tree scan's answer for a known candidate set, without the scan: a candidate is
// listed at its current sort key when the tree holds that key (stale and missing entries
// drop out as in the scan), in key order, so the trashed range follows the live one.
TsbResult<std::vector<RecordSummary>> page_by_candidate_keys(TsbLibrary& lib, const CompiledQuery& c,
                                                             const CandidateSet& cands, std::string_view tree,
                                                             SortField sort, bool descending, std::uint64_t offset,
                                                             std::uint64_t limit) {
    // The shared pointers keep each header alive from the sort until its summary is built.
    std::vector<std::pair<Bytes, std::shared_ptr<const StoredRecord>>> rows;
    rows.reserve(cands.size());
    for (const Uuid& id : cands) {
        auto h = load_indexed_header(lib, id);
        if (!h) return std::unexpected(h.error());
        // Candidates may include records that do not match, so the full query is tested on each
        // header.
        if (!*h || (*h)->purged || !record_matches_query(**h, c)) continue;
        auto key = record_sort_key(**h, sort, descending);
        if (!key) continue;
        rows.emplace_back(std::move(*key), std::move(*h));
    }
    // The keys were built for the wanted direction, so plain rising byte order is right for
    // descending lists too.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<RecordSummary> out;
    std::uint64_t skipped = 0;
    for (const auto& [key, h] : rows) {
        auto held = sort_tree_holds(lib, tree, key);
        if (!held) return std::unexpected(held.error());
        // Left out before the offset is counted. A row the tree does not hold must not use up a
        // place, or pages would start at the wrong row.
        if (!*held) continue;
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        out.push_back(build_record_summary(*h));
        // Tested after the push, so a limit of 0 would yield one row; page_with_index returns
        // before calling with that.
        if (out.size() >= limit) break;
    }
    return out;
}

// page_by_candidate_keys with the keys known: the candidates are ranked first and only the
// headers up to the page's end are read. None when a header read gives another key.
TsbResult<std::optional<std::vector<RecordSummary>>> page_by_known_keys(TsbLibrary& lib, const CompiledQuery& c,
                                                                        std::vector<KeyedCandidate>& keyed,
                                                                        std::string_view tree, SortField sort,
                                                                        bool descending, std::uint64_t offset,
                                                                        std::uint64_t limit) {
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    {
        // The rows the page will show unless some are left out: their headers and sort
        // entries asked of the disk together rather than one read waiting after another.
        const std::size_t from = static_cast<std::size_t>(std::min<std::uint64_t>(offset, keyed.size()));
        const std::size_t to = from + static_cast<std::size_t>(std::min<std::uint64_t>(limit, keyed.size() - from));
        std::vector<Uuid> ids;
        std::vector<Bytes> keys;
        for (std::size_t i = from; i < to; ++i) {
            ids.push_back(keyed[i].id);
            keys.push_back(keyed[i].key);
        }
        std::vector<TreePrefetch> wanted;
        wanted.push_back(indexed_headers_prefetch(lib, ids));
        wanted.push_back(sort_keys_prefetch(lib, tree, keys));
        // Its outcome is not used here; the loop below does its own loads and reports its own
        // errors.
        paged_trees_prefetch(lib.container, std::move(wanted));
    }
    std::vector<RecordSummary> out;
    std::uint64_t skipped = 0;
    for (const KeyedCandidate& k : keyed) {
        // Checked before the load, so a full page does not cost one more header read.
        if (out.size() >= limit) break;
        auto h = load_indexed_header(lib, k.id);
        if (!h) return std::unexpected(h.error());
        if (!*h || (*h)->purged || !record_matches_query(**h, c)) continue;
        auto key = record_sort_key(**h, sort, descending);
        // The ranking rests on the caller's keys, so one that disagrees with its header makes the
        // order unreliable. The rows gathered so far are dropped and the caller starts over from
        // the ids.
        if (!key || *key != k.key) return std::nullopt;
        auto held = sort_tree_holds(lib, tree, k.key);
        if (!held) return std::unexpected(held.error());
        if (!*held) continue;
        // Rows before the offset go through all the checks above as well, since only rows that
        // pass them count as skipped.
        if (skipped < offset) {
            ++skipped;
            continue;
        }
        out.push_back(build_record_summary(**h));
    }
    return out;
}

// Chooses among three routes. Up to 64 candidates are loaded and sorted whole. A larger set is
// looked up key by key when that is estimated to be cheaper. Otherwise, or with no candidate set,
// the sort tree is scanned in order until the page is full. When among is given, it takes
// precedence over dense.
TsbResult<std::vector<RecordSummary>> page_with_index(TsbLibrary& lib, const CompiledQuery& c, SortField sort,
                                                      bool descending, std::uint64_t offset, std::uint64_t limit,
                                                      const CandidateSet* among = nullptr, bool dense = false) {
    // Ids known to hold every match narrow at least as well as the index's candidates.
    auto cands = among   ? TsbResult<std::optional<CandidateSet>>(*among)
                 : dense ? TsbResult<std::optional<CandidateSet>>(std::nullopt)
                         : query_candidate_ids(lib, c, sort == SortField::Date);
    if (!cands) return std::unexpected(cands.error());
    std::vector<RecordSummary> out;
    // An empty set means nothing can match, while an absent one means the candidates are not
    // narrowed and the scan has to test each record.
    if (*cands && (*cands)->empty()) return out;
    // This route takes its keys from the headers alone and does not consult the sort tree. A key
    // that cannot be built ends the call with an error here, where the larger routes skip the row.
    if (*cands && (*cands)->size() <= 64) {
        std::vector<std::pair<Bytes, std::shared_ptr<const StoredRecord>>> rows;
        for (const Uuid& id : **cands) {
            auto h = load_indexed_header(lib, id);
            if (!h) return std::unexpected(h.error());
            if (!*h || (*h)->purged || !record_matches_query(**h, c)) continue;
            auto key = record_sort_key(**h, sort, descending);
            if (!key) return std::unexpected(key.error());
            rows.emplace_back(std::move(*key), std::move(*h));
        }
        std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        for (std::uint64_t i = offset; i < rows.size() && out.size() < limit; ++i)
            out.push_back(build_record_summary(*rows[i].second));
        return out;
    }
    // The routes below test the limit after adding a row, so 0 has to be answered before them.
    if (limit == 0) return out;
    const std::string_view tree = descending ? kSortDescTree : kSortAscTree;
    if (*cands && candidate_keys_cheaper(lib, **cands, offset, limit))
        return page_by_candidate_keys(lib, c, **cands, tree, sort, descending, offset, limit);
    std::uint64_t skipped = 0;
    CandidateSet seen;
    // Keys begin with the trashed byte and then the sort field, so each prefix covers one unbroken
    // range. The offset count runs on from the live range into the trashed one.
    for (std::uint8_t trashed : {0, 1}) {
        const Bytes prefix{trashed, static_cast<std::uint8_t>(sort)};
        std::optional<Key> after;
        for (;;) {
            auto page = paged_tree_scan_named(lib.container, tree, prefix, after, 128);
            if (!page) return std::unexpected(page.error());
            if (page->empty()) break;
            // The next scan resumes after this key, whether or not its record gets listed.
            after = page->back().first;
            for (const auto& [k, v] : *page) {
                // The record id is the key's last 16 bytes. The length is checked first so that
                // k.end() - 16 stays inside the key.
                if (k.size() <= 26) return std::unexpected(TsbError::bad_schema("sort key"));
                Uuid id{};
                std::copy(k.end() - 16, k.end(), id.begin());
                // Tested before the header is loaded, which spares a read for each entry outside
                // the set.
                if (*cands && !(*cands)->contains(id)) continue;
                auto h = load_indexed_header(lib, id);
                if (!h) return std::unexpected(h.error());
                if (!*h || (*h)->purged) continue;
                // Rebuilds the key from the current header. If a title went from A to B and the
                // entry for A is still there, the record is passed over at A and listed at B.
                auto now = record_sort_key(**h, sort, descending);
                if (!now || *now != k) continue;  // a stale entry of an old value
                // The id is marked as seen only once the record has matched, because the insert
                // sits behind the other test.
                if (!record_matches_query(**h, c) || !seen.insert(id).second) continue;
                if (skipped < offset) {
                    ++skipped;
                    continue;
                }
                out.push_back(build_record_summary(**h));
                if (out.size() >= limit) return out;
            }
        }
    }
    return out;
}

// Compares with a default Query, so any field that differs from its default makes the query count
// as a filter.
bool is_empty_query(const Query& q) { return q == Query{}; }

}  // namespace

// Builds the row from the record's header view. Values that are missing, or have another type in
// the extra map, leave the summary's default in place.
RecordSummary build_record_summary(const StoredRecord& record) {
    const StoredRecord v = record_header_view(record);
    const auto& m = v.meta;
    RecordSummary s;
    s.game_id = v.game_id;
    s.title = m.title;
    s.red = m.red;
    s.black = m.black;
    s.red_team = m.red_team;
    s.black_team = m.black_team;
    s.event = m.event;
    s.site = m.site;
    s.tags = m.tags;
    s.folders = v.folders;
    // Left unset rather than set to an empty string, so a reader can test for presence alone.
    if (!m.ecco.empty()) s.ecco = m.ecco;
    s.modified_at = signed_decimal(v.modified_at);
    s.date_key = parse_date_sort_key(m.date).date_key;
    if (const auto it = v.extra.find("tsb.ply_main"); it != v.extra.end() && it->second.if_uint())
        s.ply_main = static_cast<std::uint32_t>(*it->second.if_uint());
    const auto n = parse_node_count(v.node_count);
    // A count beyond 32 bits is shown as 0 rather than wrapped: 4294967297 would otherwise appear
    // as 1.
    s.node_count = n && *n <= UINT32_MAX ? static_cast<std::uint32_t>(*n) : 0;
    s.trashed = v.trashed;
    if (const auto it = v.extra.find("tsb.suspect"); it != v.extra.end() && it->second.if_bool())
        s.suspect = *it->second.if_bool();
    s.result = static_cast<std::uint8_t>(m.result);
    s.source_format = static_cast<std::uint8_t>(m.source_format);
    s.record_type = static_cast<std::uint8_t>(m.record_type);
    s.user_stars = m.user_stars;
    return s;
}

// An unknown id, a purged record and a failed read all give none; only the failed read is recorded
// on the library.
std::optional<RecordSummary> library_record_summary(TsbLibrary& lib, std::string_view game_id) {
    auto r = resolve_stored_record(lib, game_id);
    if (!r) return fail_with(lib, r.error(), std::optional<RecordSummary>());
    if (!*r || (*r)->purged) return std::nullopt;
    return build_record_summary(**r);
}

// A failure while asking about the index ends the call; the slower route is taken only when the
// answer is a plain no.
std::vector<RecordSummary> query_records_page(TsbLibrary& lib, const Query& query, SortField sort, bool descending,
                                              std::uint64_t offset, std::uint64_t limit) {
    auto c = compile_query(lib, query);
    if (!c) return fail_with(lib, c.error(), std::vector<RecordSummary>());
    auto indexed = has_query_index(lib);
    if (!indexed) return fail_with(lib, indexed.error(), std::vector<RecordSummary>());
    auto page = *indexed ? page_with_index(lib, *c, sort, descending, offset, limit)
                         : page_without_index(lib, *c, sort, descending, offset, limit);
    if (!page) return fail_with(lib, page.error(), std::vector<RecordSummary>());
    return std::move(*page);
}

// The set must hold every match, since with an index a record outside it is not listed. Without an
// index the set is not used and the query alone decides.
std::vector<RecordSummary> query_records_page_among(TsbLibrary& lib, const Query& query, const CandidateSet& among,
                                                    SortField sort, bool descending, std::uint64_t offset,
                                                    std::uint64_t limit) {
    auto c = compile_query(lib, query);
    if (!c) return fail_with(lib, c.error(), std::vector<RecordSummary>());
    auto indexed = has_query_index(lib);
    if (!indexed) return fail_with(lib, indexed.error(), std::vector<RecordSummary>());
    auto page = *indexed ? page_with_index(lib, *c, sort, descending, offset, limit, &among)
                         : page_without_index(lib, *c, sort, descending, offset, limit);
    if (!page) return fail_with(lib, page.error(), std::vector<RecordSummary>());
    return std::move(*page);
}

// Takes the candidates by value because page_by_known_keys sorts them in place. That function does
// not drop repeats, so each id should appear once.
std::vector<RecordSummary> query_records_page_keyed(TsbLibrary& lib, const Query& query,
                                                    std::vector<KeyedCandidate> keyed, SortField sort,
                                                    bool descending, std::uint64_t offset, std::uint64_t limit) {
    CandidateSet among;
    for (const KeyedCandidate& k : keyed) among.insert(k.id);
    // Few candidates are read whole anyway.
    if (among.size() <= 64 || limit == 0)
        return query_records_page_among(lib, query, among, sort, descending, offset, limit);
    auto c = compile_query(lib, query);
    if (!c) return fail_with(lib, c.error(), std::vector<RecordSummary>());
    auto indexed = has_query_index(lib);
    if (!indexed) return fail_with(lib, indexed.error(), std::vector<RecordSummary>());
    // The known-key route checks rows against the sort tree, so without an index the call goes
    // through the in-memory route instead.
    if (!*indexed) return query_records_page_among(lib, query, among, sort, descending, offset, limit);
    auto page = page_by_known_keys(lib, *c, keyed, descending ? kSortDescTree : kSortAscTree, sort, descending,
                                   offset, limit);
    if (!page) return fail_with(lib, page.error(), std::vector<RecordSummary>());
    // Some key no longer fitted its header, so the page is built again from the ids, with keys
    // read afresh.
    if (!*page) return query_records_page_among(lib, query, among, sort, descending, offset, limit);
    return std::move(**page);
}

// Asks page_with_index to gather no candidates and go straight to the sort tree scan. That suits a
// query matching a large share of the records, where a page fills after few entries.
std::vector<RecordSummary> query_records_page_dense(TsbLibrary& lib, const Query& query, SortField sort,
                                                    bool descending, std::uint64_t offset, std::uint64_t limit) {
    auto c = compile_query(lib, query);
    if (!c) return fail_with(lib, c.error(), std::vector<RecordSummary>());
    auto indexed = has_query_index(lib);
    if (!indexed) return fail_with(lib, indexed.error(), std::vector<RecordSummary>());
    auto page = *indexed ? page_with_index(lib, *c, sort, descending, offset, limit, nullptr, true)
                         : page_without_index(lib, *c, sort, descending, offset, limit);
    if (!page) return fail_with(lib, page.error(), std::vector<RecordSummary>());
    return std::move(*page);
}

std::uint64_t count_library_records(TsbLibrary& lib, const Query& query) {
    // Answered from the manifest's running count, with no record read.
    if (is_empty_query(query)) return lib.container.manifest.live_records;
    auto c = compile_query(lib, query);
    if (!c) return fail_with(lib, c.error(), std::uint64_t{0});
    auto indexed = has_query_index(lib);
    // Unlike in the page queries, a failed index check is not an error here; the count falls
    // through to reading the records.
    if (indexed && *indexed) {
        auto ids = indexed_matching_ids(lib, *c);
        if (!ids) return fail_with(lib, ids.error(), std::uint64_t{0});
        return ids->size();
    }
    std::uint64_t n = 0;
    std::optional<std::uint64_t> after;
    for (;;) {
        auto page = list_records_in_order(lib.container, after, 100);
        if (!page) return fail_with(lib, page.error(), std::uint64_t{0});
        // The scan's normal end. A failure part way gives 0, not the count reached so far.
        if (page->empty()) return n;
        for (const auto& r : *page) {
            const auto ord = parse_node_count(r.ordinal);
            if (!ord) return fail_with(lib, TsbError::bad_schema("record ordinal"), std::uint64_t{0});
            after = *ord;
            if (record_matches_query(r, *c)) ++n;
        }
    }
}

// Settles the route once for the cursor's life. The cursor stores a plain pointer, so the library
// must outlive it and not be moved meanwhile.
RecordCursor open_record_cursor(TsbLibrary& lib) {
    RecordCursor c;
    c.lib = &lib;
    auto indexed = has_query_index(lib);
    c.by_headers = indexed && *indexed;
    return c;
}

// Hands out one record per call from a buffer of up to 100, refilled when empty. The order is that
// of the header tree's keys with an index, and by ordinal without one.
std::optional<StoredRecord> next_listed_record(RecordCursor& cur) {
    TsbLibrary& lib = *cur.lib;
    // Ends the cursor for good: with done set and the buffer cleared, later calls return none
    // instead of repeating the failed read.
    auto stop = [&](const TsbError& e) {
        record_library_error(lib, e);
        cur.done = true;
        cur.buffer.clear();
        return std::optional<StoredRecord>();
    };
    for (;;) {
        if (!cur.buffer.empty()) {
            StoredRecord r = std::move(cur.buffer.back());
            cur.buffer.pop_back();
            if (!cur.by_headers) {
                const auto ord = parse_node_count(r.ordinal);
                if (!ord) return stop(TsbError::bad_schema("record ordinal"));
                // Advanced as each record is handed out. A refill waits for an empty buffer, so by
                // then this is the ordinal of the batch's last record.
                cur.last_ordinal = *ord;
            }
            return r;
        }
        if (cur.done) return std::nullopt;
        if (cur.by_headers) {
            auto page = paged_tree_scan_named(lib.container, kQueryHeadersTree, {}, cur.last_key, 100);
            if (!page) return stop(page.error());
            if (page->empty()) {
                cur.done = true;
                continue;
            }
            // Taken from the raw page before decoding, so a page whose values are all empty still
            // moves the scan on and the loop reads the next one.
            cur.last_key = page->back().first;
            // Filled back to front, so that pop_back returns the records in tree order without
            // shifting the rest.
            for (auto it = page->rbegin(); it != page->rend(); ++it) {
                if (it->second.empty()) continue;
                auto h = decode_stored_record(it->second);
                if (!h) return stop(h.error());
                cur.buffer.push_back(std::move(*h));
            }
        } else {
            auto page = list_records_in_order(lib.container, cur.last_ordinal, 100);
            if (!page) return stop(page.error());
            if (page->empty()) {
                cur.done = true;
                continue;
            }
            for (auto it = page->rbegin(); it != page->rend(); ++it) cur.buffer.push_back(std::move(*it));
        }
    }
}

}  // namespace velqa::tsb
