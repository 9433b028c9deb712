// The library-wide information record every library carries (name, language, export
// policy, position-index settings, free properties), its strict binary form, and the
// least library handle that a freshly created paged library is opened as.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/posting_buffer.hpp"
#include "velqa-tsb/storage.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace velqa::tsb {

struct LibraryInfo {
    std::string name;
    std::string extra_text_1;  // carried unchanged
    std::string extra_text_2;
    std::string extra_text_3;
    std::string language;
    std::uint8_t export_policy = 0;    // 0, 1 or 2
    std::uint8_t posidx_max_ply = 40;  // 255: no limit
    std::uint8_t posidx_mirror = 1;    // 0 or 1
    std::string format_tag;
    std::vector<std::pair<std::string, Bytes>> properties;  // kept in order

    bool operator==(const LibraryInfo&) const = default;
};

LibraryInfo library_info_new(std::string_view name);
Bytes encode_libinfo(const LibraryInfo& info);
TsbResult<LibraryInfo> decode_libinfo_frame(ByteView bytes);

struct QueryHeaderCache;

// Seconds spent in each step of adding games, summed while a library's `stage_times` points
// at one (benchmarks); nothing is timed while it is null.
struct AddStageTimes {
    double duplicates = 0;  // identity hashes, the duplicate and suspect searches
    double records = 0;     // node ids and the flat form
    double node_trees = 0;  // node trees written (their leaves compressed) and the stored records
    double identity = 0;    // the three identity trees
    double index = 0;       // the record put again with its query index, aliases and collections
    double positions = 0;   // position postings
    double position_pass = 0;  // held postings and query index entries put (release_held_positions)
};

// A paged library over its container. One owner, one thread, moved and never shared.
// Writers change trees in memory and set `changed`; nothing reaches the file before a commit.
// A mark of uncommitted change that counts each time it is set.
struct ChangeMark {
    bool set = false;
    std::uint64_t raised = 0;
    ChangeMark& operator=(bool value) {
        set = value;
        if (value) ++raised;
        return *this;
    }
    operator bool() const { return set; }  // NOLINT(google-explicit-constructor): read as the flag it was
};

struct TsbLibrary {
    TsbContainer container;
    LibraryInfo info;
    // Parent folder id (0: top level) to the order the next folder made under it receives.
    std::unordered_map<std::uint32_t, std::int64_t> next_child_order;
    // The folder cache: absent until the folder code first needs it.
    std::optional<FolderSet> folders;
    // Code text of the last failure of a lenient operation; no operation clears it.
    std::optional<std::string> last_error;
    // A lenient folder load failed: the empty cache it left must not be used for edits.
    bool folder_load_failed = false;
    // Query headers decoded from the stored "query_headers" tree, kept by query_eval.cpp.
    std::shared_ptr<QueryHeaderCache> query_header_cache;
    // Position postings written since the last commit and not yet in "positions" (pos.cpp):
    // put in key order at the commit, so each page of that large tree of random keys is
    // rewritten once per commit instead of once per game.
    PostingBuffer pending_postings;
    // Set by bulk writers (imports, generated libraries): pending postings stay held across
    // commits and go into "positions" in one pass in key order when the hold ends (or grows
    // past kHeldPostingsRun), so the commits of a long import do not each rewrite most of
    // that tree. The records' query index entries are held the same way (their trees take
    // random keys too) and put in one pass when the hold ends. Each held record is queued "1"
    // in "pending_index" when first written: a commit the process does not outlive leaves a
    // queue that the next commit works off from the stored records.
    bool hold_positions = false;
    // Whether the hold takes the query index too: the game list and filters then miss the held
    // records until it ends, so a writer a person watches (the window's import) leaves it off.
    bool hold_query_index = true;
    std::set<Uuid> held_records;
    // Whether the hold takes the records themselves ("records", "record_order") too, held in
    // the container and put in one pass in key order when it ends: a commit meanwhile holds
    // and counts none of them (nor queues them), so a crash leaves the library as before them.
    // The records of kept files take ids spread over the whole tree, and each commit would
    // otherwise rewrite most of its pages. Set only with the query index held.
    bool hold_records = false;
    // The manifest's record counts of the records not held, which the commits write.
    std::uint64_t held_base_next_ord = 0, held_base_live = 0, held_base_trashed = 0;
    AddStageTimes* stage_times = nullptr;
    ChangeMark info_dirty;
    ChangeMark folders_dirty;
    ChangeMark changed;
};

// How often the library's change marks were set since it was opened: with the commit
// generation, the change stamp that moves on every change, a second one before a commit too.
std::uint64_t library_change_count(const TsbLibrary& lib);

inline constexpr std::string_view kPendingIndexTree = "pending_index";

// Works off the pending position indexing, writes `info` and the folder table when they
// changed, commits the container and clears the three flags; the new generation. A failed
// commit keeps the flags, so a later one writes the rest.
TsbResult<std::uint64_t> commit_tsb_library(TsbLibrary& lib);
// Entries of "pending_index" still to index ("1" or "2"); lenient.
std::uint64_t has_pending_index(TsbLibrary& lib);
// Starts holding position postings (see TsbLibrary::hold_positions), after working off the
// queue and the postings already pending.
// Identity entries are held in the container meanwhile (read over the stored trees, put in
// one pass when the hold ends), and the records too `with_records` (see hold_records).
TsbStatus begin_position_hold(TsbLibrary& lib, bool with_query_index = true, bool with_records = false);
// Queues the record "1" in "pending_index" the first time its postings are held.
TsbStatus hold_record_positions(TsbLibrary& lib, const Uuid& id);
// Puts the held postings into "positions" and the held records' query index entries into
// their trees, in key order, and marks the records done in "pending_index"; the caller
// commits. Ends the hold unless `keep_holding`.
TsbStatus release_held_positions(TsbLibrary& lib, bool keep_holding = false);
// The identity trees ("record_hash", "content_hash", "mainline_hash"), held or stored.
TsbStatus identity_tree_put(TsbLibrary& lib, std::string_view tree, ByteView key, ByteView value);
TsbResult<std::optional<Bytes>> identity_tree_get(TsbLibrary& lib, std::string_view tree, ByteView key);
// Up to `limit` entries under `prefix`, in key order.
TsbResult<std::vector<std::pair<Key, Bytes>>> identity_tree_scan(TsbLibrary& lib, std::string_view tree,
                                                                 ByteView prefix, std::size_t limit);
bool has_identity_tree(const TsbLibrary& lib, std::string_view tree);
// A new library on an empty storage, committed once.
TsbResult<TsbLibrary> create_tsb_library(std::unique_ptr<ContainerStorage> storage, LibraryInfo info,
                                         const KeySlotSpec& protection,
                                         std::unique_ptr<EntropySource> entropy = nullptr);
// A fresh copy of a committed library in the empty `target`; the caller goes on with it.
TsbResult<TsbLibrary> compact_tsb_library(TsbLibrary& lib, std::unique_ptr<ContainerStorage> target);
// The same copy under new keys (see compact_container_rekeyed).
TsbResult<TsbLibrary> compact_tsb_library_rekeyed(TsbLibrary& lib, std::unique_ptr<ContainerStorage> target,
                                                  const KeySlotSpec& protection);

// Opens a freshly created container as a library: marks the query index up to date and
// commits once. On failure the container is released and the error returned.
TsbResult<TsbLibrary> library_init_new(TsbContainer&& container, LibraryInfo info);

// Releases the container (writes nothing) and everything the handle holds.

}  // namespace velqa::tsb
