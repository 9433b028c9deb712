// Stored records: the entry a paged library keeps per game in the tree "records", keyed by
// the 16 bytes of the game id. Entries are written as TBV blobs and read from TBV or from
// JSON text, in object or array form; 64-bit numbers inside them are decimal strings.
//
// The readers are strict (a repeated member fails, the eight required members must be
// there) but skip unknown members; errors are BadSchema with the JSON reader's message,
// and for JSON text its line and column.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/segentry.hpp"

#include "velqa-base/json.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-record/flat.hpp"
#include "velqa-record/record.hpp"

#include <span>
#include <optional>
#include <string>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kRecordsTree = "records";

struct StoredRecord {
    std::string game_id;  // 36-character id text
    std::string ordinal;  // decimal text, also the "record_order" key
    record::RecordMeta meta;
    std::string start_fen;
    std::string node_count;  // decimal text
    std::vector<std::string> sources;
    bool source_missing_legacy = false;
    record::JsonMap extra;  // the library's "tsb." bookkeeping keys
    std::optional<record::JsonMap> record_extra;
    std::optional<SegEntry> tsb_page;  // root of the node tree; none once purged
    std::vector<record::Diagnostic> diagnostics;
    std::vector<std::uint32_t> folders;
    bool trashed = false;
    bool purged = false;
    std::vector<std::string> aliases;
    std::string modified_at;  // decimal milliseconds
    std::string revision;     // decimal text
    friend bool operator==(const StoredRecord&, const StoredRecord&) = default;
};

// The entry as a value of the JSON data model (members ordered by key).
TsbResult<velqa::base::Json> stored_record_to_json_value(const StoredRecord& entry);
// Fails only as the TBV writer does (a value nested too deep to be read back).
TsbResult<Bytes> encode_stored_record(const StoredRecord& entry);
TsbResult<StoredRecord> decode_stored_record(ByteView bytes);
std::expected<StoredRecord, velqa::base::JsonError> read_stored_record_json(velqa::base::JsonReader& reader);

// None when there is no "records" tree or no entry under the id; BadSchema "game id" for a
// text that is not an id. The decoded game_id is not compared with the one asked for.
TsbResult<std::optional<StoredRecord>> get_stored_record(TsbContainer& c, std::string_view game_id);
// What to hint (paged_trees_prefetch) for get_stored_record's reads of these games; ids that
// do not read are left out.
TreePrefetch stored_records_prefetch(const TsbContainer& c, std::span<const std::string> game_ids);
// Inserts or replaces the entry under its game id; version-3 stores only.
TsbStatus put_stored_record(TsbContainer& c, const StoredRecord& entry);

// Reads a stored object (TBV blob, or JSON text whose value is an object or array) with a
// typed reader: a damaged blob gives the TBV error, a reader error BadSchema with its
// message, for JSON text followed by its position. Built for StoredRecord and
// record::FlatNode.
template <class T>
using StoredReader = std::expected<T, velqa::base::JsonError> (*)(velqa::base::JsonReader&);
template <class T>
TsbResult<T> decode_stored_object(ByteView bytes, StoredReader<T> read);

}  // namespace velqa::tsb
