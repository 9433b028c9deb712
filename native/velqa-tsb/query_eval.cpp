/*
 * Decides which records a filter selects, with or without the query index. compile_query folds the
 * texts once and settles the folder scope, following smart folders into nested compiled queries.
 * With an index, query_candidate_ids narrows to a set that may hold too many records but must not
 * lack a match, and each candidate is then tested; without one, records are walked in order and
 * tested by record_matches_query. Both ways give ids in ordinal order. Decoded headers and sort
 * key answers are cached on the library and count only for the tree root they were read from.
 */
#include "velqa-tsb/query_eval.hpp"

#include "velqa-tsb/date_key.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_facts.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <map>

namespace velqa::tsb {
namespace {

// Runs expr once, then returns its error from the enclosing function or declares var with the
// value. It expands to several statements, so it cannot be the body of an if without braces.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

TsbError eval_bad(const char* m) { return TsbError::bad_schema(m); }

using Scope = CompiledQuery::Scope;

// Needles are folded once when the query is compiled, because contains folds only the text it
// searches.
void fold_opt(std::optional<std::string>& s) {
    if (s) s = fold_name_key(*s);
}

bool contains(std::string_view hay, const std::string& needle) {
    return needle.empty() || fold_name_key(hay).find(needle) != std::string::npos;
}

// The field red is looked up as i18n.src.red. The pointer goes into v's own map and lives no
// longer than v; null means there is no such entry.
const std::string* source_text(const StoredRecord& v, std::string_view field) {
    const auto it = v.meta.source_metadata.find("i18n.src." + std::string(field));
    return it == v.meta.source_metadata.end() ? nullptr : &it->second;
}

bool in_source(const StoredRecord& v, std::string_view field, const std::string& needle) {
    const std::string* s = source_text(v, field);
    return s && contains(*s, needle);
}

bool in_any_source(const StoredRecord& v, const std::string& needle) {
    for (const auto& [k, text] : v.meta.source_metadata)
        if (k.starts_with("i18n.src.") && contains(text, needle)) return true;
    return false;
}

// Live, Unfiled and Folders refuse a record in the trash. Smart leaves that to the nested query,
// which is tested in full, filters and scope.
bool in_scope(const StoredRecord& r, const CompiledQuery& c) {
    switch (c.scope) {
        case Scope::Nothing: return false;
        case Scope::Live: return !r.trashed;
        case Scope::Trash: return r.trashed;
        case Scope::Unfiled: return !r.trashed && r.folders.empty();
        case Scope::Folders:
            return !r.trashed && std::any_of(r.folders.begin(), r.folders.end(),
                                             [&](std::uint32_t f) { return c.folders.contains(f); });
        case Scope::Smart: return c.nested && record_matches_query(r, *c.nested);
    }
    return false;
}

template <class T>
bool listed(const std::optional<std::vector<T>>& list, T v) {
    return !list || std::find(list->begin(), list->end(), v) != list->end();
}

Uuid uuid_of_bytes(ByteView b) {
    Uuid u{};
    std::copy(b.begin(), b.end(), u.begin());
    return u;
}

// Whole prefix range of a named tree, page by page.
template <class F>
TsbStatus walk_prefix(TsbContainer& c, std::string_view tree, ByteView prefix, F&& each) {
    // Each page of up to 1000 entries resumes after the last key of the one before. When each
    // returns false the walk ends as a success, so a caller that needs to know why it stopped
    // keeps its own flag, as search_name_postings does with over.
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(c, tree, prefix, after, 1000);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) return {};
        for (const auto& [k, v] : *page) {
            auto s = each(k, v);
            if (!s) return std::unexpected(s.error());
            if (!*s) return {};
        }
        after = page->back().first;
    }
}

// Adds an id; false when a bounded set has grown past its cap.
bool add_bounded(CandidateSet& s, const Uuid& id, bool bounded) {
    // The id goes in before the test, so a set that is given up holds one more than the cap; an id
    // already present does not make it grow.
    s.insert(id);
    return !(bounded && s.size() > kBoundedCandidates);
}

bool all_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char ch) { return static_cast<unsigned char>(ch) < 0x80; });
}

}  // namespace

TsbResult<std::set<std::uint32_t>> folder_subtree_ids(TsbLibrary& lib, std::uint32_t id) {
    std::set<std::uint32_t> out{id};
    if (lib.folders) {
        // With the folders in memory, the parent links are turned round into a map from parent to
        // children and walked with a stack. insert tells whether an id is new, so a loop among the
        // parents ends instead of running for ever.
        std::multimap<std::uint32_t, std::uint32_t> children;
        for (const auto& [fid, f] : lib.folders->folders) children.emplace(f.parent, fid);
        std::vector<std::uint32_t> stack{id};
        while (!stack.empty()) {
            const std::uint32_t at = stack.back();
            stack.pop_back();
            auto [lo, hi] = children.equal_range(at);
            for (auto it = lo; it != hi; ++it)
                if (out.insert(it->second).second) stack.push_back(it->second);
        }
        return out;
    }
    // Otherwise the children are read from the library folder by folder. queue grows while it is
    // walked, which is why it is indexed and not iterated.
    std::vector<std::uint32_t> queue{id};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        TRY_ASSIGN(kids, list_child_folders(lib, queue[head]));
        for (const auto& k : kids)
            if (out.insert(k.id).second) queue.push_back(k.id);
        // out counts the start id too, so exactly kMaxLibraryFolders folders below it still pass.
        if (out.size() > kMaxLibraryFolders + 1) return std::unexpected(TsbError::limit("folder count"));
    }
    return out;
}

// Works on a copy, so the caller's query keeps its own spelling. depth is 0 for the query asked
// and one more for each smart folder entered.
TsbResult<CompiledQuery> compile_query(TsbLibrary& lib, const Query& query, int depth) {
    CompiledQuery c;
    c.query = query;
    Query& q = c.query;
    for (auto* s : {&q.text, &q.player, &q.red, &q.black, &q.event, &q.team}) fold_opt(*s);
    for (auto& t : q.tags_all) t = normalize_text_nfc(t);
    // Only a to z change, so c3 becomes C3; record_matches_query compares the record's ecco as it
    // stands.
    if (q.ecco_prefix)
        for (auto& ch : *q.ecco_prefix)
            if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    // A smart folder's query may name another smart folder or itself. Past this depth the scope
    // selects nothing, which ends the recursion without an error.
    if (depth > kMaxSmartDepth) {
        c.scope = Scope::Nothing;
        return c;
    }
    const FolderScope scope = q.folder.value_or(FolderScope::all());
    switch (scope.kind) {
        case FolderScope::Kind::All: c.scope = Scope::Live; break;
        case FolderScope::Kind::Trash: c.scope = Scope::Trash; break;
        case FolderScope::Kind::Unfiled: c.scope = Scope::Unfiled; break;
        case FolderScope::Kind::Folder: {
            std::optional<Folder> f;
            if (lib.folders) {
                const auto it = lib.folders->folders.find(scope.id);
                if (it != lib.folders->folders.end()) f = it->second;
            } else {
                TRY_ASSIGN(read, read_library_folder(lib, scope.id));
                f = std::move(read);
            }
            // For a smart folder the stored query takes the place of a folder list, and the
            // recursive flag plays no part. A folder that was not found falls through to the plain
            // cases and is kept by its id.
            if (f && f->smart) {
                auto nested = parse_query_json(f->query);
                // A stored query that does not parse selects nothing; it does not fail the outer
                // query.
                if (!nested) {
                    c.scope = Scope::Nothing;
                    break;
                }
                TRY_ASSIGN(inner, compile_query(lib, *nested, depth + 1));
                c.scope = Scope::Smart;
                c.nested = std::make_shared<CompiledQuery>(std::move(inner));
            } else if (scope.recursive) {
                TRY_ASSIGN(ids, folder_subtree_ids(lib, scope.id));
                c.scope = Scope::Folders;
                c.folders = std::move(ids);
            } else {
                c.scope = Scope::Folders;
                c.folders = {scope.id};
            }
        }
    }
    return c;
}

namespace {

// A query that asks for nothing but its scope (the scope then decides alone).
bool scope_only(const Query& q) {
    // A filter added to Query has to be listed here as well, or a query using only that filter
    // would be answered by its scope alone.
    return !q.text && !q.player && !q.red && !q.black && !q.event && !q.team && !q.result && !q.date_from &&
           !q.date_to && !q.ecco_prefix && !q.record_type && q.tags_all.empty() && !q.min_stars &&
           !q.source_format && !q.suspect_dup_only;
}

// in_scope for the few facts of a header, for the scopes those facts decide.
std::optional<bool> facts_in_scope(const HeaderFacts& f, const CompiledQuery& c) {
    // Must agree with in_scope, plus the purged test that record_matches_query makes before it.
    // Smart gives no answer because the nested query may have filters of its own.
    if (f.purged) return false;
    switch (c.scope) {
        case Scope::Nothing: return false;
        case Scope::Live: return !f.trashed;
        case Scope::Trash: return f.trashed;
        case Scope::Unfiled: return !f.trashed && f.folders.empty();
        case Scope::Folders:
            return !f.trashed && std::any_of(f.folders.begin(), f.folders.end(),
                                             [&](std::uint32_t id) { return c.folders.contains(id); });
        case Scope::Smart: return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

bool record_matches_query(const StoredRecord& record, const CompiledQuery& c) {
    // Purged and scope are read from the record directly, and the header view is built only when a
    // filter needs it. From here on every filter set must pass, so the first miss ends the test.
    if (record.purged || !in_scope(record, c)) return false;
    if (scope_only(c.query)) return true;
    const StoredRecord v = record_header_view(record);
    const auto& m = v.meta;
    const Query& q = c.query;
    if (q.text) {
        const std::string& n = *q.text;
        bool hit = contains(m.title, n) || contains(m.red, n) || contains(m.black, n) || contains(m.red_team, n) ||
                   contains(m.black_team, n) || contains(m.event, n) || contains(m.site, n) || in_any_source(v, n);
        for (const auto& t : m.tags) hit = hit || contains(t, n);
        if (!hit) return false;
    }
    // player looks through every i18n.src. text, while red and black look only at the one for
    // their own side.
    if (q.player && !(contains(m.red, *q.player) || contains(m.black, *q.player) || in_any_source(v, *q.player)))
        return false;
    if (q.red && !(contains(m.red, *q.red) || in_source(v, "red", *q.red))) return false;
    if (q.black && !(contains(m.black, *q.black) || in_source(v, "black", *q.black))) return false;
    if (q.event && !(contains(m.event, *q.event) || in_source(v, "event", *q.event))) return false;
    if (q.team && !(contains(m.red_team, *q.team) || contains(m.black_team, *q.team))) return false;
    if (!listed(q.result, m.result)) return false;
    if (q.date_from || q.date_to) {
        const std::uint32_t t = parse_date_sort_key(m.date).date_key;
        if (t == 0) return false;
        // A key with a day is compared whole. Without one only the years count: 19850300 passes a
        // date_from of 19850701, since 1985 is not below 1985, while 19840000 fails.
        if (t % 100 != 0) {
            if (q.date_from && t < *q.date_from) return false;
            if (q.date_to && t > *q.date_to) return false;
        } else {
            if (q.date_from && t / 10000 < *q.date_from / 10000) return false;
            if (q.date_to && t / 10000 > *q.date_to / 10000) return false;
        }
    }
    if (q.ecco_prefix && !m.ecco.starts_with(*q.ecco_prefix)) return false;
    if (!listed(q.record_type, static_cast<std::uint8_t>(m.record_type))) return false;
    // Every wanted tag must equal a whole tag of the record. Both sides go through
    // normalize_text_nfc, the wanted one already in compile_query.
    for (const auto& tag : q.tags_all)
        if (std::none_of(m.tags.begin(), m.tags.end(),
                         [&](const std::string& t) { return normalize_text_nfc(t) == tag; }))
            return false;
    if (q.min_stars && m.user_stars < *q.min_stars) return false;
    if (!listed(q.source_format, m.source_format)) return false;
    if (q.suspect_dup_only) {
        const auto it = v.extra.find("tsb.suspect");
        if (it == v.extra.end() || it->second != velqa::base::Json(true)) return false;
    }
    return true;
}

namespace {

// Made on first use, so functions that only look, such as holds_decoded_header, must expect a null
// cache.
QueryHeaderCache& query_cache(TsbLibrary& lib) {
    if (!lib.query_header_cache) lib.query_header_cache = std::make_shared<QueryHeaderCache>();
    return *lib.query_header_cache;
}

const PageRef* root_of(const TsbLibrary& lib, std::string_view tree) {
    const auto it = lib.container.roots.find(std::string(tree));
    return it == lib.container.roots.end() ? nullptr : &it->second;
}

}  // namespace

// An empty pointer means there is no header, be it that the tree or the key is missing or the
// value is empty; it is not an error.
TsbResult<std::shared_ptr<const StoredRecord>> load_indexed_header(TsbLibrary& lib, const Uuid& id, bool keep) {
    using Out = std::shared_ptr<const StoredRecord>;
    const PageRef* root = root_of(lib, kQueryHeadersTree);
    if (!root) return Out();
    QueryHeaderCache* cache = nullptr;
    // Only a stored root can serve as the cache's stamp. When it differs from the one the cache
    // was filled under, entries may be out of date and all are dropped. A root that is not stored
    // goes past the cache.
    if (root->is_stored()) {
        cache = &query_cache(lib);
        if (cache->root != root->stored) {
            cache->headers.clear();
            cache->bytes = 0;
            cache->root = root->stored;
        }
        if (const auto hit = cache->headers.find(id); hit != cache->headers.end()) return hit->second;
    }
    TRY_ASSIGN(v, paged_tree_get(lib.container, *root, id));
    Out out;
    if (v && !v->empty()) {
        TRY_ASSIGN(h, decode_stored_record(*v));
        out = std::make_shared<const StoredRecord>(std::move(h));
    }
    if (cache && keep) {
        // The cost is an estimate from the stored size. Going over the limit empties the whole
        // cache instead of evicting single entries; shared pointers already handed out stay valid.
        // A missing header is kept too, as null, so asking again costs no tree read.
        const std::uint64_t cost = (v ? v->size() : 0) * QueryHeaderCache::kDecodedPerStoredByte +
                                   QueryHeaderCache::kEntryOverhead;
        if (cache->bytes + cost > QueryHeaderCache::kMaxBytes) {
            cache->headers.clear();
            cache->bytes = 0;
        }
        cache->headers.emplace(id, out);
        cache->bytes += cost;
    }
    return out;
}

TsbResult<std::optional<StoredRecord>> load_query_header(TsbLibrary& lib, const Uuid& id, bool use_index) {
    if (!use_index) return resolve_stored_record(lib, uuid_to_text(id));
    TRY_ASSIGN(h, load_indexed_header(lib, id));
    if (!h) return std::optional<StoredRecord>();
    return std::optional<StoredRecord>(*h);
}

namespace {

bool holds_decoded_header(const TsbLibrary& lib, const Uuid& id) {
    const PageRef* root = root_of(lib, kQueryHeadersTree);
    // Only looks: it neither creates the cache nor clears a stale one. It is also true for an id
    // remembered as having no header.
    const QueryHeaderCache* cache = lib.query_header_cache.get();
    return cache && root && root->is_stored() && cache->root == root->stored && cache->headers.contains(id);
}

}  // namespace

std::size_t cached_query_headers(const TsbLibrary& lib, const CandidateSet& ids) {
    const PageRef* root = root_of(lib, kQueryHeadersTree);
    const QueryHeaderCache* cache = lib.query_header_cache.get();
    if (!cache || !root || !root->is_stored() || cache->root != root->stored) return 0;
    std::size_t n = 0;
    for (const Uuid& id : ids) n += cache->headers.contains(id) ? 1 : 0;
    return n;
}

TsbResult<bool> sort_tree_holds(TsbLibrary& lib, std::string_view tree, const Bytes& key) {
    const PageRef* root = root_of(lib, tree);
    if (!root) return false;
    QueryHeaderCache::HeldKeys* memo = nullptr;
    std::string text(key.begin(), key.end());
    // The ascending and descending trees each have a memo with its own root and byte count; any
    // other tree is read each time.
    if (root->is_stored() && (tree == kSortAscTree || tree == kSortDescTree)) {
        QueryHeaderCache& cache = query_cache(lib);
        memo = tree == kSortAscTree ? &cache.sort_asc : &cache.sort_desc;
        if (memo->root != root->stored) {
            memo->held.clear();
            memo->bytes = 0;
            memo->root = root->stored;
        }
        if (const auto hit = memo->held.find(text); hit != memo->held.end()) return hit->second;
    }
    TRY_ASSIGN(v, paged_tree_get(lib.container, *root, key));
    const bool held = v.has_value();
    if (memo) {
        // Must be worked out before text is moved into the map below, since the move may leave it
        // empty.
        const std::uint64_t cost = text.size() + QueryHeaderCache::kEntryOverhead;
        if (memo->bytes + cost > QueryHeaderCache::kMaxBytes) {
            memo->held.clear();
            memo->bytes = 0;
        }
        memo->held.emplace(std::move(text), held);
        memo->bytes += cost;
    }
    return held;
}

TreePrefetch indexed_headers_prefetch(TsbLibrary& lib, std::span<const Uuid> ids) {
    const PageRef* root = root_of(lib, kQueryHeadersTree);
    if (!root) return {};
    // Lists just the keys a later read would have to fetch from the tree; ids already held are
    // left out.
    TreePrefetch out{*root, {}};
    for (const Uuid& id : ids)
        if (!holds_decoded_header(lib, id)) out.keys.emplace_back(id.begin(), id.end());
    return out;
}

TreePrefetch sort_keys_prefetch(TsbLibrary& lib, std::string_view tree, std::span<const Bytes> keys) {
    const PageRef* root = root_of(lib, tree);
    if (!root) return {};
    const QueryHeaderCache* cache = lib.query_header_cache.get();
    const QueryHeaderCache::HeldKeys* memo = !cache || !root->is_stored() ? nullptr
                                             : tree == kSortAscTree       ? &cache->sort_asc
                                             : tree == kSortDescTree      ? &cache->sort_desc
                                                                          : nullptr;
    TreePrefetch out{*root, {}};
    for (const Bytes& k : keys)
        if (!memo || memo->root != root->stored || !memo->held.contains(std::string(k.begin(), k.end())))
            out.keys.push_back(k);
    return out;
}

TsbResult<std::vector<Uuid>> indexed_matching_ids(TsbLibrary& lib, const CompiledQuery& compiled) {
    // Candidates are not yet matches, so each is tested again below. An empty optional means the
    // index could not narrow, and then every header is walked.
    TRY_ASSIGN(candidates, query_candidate_ids(lib, compiled, false));
    std::vector<std::pair<std::uint64_t, Uuid>> kept;
    auto keep = [&](const StoredRecord& h, const Uuid& id) -> TsbStatus {
        if (!record_matches_query(h, compiled)) return {};
        const auto ord = parse_node_count(h.ordinal);
        if (!ord) return std::unexpected(eval_bad("ordinal"));
        kept.emplace_back(*ord, id);
        return {};
    };
    if (candidates) {
        std::vector<Uuid> ids(candidates->begin(), candidates->end());
        // Sorting makes the outcome independent of the set's own order: the stable sort at the end
        // leaves equal ordinals in id order.
        std::sort(ids.begin(), ids.end());
        TRY_ASSIGN(use, has_query_index(lib));
        // A scope alone is judged on the header's few facts, read without decoding the whole
        // header, unless the header is already held decoded.
        const bool by_facts = use && scope_only(compiled.query) && compiled.scope != Scope::Smart;
        for (const Uuid& id : ids) {
            if (by_facts && !holds_decoded_header(lib, id)) {
                TRY_ASSIGN(f, load_header_facts(lib, id));
                // The optional from facts_in_scope may be read untested because by_facts rules out
                // Smart, the scope that gives no answer.
                if (!f || !*facts_in_scope(*f, compiled)) continue;
                const auto ord = parse_node_count(f->ordinal);
                if (!ord) return std::unexpected(eval_bad("ordinal"));
                kept.emplace_back(*ord, id);
                continue;
            }
            if (use) {
                TRY_ASSIGN(h, load_indexed_header(lib, id));
                if (!h) continue;
                if (auto s = keep(*h, id); !s) return std::unexpected(s.error());
                continue;
            }
            TRY_ASSIGN(h, load_query_header(lib, id, false));
            if (!h) continue;
            if (auto s = keep(*h, id); !s) return std::unexpected(s.error());
        }
    } else {
        auto s = walk_prefix(lib.container, kQueryHeadersTree, {}, [&](const Key&, const Bytes& v) -> TsbResult<bool> {
            if (v.empty()) return true;
            auto h = decode_stored_record(v);
            if (!h) return std::unexpected(h.error());
            if (!record_matches_query(*h, compiled)) return true;
            const auto ord = parse_node_count(h->ordinal);
            if (!ord) return std::unexpected(eval_bad("ordinal"));
            const auto id = uuid_from_text(h->game_id);
            if (!id) return std::unexpected(eval_bad("UUID"));
            kept.emplace_back(*ord, *id);
            return true;
        });
        if (!s) return std::unexpected(s.error());
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Uuid> out;
    out.reserve(kept.size());
    for (const auto& [o, id] : kept) out.push_back(id);
    return out;
}

TsbResult<std::vector<Uuid>> query_record_ids_strict(TsbLibrary& lib, const Query& query) {
    TRY_ASSIGN(compiled, compile_query(lib, query, 0));
    auto indexed = has_query_index(lib);
    if (indexed && *indexed) return indexed_matching_ids(lib, compiled);
    std::vector<Uuid> out;
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(lib.container, after, 100));
        if (page.empty()) return out;
        for (const auto& r : page) {
            const auto ord = parse_node_count(r.ordinal);
            if (!ord) return std::unexpected(eval_bad("record ordinal"));
            // Set before the match test, so a page without a match still moves the walk on; the
            // next page starts after this ordinal.
            after = *ord;
            if (!record_matches_query(r, compiled)) continue;
            const auto id = uuid_from_text(r.game_id);
            if (!id) return std::unexpected(eval_bad("UUID"));
            out.push_back(*id);
        }
    }
}

std::vector<Uuid> query_record_ids(TsbLibrary& lib, const Query& query) {
    auto ids = query_record_ids_strict(lib, query);
    // The error goes to the library and the result is empty, so the return value alone does not
    // tell a failure from no matches.
    if (!ids) {
        record_library_error(lib, ids.error());
        return {};
    }
    return std::move(*ids);
}

// No state yet means no limit so far, not an empty set. The first set is taken whole and later
// ones only remove: a, b, c met by b, d leaves b.
void intersect_candidates(std::optional<CandidateSet>& state, CandidateSet next) {
    if (!state) {
        state = std::move(next);
        return;
    }
    std::erase_if(*state, [&](const Uuid& id) { return !next.contains(id); });
}

// Collects the ids of records with a name of one of the kinds that contains needle, joined over
// the kinds. An empty optional comes back only when bounded is set and the ids outgrew the cap;
// the caller must then not narrow, whereas an empty set means nothing matched.
TsbResult<std::optional<CandidateSet>> search_name_postings(TsbLibrary& lib, std::span<const std::uint8_t> kinds,
                                                            std::string_view needle, bool bounded) {
    using Out = std::optional<CandidateSet>;
    const std::string f = fold_name_key(needle);
    CandidateSet s;
    bool over = false;
    TsbContainer& c = lib.container;
    for (const std::uint8_t k : kinds) {
        // An ASCII needle is matched against the titles inside the ascending sort keys; any other
        // title needle goes through the names tree below.
        if (k == static_cast<std::uint8_t>(NameKind::Title) && all_ascii(f)) {
            for (std::uint8_t t : {0, 1}) {
                const Bytes prefix{t, 0};
                auto walked = walk_prefix(c, kSortAscTree, prefix,
                                          [&](const Key& key, const Bytes&) -> TsbResult<bool> {
                                              // The shortest key taken is 29 bytes: 3 in front, an
                                              // empty title, 2 zeros to end it and 24 behind, of
                                              // which the last 16 are the record id.
                                              if (key.size() <= 28) return std::unexpected(eval_bad("title sort key"));
                                              std::size_t end = 0;
                                              // A zero inside a title is stored as 00 FF, so 00 00
                                              // marks the end, provided at least 24 bytes follow.
                                              // A 00 FF pair is stepped over whole.
                                              for (std::size_t i = 3; i + 1 < key.size(); ++i)
                                                  if (key[i] == 0 && key[i + 1] == 0 && key.size() - (i + 2) >= 24) {
                                                      end = i;
                                                      break;
                                                  } else if (key[i] == 0 && key[i + 1] == 0xFF) {
                                                      ++i;
                                                  }
                                              if (end == 0) return std::unexpected(eval_bad("title terminator"));
                                              std::string title;
                                              for (std::size_t i = 3; i < end; ++i) {
                                                  // Undoes the escape: 41 00 FF 42 gives 41 00 42. A
                                                  // zero without its FF is refused.
                                                  if (key[i] == 0) {
                                                      if (i + 1 >= end || key[i + 1] != 0xFF)
                                                          return std::unexpected(eval_bad("title escape"));
                                                      title.push_back('\0');
                                                      ++i;
                                                  } else {
                                                      title.push_back(static_cast<char>(key[i]));
                                                  }
                                              }
                                              if (!velqa::base::is_valid_utf8(title))
                                                  return std::unexpected(eval_bad("title UTF8"));
                                              if (title.find(f) != std::string::npos) {
                                                  if (!add_bounded(s, uuid_of_bytes(ByteView(key).last(16)), bounded)) {
                                                      over = true;
                                                      return false;
                                                  }
                                              }
                                              return true;
                                          });
                if (!walked) return std::unexpected(walked.error());
                if (over) return Out();
            }
            continue;
        }
        std::vector<Bytes> ids;
        auto walked = walk_prefix(c, kNamesTree, Bytes{k}, [&](const Key& key, const Bytes& v) -> TsbResult<bool> {
            if (v.empty()) return true;
            // A key is the kind, the name, one more byte and a 16-byte id, so 18 bytes go besides
            // the name: a 25-byte key holds a name of 7.
            if (key.size() < 18) return std::unexpected(eval_bad("name key"));
            const std::string_view name(reinterpret_cast<const char*>(key.data()) + 1, key.size() - 18);
            if (!velqa::base::is_valid_utf8(name)) return std::unexpected(eval_bad("name UTF8"));
            if (name.find(f) != std::string_view::npos) {
                // Kind and name id together are the 17-byte prefix under which kNameGamesTree
                // keeps the postings of that name.
                Bytes id{k};
                id.insert(id.end(), key.end() - 16, key.end());
                ids.push_back(std::move(id));
            }
            return true;
        });
        if (!walked) return std::unexpected(walked.error());
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        auto take = [&](const Key& key) -> TsbResult<bool> {
            if (key.size() != 33) return std::unexpected(eval_bad("name posting key"));
            if (!add_bounded(s, uuid_of_bytes(ByteView(key).last(16)), bounded)) {
                over = true;
                return false;
            }
            return true;
        };
        // Few names get one range scan each. With more than 16, a single walk over the kind's
        // postings picks out the wanted prefixes, so the number of scans does not grow with the
        // names.
        if (ids.size() <= 16) {
            for (const Bytes& id : ids) {
                std::optional<Key> after;
                for (;;) {
                    TRY_ASSIGN(page, paged_tree_scan_named(c, kNameGamesTree, id, after, 512));
                    for (const auto& [key, v] : page) {
                        TRY_ASSIGN(go_on, take(key));
                        if (!go_on) return Out();
                    }
                    if (page.size() < 512) break;
                    after = page.back().first;
                }
            }
        } else {
            std::set<Bytes> wanted(ids.begin(), ids.end());
            std::vector<Key> hits;
            auto all = walk_prefix(c, kNameGamesTree, Bytes{k}, [&](const Key& key, const Bytes&) -> TsbResult<bool> {
                if (key.size() != 33) return std::unexpected(eval_bad("name posting key"));
                if (wanted.contains(Bytes(key.begin(), key.begin() + 17))) hits.push_back(key);
                return true;
            });
            if (!all) return std::unexpected(all.error());
            for (const Key& key : hits) {
                TRY_ASSIGN(go_on, take(key));
                if (!go_on) return Out();
            }
        }
    }
    return Out(std::move(s));
}

// Gives a set that holds every match and perhaps more, or an empty optional for no limit. Dates,
// results, stars and the other filters not looked up here are left to record_matches_query.
TsbResult<std::optional<CandidateSet>> query_candidate_ids(TsbLibrary& lib, const CompiledQuery& compiled,
                                                           bool bounded) {
    using Out = std::optional<CandidateSet>;
    TRY_ASSIGN(indexed, has_query_index(lib));
    if (!indexed) return Out();
    Out state;
    const Query& q = compiled.query;
    static constexpr std::uint8_t kAll[] = {1, 2, 3, 4, 5, 6, 7};
    static constexpr std::uint8_t kPlayer[] = {1, 7};
    static constexpr std::uint8_t kEvent[] = {2, 7};
    static constexpr std::uint8_t kTeam[] = {3};
    static constexpr std::uint8_t kTag[] = {5};
    auto narrow = [&](std::span<const std::uint8_t> kinds, const std::optional<std::string>& text) -> TsbStatus {
        // A needle folding to nothing is contained in every text: the scan keeps every
        // record, so the index must not narrow to those with a posting.
        if (!text || fold_name_key(*text).empty()) return {};
        auto r = search_name_postings(lib, kinds, *text, bounded);
        if (!r) return std::unexpected(r.error());
        // A search given up for its size leaves state as it was, which only makes the set larger
        // than it could be.
        if (*r) intersect_candidates(state, std::move(**r));
        return {};
    };
    // red and black use the same kinds as player, so a record with the name on the other side is
    // still a candidate until record_matches_query refuses it.
    const std::pair<std::span<const std::uint8_t>, const std::optional<std::string>*> filters[] = {
        {kAll, &q.text},     {kPlayer, &q.player}, {kPlayer, &q.red},
        {kPlayer, &q.black}, {kEvent, &q.event},   {kTeam, &q.team}};
    for (const auto& [kinds, text] : filters)
        if (auto s = narrow(kinds, *text); !s) return std::unexpected(s.error());
    for (const auto& tag : q.tags_all)
        if (auto s = narrow(kTag, tag); !s) return std::unexpected(s.error());

    switch (compiled.scope) {
        case Scope::Nothing: intersect_candidates(state, {}); break;
        case Scope::Folders: {
            if (bounded && compiled.folders.size() > kBoundedFolders) break;
            CandidateSet f;
            bool skipped = false;
            for (const std::uint32_t id : compiled.folders) {
                const auto prefix = folder_key(id);
                std::optional<Key> after;
                for (;;) {
                    TRY_ASSIGN(page, paged_tree_scan_named(lib.container, kFolderGamesTree, prefix, after, 512));
                    if (page.empty()) break;
                    for (const auto& [key, v] : page) {
                        if (key.size() != 20) return std::unexpected(eval_bad("folder posting key"));
                        // A set cut short at the cap must not be used: ids missing from it would
                        // be taken for records outside the folders and lost. skipped leaves all
                        // the loops and keeps the set from being intersected.
                        if (!add_bounded(f, uuid_of_bytes(ByteView(key).last(16)), bounded)) skipped = true;
                        if (skipped) break;
                    }
                    if (skipped) break;
                    after = page.back().first;
                }
                if (skipped) break;
            }
            if (!skipped) intersect_candidates(state, std::move(f));
            break;
        }
        case Scope::Smart: {
            // compile_query sets nested whenever it sets Smart, so it can be dereferenced here.
            // The outer filters and the inner ones narrow the same set.
            TRY_ASSIGN(r, query_candidate_ids(lib, *compiled.nested, bounded));
            if (r) intersect_candidates(state, std::move(*r));
            break;
        }
        // Live, Trash and Unfiled have no postings read here, so they leave the set as it is.
        default: break;
    }
    return state;
}

#undef TRY_ASSIGN

}  // namespace velqa::tsb
