// Answering a query: compiling it (texts folded, the folder scope resolved, smart folders
// nested), testing one record or query header, narrowing the candidates through the query
// index, and listing the matching game ids in ordinal order by the index or by a scan.
// The record test is the single judge; index entries are only hints.
#pragma once

#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/stored_record.hpp"

#include <memory>
#include <optional>
#include <set>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace velqa::tsb {

struct UuidHash {
    std::size_t operator()(const Uuid& u) const noexcept {
        std::size_t h = 0;
        for (int i = 0; i < 8; ++i) h = (h << 8) | u[static_cast<std::size_t>(i)];
        return h ^ u[15];
    }
};
using CandidateSet = std::unordered_set<Uuid, UuidHash>;

inline constexpr int kMaxSmartDepth = 32;
inline constexpr std::size_t kBoundedCandidates = 2048;
inline constexpr std::size_t kBoundedFolders = 64;

struct CompiledQuery {
    enum class Scope : std::uint8_t { Nothing, Live, Trash, Unfiled, Folders, Smart };
    Query query;  // texts folded, tags in NFC, ECCO prefix upper-cased
    Scope scope = Scope::Live;
    std::set<std::uint32_t> folders;        // Folders
    std::shared_ptr<CompiledQuery> nested;  // Smart
};

TsbResult<CompiledQuery> compile_query(TsbLibrary& lib, const Query& query, int depth = 0);
bool record_matches_query(const StoredRecord& record, const CompiledQuery& compiled);
// The folder and every folder below it.
TsbResult<std::set<std::uint32_t>> folder_subtree_ids(TsbLibrary& lib, std::uint32_t id);
// What the query path read from stored trees, kept while the tree's root stays the same
// stored page (its frames never change; any edit makes the root dirty): query headers by
// game id (null: none) and whether each sort tree holds a key. A part is emptied when its
// root changes or when what it holds would pass kMaxBytes.
struct QueryHeaderCache {
    static constexpr std::uint64_t kMaxBytes = 16'777'216;
    static constexpr std::uint64_t kEntryOverhead = 96;
    static constexpr std::uint64_t kDecodedPerStoredByte = 5;  // a decoded header's memory
    SegEntry root;
    std::unordered_map<Uuid, std::shared_ptr<const StoredRecord>, UuidHash> headers;
    std::uint64_t bytes = 0;  // the memory held, estimated
    struct HeldKeys {
        SegEntry root;
        std::unordered_map<std::string, bool> held;
        std::uint64_t bytes = 0;
    };
    HeldKeys sort_asc, sort_desc;
};

TsbResult<std::optional<StoredRecord>> load_query_header(TsbLibrary& lib, const Uuid& id, bool use_index);
// The header from "query_headers", shared with the cache; null when there is none. A
// caller about to read more headers than the cache holds passes `keep` false: what it
// reads then does not push out what later queries would find.
TsbResult<std::shared_ptr<const StoredRecord>> load_indexed_header(TsbLibrary& lib, const Uuid& id, bool keep = true);
inline constexpr std::size_t kHeadersWorthKeeping = 4096;
// How many of the ids load_indexed_header would answer from its cache now.
std::size_t cached_query_headers(const TsbLibrary& lib, const CandidateSet& ids);
// Whether "sort_asc" or "sort_desc" holds exactly this key.
TsbResult<bool> sort_tree_holds(TsbLibrary& lib, std::string_view tree, const Bytes& key);
// What to hint (paged_trees_prefetch) for the reads the two calls above are about to make,
// leaving out what their caches already answer.
TreePrefetch indexed_headers_prefetch(TsbLibrary& lib, std::span<const Uuid> ids);
TreePrefetch sort_keys_prefetch(TsbLibrary& lib, std::string_view tree, std::span<const Bytes> keys);
TsbResult<std::vector<Uuid>> indexed_matching_ids(TsbLibrary& lib, const CompiledQuery& compiled);
// Strict form: the error comes back instead of an empty list.
TsbResult<std::vector<Uuid>> query_record_ids_strict(TsbLibrary& lib, const Query& query);
// Lenient: a failure is recorded as the last error and gives an empty list.
std::vector<Uuid> query_record_ids(TsbLibrary& lib, const Query& query);

// query_records_page when the caller knows ids among which every match lies (it may hold
// others): the page is the same, found by testing those ids only.
std::vector<RecordSummary> query_records_page_among(TsbLibrary& lib, const Query& query, const CandidateSet& among,
                                                    SortField sort, bool descending, std::uint64_t offset,
                                                    std::uint64_t limit);
// A candidate and the sort key its header gives (record_sort_key), known beforehand.
struct KeyedCandidate {
    Bytes key;
    Uuid id{};
};
// query_records_page_among when every candidate's key is known and current: only the headers
// the page reaches are read. A header read whose key differs sends the page the long way.
std::vector<RecordSummary> query_records_page_keyed(TsbLibrary& lib, const Query& query,
                                                    std::vector<KeyedCandidate> keyed, SortField sort,
                                                    bool descending, std::uint64_t offset, std::uint64_t limit);
// query_records_page when the caller knows the matches are many: the sort order is read until
// the page is full, without first gathering the index's candidates (a short text's postings
// name most of the library and cost more to gather than the page).
std::vector<RecordSummary> query_records_page_dense(TsbLibrary& lib, const Query& query, SortField sort,
                                                    bool descending, std::uint64_t offset, std::uint64_t limit);

// None: nothing narrows (or, bounded, a filter kept too many ids to be worth using).
TsbResult<std::optional<CandidateSet>> query_candidate_ids(TsbLibrary& lib, const CompiledQuery& compiled,
                                                           bool bounded);
TsbResult<std::optional<CandidateSet>> search_name_postings(TsbLibrary& lib, std::span<const std::uint8_t> kinds,
                                                            std::string_view needle, bool bounded);
void intersect_candidates(std::optional<CandidateSet>& state, CandidateSet next);

}  // namespace velqa::tsb
