// The query index: name postings ("names", "name_games"), live player counts
// ("name_counts"), folder postings ("folder_games"), two sort trees ("sort_asc",
// "sort_desc") and slim record copies ("query_headers"), kept in step with each record by
// one update that reads what is stored and writes only what differs.
//
// Entries are only added or overwritten: a name, folder or sort value a record no longer
// has stays until a rebuild, so readers confirm every candidate against its query header.
#pragma once

#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/stored_record.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace velqa::tsb {

inline constexpr std::string_view kNamesTree = "names";
inline constexpr std::string_view kNameGamesTree = "name_games";
inline constexpr std::string_view kNameCountsTree = "name_counts";
inline constexpr std::string_view kFolderGamesTree = "folder_games";
inline constexpr std::string_view kSortAscTree = "sort_asc";
inline constexpr std::string_view kSortDescTree = "sort_desc";
inline constexpr std::string_view kQueryHeadersTree = "query_headers";

enum class NameKind : std::uint8_t { Player = 1, Event = 2, Team = 3, Site = 4, Tag = 5, Title = 6, SourceText = 7 };
enum class SortField : std::uint8_t { Title, Date, Red, Black, Event, Result, Plies, Modified, Stars };
inline constexpr int kSortFieldCount = 9;

inline constexpr std::uint8_t kSideRed = 1;
inline constexpr std::uint8_t kSideBlack = 2;

using NamePostings = std::map<std::pair<NameKind, std::string>, std::uint8_t>;  // to side flags

// The record with its source-language header texts ("i18n.src.meta") as "i18n.src."
// entries of source_metadata.
StoredRecord record_header_view(const StoredRecord& record);
// The slim copy queries read: no node tree, sources, diagnostics or record_extra; only the
// "i18n.src." source metadata and four library marks of extra.
StoredRecord query_header_of(const StoredRecord& view);
// Non-empty texts by kind and text bytes; one posting per text, side flags combined.
NamePostings record_name_postings(const StoredRecord& view);
// First 16 bytes of BLAKE3(kind byte ‖ raw text).
std::array<std::uint8_t, 16> name_id(std::uint8_t kind, std::string_view text);
// fold_search_key, then traditional Chinese characters to their simplified forms.
std::string fold_name_key(std::string_view text);
// "tsb.index_gen" when an unsigned integer, else 0.
std::uint64_t record_index_gen(const record::JsonMap& extra);
void append_leb128(Bytes& out, std::uint64_t v);
// Copies the bytes, 0x00 as 0x00 0xFF, then the terminator 0x00 0x00.
void append_escaped_text(Bytes& out, std::string_view text);
// Trashed byte, field, empty flag, value (complemented when descending), ordinal, game id.
TsbResult<Bytes> record_sort_key(const StoredRecord& view, SortField field, bool descending);
// The same key for a field sorted by number, from that number and the record's facts.
Bytes number_sort_key(bool trashed, SortField field, std::uint64_t n, std::uint64_t ordinal, const Uuid& game,
                      bool descending);

// True when "settings"/"query_index" holds exactly the byte 1.
TsbResult<bool> has_query_index(TsbLibrary& lib);
// Brings the record's entries in step with the record as just written. While the library
// holds its positions (a bulk writer), the record is queued instead (hold_record_positions).
TsbStatus update_record_query_index(TsbLibrary& lib, const StoredRecord& record);
// Brings the entries of the stored records under `ids` in step, gathered and put in key
// order tree by tree; ids without a record are skipped. `before_writes`, when given, runs
// once before the first entry is put, and its failure is the pass's.
TsbStatus update_query_index_of(TsbLibrary& lib, const std::set<Uuid>& ids,
                                const std::function<TsbStatus()>& before_writes = {});

}  // namespace velqa::tsb
