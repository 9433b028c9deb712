// Adding games: the duplicate search through the three identity trees, merging into the
// stored record, suspects by main line, new records with their marks, index entries,
// collections and positions; records from kept sources found again by their derived id.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/blake3_hash.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/merge.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/write_record.hpp"

#include "velqa-base/json_writer.hpp"

#include <algorithm>
#include <chrono>

namespace velqa::tsb {
namespace {

// Evaluates the expression once, returns its error from the enclosing function, or moves the value
// into a new local. It expands to several statements and declares two names, so it needs a braced
// scope and cannot be the sole body of an if.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// A single if statement, so it may follow an unbraced if, as with assign_node_ids below. An else
// written after it would bind to the if inside the macro.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using velqa::base::Json;
using Kind = AddOutcome::Kind;

// Bounds the scan for games that share one content or main line hash, so a very common hash cannot
// make one add walk an endless list. A match beyond the bound is not seen, and the game then
// counts as having none.
constexpr std::size_t kIdentityScan = 1000;

// Adds the time since the last lap to a step of the library's stage times, when it keeps them.
class StageLap {
public:
    explicit StageLap(TsbLibrary& lib) : times_(lib.stage_times) {
        if (times_) last_ = std::chrono::steady_clock::now();
    }
    // The step receives the time since the previous lap or since construction, and the clock
    // restarts from here. Laps must therefore follow the work they measure: moving one shifts time
    // between steps, and a function that returns before its next lap leaves that time uncounted.
    void to(double AddStageTimes::* step) {
        if (!times_) return;
        const auto now = std::chrono::steady_clock::now();
        times_->*step += std::chrono::duration<double>(now - last_).count();
        last_ = now;
    }

private:
    AddStageTimes* times_;
    std::chrono::steady_clock::time_point last_;
};

// A key that is absent and a key whose value is not a string give the same answer, so the hash
// checks below treat both as no match.
std::optional<std::string> extra_text(const record::JsonMap& extra, std::string_view key) {
    const auto it = extra.find(key);
    if (it == extra.end() || !it->second.if_string()) return std::nullopt;
    return std::string(*it->second.if_string());
}

TsbResult<Uuid> uuid_value(ByteView value) {
    auto id = uuid_from_value_bytes(value);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    return *id;
}

TsbResult<StoredRecord> resolve_or_not_found(TsbLibrary& lib, std::string_view id) {
    TRY_ASSIGN(found, resolve_stored_record(lib, id));
    if (!found) return std::unexpected(TsbError::not_found());
    return std::move(*found);
}

// Keeps the record's present folder order and adds what is missing at the end: {4, 2} with {2, 7}
// becomes {4, 2, 7}. A folder named twice in the request is added once.
void append_missing_folders(StoredRecord& r, const std::vector<std::uint32_t>& folders) {
    for (std::uint32_t f : folders)
        if (std::find(r.folders.begin(), r.folders.end(), f) == r.folders.end()) r.folders.push_back(f);
}

// For changes that can touch folders: the record goes in first, then its collections are brought
// in line with it. Places that change only marks, sources or aliases call put_record_and_index
// alone.
TsbStatus write_back(TsbLibrary& lib, const StoredRecord& r) {
    TRY_STATUS(put_record_and_index(lib, r));
    return sync_record_collections(lib, r);
}

// The exact duplicate: the record the record-hash entry names and confirms. Read errors of
// the confirming record only mean "no duplicate here".
TsbResult<std::optional<std::string>> exact_duplicate(TsbLibrary& lib, const RecordIdentity& h) {
    if (!has_identity_tree(lib, kRecordHashTree)) return std::optional<std::string>();
    TRY_ASSIGN(value, identity_tree_get(lib, kRecordHashTree, h.record_hash));
    if (!value) return std::optional<std::string>();
    const auto id = uuid_from_value_bytes(*value);
    if (!id) return std::optional<std::string>();
    auto found = resolve_stored_record(lib, uuid_to_text(*id));
    // An entry can outlive the state it was made for, so the record itself must still carry the
    // same hash and must not be purged. Otherwise the game counts as new here, and the content
    // search gets its turn.
    if (!found || !*found || (*found)->purged || !record_hash_matches(h.record_hash, **found))
        return std::optional<std::string>();
    return std::optional<std::string>((*found)->game_id);
}

// Finds a game with equal content whose record hash differs. Candidates pass through ever dearer
// checks: stored header, loaded tree, recomputed content hash, full comparison. A record that
// cannot be read is passed over, but a malformed id in the tree ends the search with an error.
TsbResult<std::optional<std::string>> content_duplicate(TsbLibrary& lib, const record::CanonicalRecord& record,
                                                        const RecordIdentity& h) {
    if (!has_identity_tree(lib, kContentHashTree)) return std::optional<std::string>();
    TRY_ASSIGN(entries, identity_tree_scan(lib, kContentHashTree, h.content_hash, kIdentityScan));
    for (const auto& [key, value] : entries) {
        TRY_ASSIGN(id, uuid_value(value));
        // Games with the same moves are common in big imports; their stored headers
        // rule most out without decoding a tree.
        auto header = resolve_stored_record(lib, uuid_to_text(id));
        if (!header || !*header || (*header)->purged || !record_headers_may_match(record.meta, (*header)->meta))
            continue;
        auto stored = load_record_tree(lib, uuid_to_text(id));
        if (!stored) continue;
        TRY_ASSIGN(theirs, record_identity_hashes(*stored));
        // The hash is computed again from the loaded tree because the index entry may describe an
        // earlier state of that game. Equal hashes alone do not decide it either:
        // compare_record_identity has the last word.
        if (theirs.content_hash != h.content_hash) continue;
        TRY_ASSIGN(same, compare_record_identity(record, *stored));
        if (same) return std::optional<std::string>(stored->game_id.value_or(uuid_to_text(id)));
    }
    return std::optional<std::string>();
}

// Returns the first unpurged record whose own stored main line hash still agrees. That is weaker
// than a duplicate: the caller never merges on it, but marks both games or rejects the new one.
// Unlike in the content search, a read error here is passed on.
TsbResult<std::optional<std::string>> mainline_suspect(TsbLibrary& lib, const RecordIdentity& h) {
    TRY_ASSIGN(entries, identity_tree_scan(lib, kMainlineHashTree, h.mainline_hash, kIdentityScan));
    for (const auto& [key, value] : entries) {
        TRY_ASSIGN(id, uuid_value(value));
        TRY_ASSIGN(found, resolve_stored_record(lib, uuid_to_text(id)));
        if (found && matches_mainline_hash(h.mainline_hash, *found)) return std::optional<std::string>(found->game_id);
    }
    return std::optional<std::string>();
}

// The record hash costs one lookup and one record, while the content search may load many trees,
// so it runs only when the first finds nothing.
TsbResult<std::optional<std::string>> stored_duplicate(TsbLibrary& lib, const record::CanonicalRecord& record,
                                                      const RecordIdentity& h) {
    TRY_ASSIGN(dup, exact_duplicate(lib, h));
    if (dup) return dup;
    return content_duplicate(lib, record, h);
}

// Brings the incoming game into the stored one, which keeps its id. With leave_duplicates nothing
// is written and only the match is reported. A trashed game takes the new folders but no moves or
// headers, and stays in the trash.
TsbResult<AddOutcome> merge_into_duplicate(TsbLibrary& lib, const std::string& dup, record::CanonicalRecord& incoming,
                                           const AddOptions& options) {
    TRY_ASSIGN(stored, resolve_or_not_found(lib, dup));
    if (stored.purged) return std::unexpected(TsbError::not_found());
    if (options.leave_duplicates)
        return AddOutcome{stored.trashed ? Kind::DuplicateInTrash : Kind::Merged, stored.game_id, std::nullopt, false};
    if (stored.trashed) {
        append_missing_folders(stored, options.folders);
        TRY_STATUS(write_back(lib, stored));
        lib.changed = true;
        return AddOutcome{Kind::DuplicateInTrash, stored.game_id, std::nullopt, false};
    }
    // Encoded before anything is changed, as the yardstick for the comparison at the end. If tree,
    // folders and aliases all leave the record as it was, it is not written and the library is not
    // flagged as changed.
    TRY_ASSIGN(before, encode_stored_record(stored));
    TRY_ASSIGN(existing, load_record_tree(lib, stored.game_id));
    const bool newer = options.modified_at && decimal_text_below(stored.modified_at, *options.modified_at);
    TRY_ASSIGN(changed, merge_records(existing, incoming, options.merge_headers, newer));
    if (changed) {
        const std::string id = stored.game_id;
        TRY_STATUS(save_record_tree(lib, *uuid_from_text(id), std::move(existing)));
        // Saving the tree updates the stored record as well, so it is read again before folders
        // and the alias are added. Writing back the copy read earlier would undo what the save
        // recorded.
        TRY_ASSIGN(fresh, resolve_or_not_found(lib, id));
        stored = std::move(fresh);
    }
    append_missing_folders(stored, options.folders);
    // The incoming game's id becomes another name for the stored game, so a later lookup by that
    // id still leads here.
    TRY_STATUS(add_record_alias(lib, stored, incoming.game_id));
    TRY_ASSIGN(after, encode_stored_record(stored));
    if (after != before) {
        TRY_STATUS(write_back(lib, stored));
        lib.changed = true;
    }
    return AddOutcome{Kind::Merged, stored.game_id, std::nullopt, changed};
}

// A purged record's id is free, but the record written under it must not answer to the
// postings and index entries of the game it replaces: its generation starts above them.
void start_above_tombstone(StoredRecord& fresh, const std::optional<StoredRecord>& tombstone) {
    if (!tombstone) return;
    // Only lifts the generation to the higher of the two: a fresh 0 over a tombstone's 4 gives 4.
    // Going past the tombstone takes one more step after this.
    const std::uint64_t gen = std::max(record_index_gen(fresh.extra), record_index_gen(tombstone->extra));
    fresh.extra.insert_or_assign("tsb.index_gen", Json(gen));
}

// The purged entry stored directly under the id, if any.
TsbResult<std::optional<StoredRecord>> tombstone_under(TsbLibrary& lib, const std::string& id) {
    TRY_ASSIGN(direct, get_stored_record(lib.container, id));
    if (direct && direct->purged) return direct;
    return std::optional<StoredRecord>();
}

// The returned entry is not finished: both callers still set folders, hashes and generation on it
// and must then put it. The packed leaves, when given, must come from the same nodes as the flat
// record.
TsbResult<StoredRecord> write_new_record(TsbLibrary& lib, const record::FlatRecord& flat,
                                         const std::optional<std::string>& key, std::uint64_t record_index,
                                         std::span<PackedLeaf> packed = {}, bool packed_from_nodes = false) {
    TRY_ASSIGN(written, write_record_v3(lib.container, flat, key, record_index, packed, packed_from_nodes));
    // The id was chosen free; an entry handed back unwritten belongs to another game.
    if (!written.written) return std::unexpected(TsbError::bad_schema("record id taken"));
    return std::move(written.entry);
}

// Takes as many leading digest bytes as the output holds, 16 of BLAKE3's 32. No version bits are
// set, so a derived id is plain hash output in UUID form.
void blake3_id_prefix(Blake3& h, Uuid& out) {
    const Blake3Digest d = h.finalize();
    std::copy_n(d.begin(), out.size(), out.begin());
}

// Fixes the byte order so that hashes agree between machines: 258 is fed as 02 01 followed by six
// zero bytes.
void append_u64_le(Blake3& h, std::uint64_t v) {
    std::array<std::uint8_t, 8> b{};
    for (std::size_t i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    h.update(b);
}

std::string header_json(const record::RecordMeta& meta) {
    velqa::base::JsonWriter w;
    write_record_header_json(meta, w);
    return w.str();
}

// Counts half moves by following first children from node 0: a chain 0, 1, 2 gives 2, and an empty
// list gives 0. An ordinal outside the list is an error, and the count check ends a walk that
// loops back on itself.
TsbResult<std::uint64_t> flat_main_line(const record::FlatRecord& flat) {
    std::uint64_t n = 0;
    for (std::uint64_t at = 0; !flat.nodes.empty() && flat.nodes[at].first_child; ++n) {
        at = *flat.nodes[at].first_child;
        if (at >= flat.nodes.size()) return std::unexpected(TsbError::bad_schema("child ordinal"));
        if (n > flat.nodes.size()) return std::unexpected(TsbError::bad_schema("child ordinal"));
    }
    return n;
}

// Stores a game without building its tree, for records too large or deep for one, or whose tree or
// hashes could not be made. It runs no search by content or main line, so the derived id is what
// recognises the game on a later import. The caller must have set flat.game_id and looked up the
// derived id.
TsbResult<AddOutcome> store_flat_directly(TsbLibrary& lib, record::FlatRecord flat, std::string_view key,
                                          std::uint64_t record_index, const Uuid& derived, const AddOptions& options) {
    // Taken before the game id may change and before merged_from.game_id may enter the metadata,
    // so it describes the game as it arrived.
    TRY_ASSIGN(hash, flat_tree_record_hash(flat));
    // An id that a stored game holds would hand that game back: the record takes its derived
    // id (free, or a tombstone, once the lookup above found no live record under it).
    const std::string original = *flat.game_id;
    const auto own = uuid_from_text(original);
    std::string id = own ? uuid_to_text(*own) : uuid_to_text(derived);
    if (own) {
        TRY_ASSIGN(holder, resolve_stored_record(lib, id));
        if (holder && !holder->purged) {
            id = uuid_to_text(derived);
            TRY_ASSIGN(again, resolve_stored_record(lib, id));
            if (again && !again->purged) id = uuid_to_text(new_uuid_v7(*lib.container.entropy));
            flat.meta.source_metadata.insert_or_assign("merged_from.game_id", original);
        }
    }
    flat.game_id = id;
    TRY_ASSIGN(tomb, tombstone_under(lib, id));
    const std::optional<std::string> source = key.empty() ? std::nullopt : std::optional<std::string>(key);
    TRY_ASSIGN(stored, write_new_record(lib, flat, source, record_index));
    stored.folders = options.folders;
    stored.extra.insert_or_assign("tsb.record_hash", Json(hex_encode_lower(hash)));
    TRY_ASSIGN(ply, flat_main_line(flat));
    stored.extra.insert_or_assign("tsb.ply_main", Json(ply));
    if (tomb) {
        start_above_tombstone(stored, tomb);
        stored.extra.insert_or_assign("tsb.index_gen", Json(record_index_gen(stored.extra) + 1));
    }
    TRY_STATUS(put_stored_record(lib.container, stored));
    TRY_STATUS(update_record_query_index(lib, stored));
    TRY_STATUS(sync_record_collections(lib, stored));
    TRY_STATUS(index_record_positions_paged(lib, stored));
    lib.changed = true;
    return AddOutcome{Kind::Added, stored.game_id, std::nullopt, false};
}

}  // namespace

// Confirms a hit in the main line tree against the hash kept in the record as lower-case hex. A
// purged record, or one without that hash, never confirms.
bool matches_mainline_hash(const std::array<std::uint8_t, 8>& mainline_hash, const StoredRecord& stored) {
    if (stored.purged) return false;
    const auto text = extra_text(stored.extra, "tsb.mainline_hash");
    return text && *text == hex_encode_lower(mainline_hash);
}

bool record_hash_matches(const std::array<std::uint8_t, 16>& record_hash, const StoredRecord& stored) {
    if (stored.purged) return false;
    const auto text = extra_text(stored.extra, "tsb.record_hash");
    return text && *text == hex_encode_lower(record_hash);
}

TsbResult<std::optional<std::string>> find_stored_duplicate(TsbLibrary& lib, const record::CanonicalRecord& record) {
    TRY_ASSIGN(h, record_identity_hashes(record));
    return stored_duplicate(lib, record, h);
}

namespace {

// A new game's link to its kept source, written with the record itself so that the record is
// put once: the source key and the id derived from it, an alias when the record has another.
struct SourceLink {
    std::string_view key;
    const std::string& derived;
};

// The flat form of `record` around nodes flattened from its tree before.
record::FlatRecord flat_around(const record::CanonicalRecord& record, std::vector<record::FlatNode> nodes) {
    record::FlatRecord flat;
    flat.meta = record.meta;
    flat.start_fen = record.start_fen;
    flat.game_id = record.game_id;
    flat.extra = record.extra;
    flat.nodes = std::move(nodes);
    return flat;
}

// The path for a whole tree: check folders, look for duplicates, settle the id, write nodes, then
// identity, record and positions. Nothing is written before the duplicate and suspect decisions,
// so a rejected game leaves no trace in the library.
TsbResult<AddOutcome> add_tree_record(TsbLibrary& lib, record::CanonicalRecord record, const AddOptions& options,
                                      const SourceLink* link, std::optional<RecordIdentity> hashes = std::nullopt) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // Checked before the search because the merge path uses the same folders. Smart folders are
    // refused as targets.
    for (std::uint32_t f : options.folders) {
        TRY_ASSIGN(folder, get_library_folder(lib, f));
        if (!folder || folder->smart) return std::unexpected(TsbError::bad_schema("invalid target folder"));
    }
    StageLap lap(lib);
    if (!hashes) {
        TRY_ASSIGN(computed, record_identity_hashes(record));
        hashes = computed;
    }
    const RecordIdentity& h = *hashes;
    TRY_ASSIGN(dup, stored_duplicate(lib, record, h));
    if (dup) return merge_into_duplicate(lib, *dup, record, options);

    TRY_ASSIGN(suspect, mainline_suspect(lib, h));
    lap.to(&AddStageTimes::duplicates);
    if (suspect && options.reject_suspects) return AddOutcome{Kind::RejectedSuspect, *suspect, std::nullopt, false};

    // The record keeps its own id unless a live or trashed record answers to it; a read
    // error here is an error, not a free id.
    const std::optional<std::string> came_with = record.game_id;
    // An id that is not a UUID leaves this empty: a game called "game-17" gets a new id, and the
    // old text becomes an alias further down. A UUID held by a live or trashed game also leads to
    // a new id, but the old one is kept only in the metadata.
    const auto own = came_with ? uuid_from_text(*came_with) : std::nullopt;
    bool taken = false;
    std::optional<StoredRecord> tomb;
    if (own) {
        TRY_ASSIGN(holder, resolve_stored_record(lib, uuid_to_text(*own)));
        taken = holder && !holder->purged;
    }
    const Uuid id = own && !taken ? *own : new_uuid_v7(*lib.container.entropy);
    record.game_id = uuid_to_text(id);
    if (taken) record.meta.source_metadata.insert_or_assign("merged_from.game_id", *came_with);
    {
        TRY_ASSIGN(t, tombstone_under(lib, *record.game_id));
        tomb = std::move(t);
    }
    const bool keep_ids = !(options.reassign_node_ids || taken);
    // Nodes made ready elsewhere carry the ids assign_node_ids gives them here.
    PreparedTreeAdd* ready = options.prepared;
    // Prepared nodes fit only the id they were made for. If the game had to take another id, or
    // needs new node ids, they are set aside and the work is done here.
    if (ready && (!keep_ids || ready->game_id != id || ready->nodes.empty())) ready = nullptr;
    if (!ready) TRY_STATUS(assign_node_ids(record, keep_ids, *lib.container.entropy));

    const std::optional<std::string> source =
        link && !link->key.empty() ? std::optional<std::string>(link->key) : std::nullopt;
    // Moves the nodes out of the caller's prepared object, which can therefore serve one add only.
    // A second use finds an empty list and falls back to flattening the tree.
    const record::FlatRecord flat = ready ? flat_around(record, std::move(ready->nodes))
                                          : record::flatten_record_tree(record);
    lap.to(&AddStageTimes::records);
    // The flat record must match the leaves node for node, so both come from the same prepared
    // object or neither does.
    TRY_ASSIGN(stored, ready ? write_new_record(lib, flat, source, 0, ready->leaves, true)
                             : write_new_record(lib, flat, source, 0));
    stored.source_missing_legacy = false;
    stored.folders = options.folders;
    if (options.modified_at) stored.modified_at = std::to_string(*options.modified_at);
    start_above_tombstone(stored, tomb);
    lap.to(&AddStageTimes::node_trees);
    TRY_STATUS(write_record_identity(lib, stored, record, h));
    lap.to(&AddStageTimes::identity);
    // The mark goes on both games, so either one shows the pair. The older record is read afresh,
    // and since its folders do not change it needs no collection sync.
    if (suspect) {
        stored.extra.insert_or_assign("tsb.suspect", Json(true));
        TRY_ASSIGN(other, resolve_or_not_found(lib, *suspect));
        other.extra.insert_or_assign("tsb.suspect", Json(true));
        TRY_STATUS(put_record_and_index(lib, other));
    }
    // A taken id must go on naming the game that holds it, so no alias is made in that case.
    if (!taken) TRY_STATUS(add_record_alias(lib, stored, came_with));
    if (link) TRY_STATUS(add_record_alias(lib, stored, link->derived));
    TRY_STATUS(write_back(lib, stored));
    lib.changed = true;
    lap.to(&AddStageTimes::index);
    // Independent of whether the prepared nodes were used: the heads were made from the game
    // before any id was given to it, so they still hold after a change of id.
    const PostingHeads* heads = options.prepared && options.prepared->positions ? &*options.prepared->positions : nullptr;
    TRY_STATUS(index_record_positions(lib, stored, record, heads));
    lap.to(&AddStageTimes::positions);
    if (suspect) return AddOutcome{Kind::AddedSuspect, stored.game_id, *suspect, false};
    return AddOutcome{Kind::Added, stored.game_id, std::nullopt, false};
}

}  // namespace

TsbResult<AddOutcome> add_game_record(TsbLibrary& lib, record::CanonicalRecord record, const AddOptions& options) {
    return add_tree_record(lib, std::move(record), options, nullptr);
}

// The target must exist and must not be a smart folder. An id without a stored record ends the
// call with an error, and the ids after it are not handled.
TsbStatus set_folder_membership(TsbLibrary& lib, std::span<const Uuid> game_ids, std::uint32_t folder_id,
                                bool include) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(cache, try_folder_cache(lib));
    const auto folder = cache->folders.find(folder_id);
    if (folder == cache->folders.end() || folder->second.smart)
        return std::unexpected(TsbError::bad_schema("target folder"));
    for (const Uuid& id : game_ids) {
        TRY_ASSIGN(r, resolve_or_not_found(lib, uuid_to_text(id)));
        // Removing first makes both directions repeatable. Adding 5 to {2, 9} gives {2, 5, 9}, and
        // adding it again gives the same, while removing a folder the record is not in changes
        // nothing.
        std::erase(r.folders, folder_id);
        if (include) {
            r.folders.push_back(folder_id);
            std::sort(r.folders.begin(), r.folders.end());
        }
        TRY_STATUS(write_back(lib, r));
    }
    lib.changed = true;
    return {};
}

// With a key, the id depends on key and index alone and the record is not read, which lets
// add_tree_from_source pass an empty one. Without a key it comes from the content and the index
// plays no part. Changing the tags, the order or the JSON form would change the ids, and games
// imported before would no longer be found by them.
TsbResult<Uuid> derived_record_id(const record::FlatRecord& flat, std::string_view key, std::uint64_t record_index) {
    Blake3 h;
    if (!key.empty()) {
        h.update(std::string_view("TSB2-SOURCE-RECORD"));
        h.update(key);
        append_u64_le(h, record_index);
    } else {
        h.update(std::string_view("TSB3-SEMANTIC-RECORD"));
        h.update(header_json(flat.meta));
        h.update(flat.start_fen);
        for (const record::FlatNode& n : flat.nodes) {
            velqa::base::JsonWriter w;
            record::write_flat_node_json(w, n);
            h.update(w.str());
        }
    }
    Uuid id{};
    blake3_id_prefix(h, id);
    return id;
}

TsbResult<std::array<std::uint8_t, 16>> flat_tree_record_hash(const record::FlatRecord& flat) {
    Blake3 h;
    h.update(std::string_view("TSB2-FLAT-TREE"));
    h.update(flat.start_fen);
    for (const record::FlatNode& n : flat.nodes) {
        // A node without a parent feeds all one bits, which keeps it apart from a child of node 0.
        // Parents enter as ordinals, so the node order is part of the hash.
        append_u64_le(h, n.parent ? *n.parent : ~std::uint64_t{0});
        h.update(n.value.move_uci);
        if (n.value.comment_external) h.update(*n.value.comment_external);
    }
    h.update(header_json(flat.meta));
    std::array<std::uint8_t, 16> out{};
    blake3_id_prefix(h, out);
    return out;
}

namespace {

// The derived id looked up: the game stored under it already, if any.
TsbResult<std::optional<AddOutcome>> found_from_source(TsbLibrary& lib, const std::string& derived) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(found, resolve_stored_record(lib, derived));
    if (found && !found->purged)
        return AddOutcome{found->trashed ? Kind::DuplicateInTrash : Kind::Merged, found->game_id, std::nullopt, false};
    return std::optional<AddOutcome>();
}

// A new game from a source added as a tree with its hashes, then linked to its source.
TsbResult<AddOutcome> add_sourced_tree(TsbLibrary& lib, record::CanonicalRecord tree, const RecordIdentity& hashes,
                                       std::string_view key, const std::string& derived, const AddOptions& options) {
    const SourceLink link{key, derived};
    TRY_ASSIGN(out, add_tree_record(lib, std::move(tree), options, &link, hashes));
    // A new record was written with its source and alias already.
    if (out.kind == Kind::RejectedSuspect || out.kind == Kind::Added || out.kind == Kind::AddedSuspect) return out;
    if (!uuid_from_text(out.game_id)) return std::unexpected(TsbError::bad_schema("UUID"));
    TRY_ASSIGN(r, resolve_or_not_found(lib, out.game_id));
    // The game went into one already stored, so that record now learns the source and the derived
    // id. The next import of the same source then ends at found_from_source without any hashing or
    // comparing. The key is listed once, however often it comes.
    if (!key.empty() && std::find(r.sources.begin(), r.sources.end(), key) == r.sources.end())
        r.sources.emplace_back(key);
    r.source_missing_legacy = false;
    TRY_STATUS(add_record_alias(lib, r, derived));
    TRY_STATUS(put_record_and_index(lib, r));
    return out;
}

// Whether the tree's flat form makes a tree again (unflatten_record): few enough nodes, none
// too deep.
bool fits_whole_tree(const record::RecordNode& root) {
    std::uint64_t n = 0;
    std::vector<std::pair<const record::RecordNode*, std::uint32_t>> todo{{&root, 0}};
    while (!todo.empty()) {
        const auto [at, depth] = todo.back();
        todo.pop_back();
        if (++n > kWholeTreeNodeLimit || depth > record::kMaxRecordDepth) return false;
        for (const auto& c : at->children) todo.emplace_back(&c, depth + 1);
    }
    return true;
}

}  // namespace

// Does the costly work of an add without touching the library. Each part that fails is left empty,
// and the add then computes it itself. The result must be passed along with the same game, and
// info must carry the position settings of the library that receives it.
PreparedTreeAdd prepare_tree_add(const record::CanonicalRecord& game, const Uuid& game_id, const LibraryInfo& info) {
    PreparedTreeAdd out;
    out.game_id = game_id;
    if (auto h = record_identity_hashes(game)) out.hashes = *h;
    if (auto heads = record_posting_heads(game, info.posidx_max_ply, info.posidx_mirror != 0))
        out.positions = std::move(*heads);
    record::CanonicalRecord tree = game;
    tree.game_id = uuid_to_text(game_id);
    OsEntropy entropy;  // not drawn on: the game has its id
    if (!assign_node_ids(tree, true, entropy)) return out;
    auto nodes = record::flatten_record_tree(std::move(tree)).nodes;
    // Packed while the nodes are still here, then both are handed over together. On failure the
    // nodes stay empty, which tells add_tree_record to do this work itself.
    auto leaves = pack_node_tree_leaves(nodes);
    if (!leaves) return out;
    out.nodes = std::move(nodes);
    out.leaves = std::move(*leaves);
    return out;
}

// Looks up the derived id first, then prefers the tree path with its full duplicate search. The
// direct store is the fallback for too many nodes, a flat form that makes no tree, or hashes that
// fail.
TsbResult<AddOutcome> add_record_from_source(TsbLibrary& lib, record::FlatRecord flat, std::string_view key,
                                             std::uint64_t record_index, const AddOptions& options) {
    TRY_ASSIGN(derived, derived_record_id(flat, key, record_index));
    const std::string derived_text = uuid_to_text(derived);
    // A game without an id takes the derived one, so the same source record gets the same id on
    // each import. It also meets what store_flat_directly needs, which reads the id without a
    // check.
    if (!flat.game_id) flat.game_id = derived_text;
    TRY_ASSIGN(found, found_from_source(lib, derived_text));
    if (found) return *found;

    if (flat.nodes.size() <= kWholeTreeNodeLimit) {
        auto tree = record::unflatten_record(flat);
        std::optional<RecordIdentity> hashes;
        if (tree)
            if (auto h = record_identity_hashes(*tree)) hashes = *h;
        if (hashes) return add_sourced_tree(lib, std::move(*tree), *hashes, key, derived_text, options);
    }
    return store_flat_directly(lib, std::move(flat), key, record_index, derived, options);
}

// Spares a game that is already a tree the way through the flat form and back. The id comes out as
// in add_record_from_source, because with a key it depends on key and index only.
TsbResult<AddOutcome> add_tree_from_source(TsbLibrary& lib, record::CanonicalRecord game, std::string_view key,
                                           std::uint64_t record_index, const AddOptions& options) {
    // Without a key the derived id is made from the flat form.
    if (key.empty() || !fits_whole_tree(game.root))
        return add_record_from_source(lib, record::flatten_record_tree(std::move(game)), key, record_index, options);
    TRY_ASSIGN(derived, derived_record_id(record::FlatRecord{}, key, record_index));
    const std::string derived_text = uuid_to_text(derived);
    if (!game.game_id) game.game_id = derived_text;
    TRY_ASSIGN(found, found_from_source(lib, derived_text));
    if (found) return *found;
    // As the flat form's tree would come out of it.
    game.tsm_version = record::kTsmVersion;
    // Prepared hashes are taken as they are and not compared with the game, so they must have been
    // made from this very record.
    auto hashes = options.prepared && options.prepared->hashes ? TsbResult<RecordIdentity>(*options.prepared->hashes)
                                                               : record_identity_hashes(game);
    if (hashes) return add_sourced_tree(lib, std::move(game), *hashes, key, derived_text, options);
    return store_flat_directly(lib, record::flatten_record_tree(std::move(game)), key, record_index, derived, options);
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
