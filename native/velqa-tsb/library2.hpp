// The library database over a paged container: opening a library, the shared services of
// its handle (last error of the lenient operations, key-slot summary), and records reached
// by game id or alias, whole or through a bounded view for records too large to load.
//
// Strict operations return a TsbError; lenient ones record the error's code text as the
// handle's last error and return an empty answer.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/sources.hpp"
#include "velqa-tsb/stored_record.hpp"

#include "velqa-record/flat.hpp"
#include "velqa-record/record.hpp"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kAliasesTree = "aliases";
inline constexpr std::uint64_t kWholeTreeNodeLimit = 100'001;
inline constexpr std::size_t kViewPathLimit = 512;
inline constexpr std::size_t kViewContinuation = 24;
inline constexpr std::size_t kChildrenPerNode = 100;

// Opens the container, loads the roots of its last commit and builds the handle; the
// open's report stays in `container.report`. With `legacy_v2` only version-2 libraries
// open, and their folder table comes from "settings"/"folders".
TsbResult<TsbLibrary> open_tsb_library(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                       OpenMode mode, bool legacy_v2, std::unique_ptr<EntropySource> entropy = nullptr);
// A second, read-only handle on the same file at the live handle's last commit, with its
// keys (for a worker thread: it owns this handle, never the live one). The file only grows
// past that commit, so the handle stays readable while the live one commits; compaction or
// a re-key under it is the caller's to hold off. A live handle with uncommitted changes is
// refused (BadSchema): the file would not show them.
TsbResult<TsbLibrary> open_committed_read_handle(const TsbLibrary& live, std::unique_ptr<ContainerStorage> storage);
// The handle over a container whose roots are loaded (released on failure).
TsbResult<TsbLibrary> tsb_library_from_container(TsbContainer&& container, bool legacy_v2);

// Records the error's code text as the last error (replacing any earlier one).
void record_library_error(TsbLibrary& lib, const TsbError& e);
std::optional<std::string> tsb_library_last_error(const TsbLibrary& lib);

struct KeySlotSummary {
    enum class Kind : std::uint8_t { Empty, Unencrypted, PasswordProtected };
    Kind kind = Kind::Empty;
    // One entry per password slot, in slot order. Our password slots carry no label of
    // their own, so each is empty.
    std::vector<std::string> labels;
    bool operator==(const KeySlotSummary&) const = default;
};
KeySlotSummary summarize_key_slots(const std::vector<KeySlot>& slots);

// --- records ------------------------------------------------------------------------------

// The record under the id, else the one its alias names (followed once). Purged ones too.
TsbResult<std::optional<StoredRecord>> resolve_stored_record(TsbLibrary& lib, std::string_view game_id);
// Lenient: a stored record that is not purged.
bool has_live_record(TsbLibrary& lib, std::string_view game_id);
// An unsigned decimal count with an optional leading "+".
std::optional<std::uint64_t> parse_node_count(std::string_view text);
// The whole record (at most 100,001 nodes).
TsbResult<record::CanonicalRecord> load_record_tree(TsbLibrary& lib, std::string_view game_id);
// At most 100 children of one node, in sibling order.
TsbResult<std::vector<record::FlatNode>> list_node_children(TsbLibrary& lib, const StoredRecord& entry,
                                                            std::uint64_t parent_ordinal);
// A node id read as a base-36 ordinal (optional "+"; digits, then letters of either case).
std::optional<std::uint64_t> parse_paged_ordinal(std::string_view text);
// The whole record when it loads whole; otherwise the view around `centre` (the root when
// none): the path from the root, up to 24 first children below, each line node with its
// first 100 children, marked "tsb.paged", "tsb.node_count" and "tsb.current".
TsbResult<record::CanonicalRecord> paged_record_view(TsbLibrary& lib, std::string_view game_id,
                                                     const std::optional<record::NodeId>& centre);

// --- summaries and listings ------------------------------------------------------------------

// The list row of one record, from its header view.
struct RecordSummary {
    std::string game_id;
    std::string title, red, black, red_team, black_team, event, site;
    std::vector<std::string> tags;
    std::vector<std::uint32_t> folders;
    std::optional<std::string> ecco;  // none when empty
    std::int64_t modified_at = 0;
    std::uint32_t date_key = 0;
    std::uint32_t ply_main = 0;
    std::uint32_t node_count = 0;
    bool trashed = false;
    bool suspect = false;
    std::uint8_t result = 0;
    std::uint8_t source_format = 0;
    std::uint8_t record_type = 0;
    std::uint8_t user_stars = 0;
    bool operator==(const RecordSummary&) const = default;
};

RecordSummary build_record_summary(const StoredRecord& record);
// Lenient: none for a missing or purged record, or an error (recorded).
std::optional<RecordSummary> library_record_summary(TsbLibrary& lib, std::string_view game_id);

struct Query;
enum class SortField : std::uint8_t;
// One page of matches sorted by `sort`; empty values last in both directions, ties by
// ordinal. Lenient.
std::vector<RecordSummary> query_records_page(TsbLibrary& lib, const Query& query, SortField sort, bool descending,
                                              std::uint64_t offset, std::uint64_t limit);
// Lenient: 0 on failure.
std::uint64_t count_library_records(TsbLibrary& lib, const Query& query);

// Every record one by one: by "query_headers" when the query index exists, else in ordinal order.
struct RecordCursor {
    TsbLibrary* lib = nullptr;
    bool by_headers = false;
    std::optional<Key> last_key;
    std::optional<std::uint64_t> last_ordinal;
    std::vector<StoredRecord> buffer;  // reversed: the next record last
    bool done = false;
};
RecordCursor open_record_cursor(TsbLibrary& lib);
std::optional<StoredRecord> next_listed_record(RecordCursor& cursor);

// --- adding and saving -------------------------------------------------------------------

struct PreparedTreeAdd;

struct AddOptions {
    std::optional<std::int64_t> modified_at;  // milliseconds; also decides which duplicate is newer
    std::vector<std::uint32_t> folders;       // empty: unfiled
    bool reject_suspects = false;
    bool reassign_node_ids = false;
    std::uint8_t merge_headers = 0;  // bit 0: resolve conflicting header texts
    // A duplicate found is only reported: its stored game keeps its folders, content and
    // notes (an import that adds nothing must change nothing).
    bool leave_duplicates = false;
    // The game's add made ready on another thread (prepare_tree_add); used only when the
    // record is stored under the id it was prepared for, keeping its node ids.
    PreparedTreeAdd* prepared = nullptr;
};

// What adding a tree game needs that no library holds, made on any thread: the game's
// identity hashes, its position postings' heads for the library's position settings, and its
// flat nodes with the ids the add gives them under `game_id`, their node-tree leaves packed.
// The add takes the nodes and leaves over.
struct PreparedTreeAdd {
    Uuid game_id{};
    std::optional<RecordIdentity> hashes;
    std::optional<PostingHeads> positions;
    std::vector<record::FlatNode> nodes;
    std::vector<PackedLeaf> leaves;
};
PreparedTreeAdd prepare_tree_add(const record::CanonicalRecord& game, const Uuid& game_id, const LibraryInfo& info);

struct AddOutcome {
    enum class Kind : std::uint8_t { Added, Merged, DuplicateInTrash, AddedSuspect, RejectedSuspect };
    Kind kind = Kind::Added;
    // The first id the outcome carries: the new record (Added, AddedSuspect), the existing one
    // (Merged, DuplicateInTrash), the record with the same main line (RejectedSuspect).
    std::string game_id;
    std::optional<std::string> other_id;  // AddedSuspect: the record with the same main line
    bool changed = false;                 // Merged: the merge changed the stored game
    bool operator==(const AddOutcome&) const = default;
};

// Adds one game: an exact or content duplicate is merged into the stored record, a game whose
// main line is already stored is flagged as a suspect (both records) or refused. Nothing commits.
TsbResult<AddOutcome> add_game_record(TsbLibrary& lib, record::CanonicalRecord record, const AddOptions& options);
// The live or trashed record add_game_record would take `record` for (exact or content
// duplicate), without writing anything.
TsbResult<std::optional<std::string>> find_stored_duplicate(TsbLibrary& lib, const record::CanonicalRecord& record);
// Files the records into the folder (include) or takes every occurrence of it out.
TsbStatus set_folder_membership(TsbLibrary& lib, std::span<const Uuid> game_ids, std::uint32_t folder_id, bool include);
bool matches_mainline_hash(const std::array<std::uint8_t, 8>& mainline_hash, const StoredRecord& stored);
// A game read from a kept source (`key` empty when none), found again on a re-import by the id
// derived from the source and the record's index in it (or from its content without a source).
TsbResult<AddOutcome> add_record_from_source(TsbLibrary& lib, record::FlatRecord flat, std::string_view key,
                                             std::uint64_t record_index, const AddOptions& options);
// The same for a game already in tree form: it goes as its flat form would, without the
// round trip through it.
TsbResult<AddOutcome> add_tree_from_source(TsbLibrary& lib, record::CanonicalRecord game, std::string_view key,
                                           std::uint64_t record_index, const AddOptions& options);
// The id a record from a kept source answers to (see add_record_from_source).
TsbResult<Uuid> derived_record_id(const record::FlatRecord& flat, std::string_view key, std::uint64_t record_index);
// BLAKE3 "TSB2-FLAT-TREE" over the flat nodes and header: the record hash of a record stored
// straight from its flat form.
TsbResult<std::array<std::uint8_t, 16>> flat_tree_record_hash(const record::FlatRecord& flat);

// --- records between libraries, aliases ------------------------------------------------------

// Registers `alias` as another id of the record (caller writes the record afterwards). Nothing
// happens for no alias, the record's own id, a text that is no id, an id a stored record holds
// or an alias already listed.
TsbStatus add_record_alias(TsbLibrary& lib, StoredRecord& record, const std::optional<std::string>& alias);
// put_stored_record, then the query-index update.
TsbStatus put_record_and_index(TsbLibrary& lib, const StoredRecord& record);
std::optional<Bytes> extra_record_hash(const record::JsonMap& extra);
// The record with its node tree, sources, aliases, identity-tree and index entries and positions,
// under the target's next ordinal and live.
TsbResult<StoredRecord> copy_record_with_sources(TsbLibrary& source, const Uuid& game_id, TsbLibrary& target);
// The same copy over the purged record of the same id in `target`: it takes the tombstone's
// ordinal and "record_order" key, and a generation above the tombstone's.
TsbResult<StoredRecord> copy_record_over_tombstone(TsbLibrary& source, const Uuid& game_id, TsbLibrary& target,
                                                   const StoredRecord& tombstone);

// --- import batches ---------------------------------------------------------------------

struct ImportBatchOptions {
    std::vector<std::string> target_path;  // folder names from the top; empty: the top level
    bool into_collection = false;          // the whole batch into the collection `target_folder`
    std::uint32_t target_folder = 0;
    bool reject_suspects = false;
};

struct ImportBatchSummary {
    std::uint32_t added = 0;
    std::uint32_t merged = 0;
    std::uint32_t suspects = 0;  // counted in `added` too
    std::uint32_t skipped = 0;
    std::uint32_t merged_changed = 0;
    std::uint32_t folders_created = 0;
    bool operator==(const ImportBatchSummary&) const = default;
};

// Copies the live games of `source` into `target` with their kept sources, the source's
// folder tree rebuilt under `target_path` (or everything into one collection), duplicates
// merged, and the source's collections rebuilt with their sections. Nothing commits; the
// first error ends the batch.
TsbResult<ImportBatchSummary> import_batch_into_library(TsbLibrary& target, TsbLibrary& source,
                                                        const ImportBatchOptions& options);

// --- repair storage -----------------------------------------------------------------------

// The stored record in flat form with every node (its own extension map as `extra`).
TsbResult<record::FlatRecord> read_repair_nodes(TsbLibrary& lib, const Uuid& game_id);
// Writes a repaired flat record over the stored one, keeping id, ordinal, folders, aliases,
// sources and trash state; positions are left to the caller.
TsbStatus write_repaired_record(TsbLibrary& lib, const Uuid& game_id, const record::FlatRecord& repaired);
// Nodes numbered from `first`, parents first, no nested children ("repair flat invariant").
TsbResult<std::optional<SegEntry>> build_repair_node_tree(TsbLibrary& lib, std::span<const record::FlatNode> nodes,
                                                          std::uint64_t first);
// The compact text the repaired-record hash is taken over.
std::string repaired_record_json(const record::FlatRecord& repaired);
// Drops every entry whose key does not begin with "tsb.".
void retain_library_marks(record::JsonMap& extra);
bool record_hash_matches(const std::array<std::uint8_t, 16>& record_hash, const StoredRecord& stored);

// --- saving and metadata edits ---------------------------------------------------------------

inline constexpr std::string_view kRecordHashTree = "record_hash";
inline constexpr std::string_view kContentHashTree = "content_hash";
inline constexpr std::string_view kMainlineHashTree = "mainline_hash";

// The identity marks in `stored.extra` (the index generation raised) and the entries of
// the three identity trees.
TsbStatus write_record_identity(TsbLibrary& lib, StoredRecord& stored, const record::CanonicalRecord& record);
// The same with the record's hashes computed already.
TsbStatus write_record_identity(TsbLibrary& lib, StoredRecord& stored, const record::CanonicalRecord& record,
                                const RecordIdentity& h);
// Replaces the moves and header of a stored record, keeping its identity; raises revision
// and index generation. DuplicateContent when another record already has the new content.
TsbStatus save_record_tree(TsbLibrary& lib, const Uuid& game_id, record::CanonicalRecord record);

struct RecordMetaEdit {
    std::vector<std::pair<std::uint32_t, std::string>> fields;  // header field id, text
    std::vector<std::string> tags_add;
    std::vector<std::string> tags_remove;
    std::optional<std::vector<std::uint32_t>> folders;
    std::optional<std::uint8_t> stars;
    std::optional<std::uint8_t> result;
    std::optional<std::uint8_t> record_type;
};
// Edits the header without opening the moves; an edit of event, round, date or a player
// saves the tree again, as its identity changes.
TsbStatus set_record_meta(TsbLibrary& lib, std::string_view game_id, const RecordMetaEdit& edit);

// --- trash --------------------------------------------------------------------------------

enum class TrashOp : std::uint8_t { Trash = 0, Restore = 1, Purge = 2, ClearSuspect = 3 };

// Applies `op` to each record in order (one alias followed), keeping the live and trashed
// counters, the query index and the collections in step. Purged records are skipped; only
// a trashed record can be purged. The first failure stops the list.
TsbStatus change_trash_state(TsbLibrary& lib, std::span<const Uuid> ids, TrashOp op);

}  // namespace velqa::tsb
