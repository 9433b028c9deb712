/*
 * Builds, encodes and decodes a library's information record, and drives the library handle from
 * creation through commits to compaction. Writers change trees in the container's memory and raise
 * change marks; commit_tsb_library then works off the pending index queue, puts the info record,
 * folder table and position postings, and commits the container last. A bulk writer brackets its
 * work with begin_position_hold and release_held_positions, and in between, commits leave the
 * queue and the held postings alone. The two sides share the "pending_index" tree, whose one-byte
 * marks say which records still need indexing.
 */
#include "velqa-tsb/library_info.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include <chrono>
#include <cstdio>

namespace velqa::tsb {
namespace {

// The view borrows the characters of `s`, so it must not outlive them; here it wraps tree key
// constants for the length of a call.
ByteView as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace

// Sets just the name, language and format tag; the rest keeps the defaults of the struct, such as
// a posidx_max_ply of 40 and a posidx_mirror of 1.
LibraryInfo library_info_new(std::string_view name) {
    LibraryInfo info;
    info.name = std::string(name);
    info.language = std::string(kLibinfoLanguageDefault);
    info.format_tag = std::string(kLibinfoFormatTagDefault);
    return info;
}

// The order of the writes is the format: decode_libinfo_frame reads the same fields back in the
// same order, so a change here needs the same change there. An export_policy above
// kExportPolicyMax or a posidx_mirror above 1 is written as it is, but would be refused on
// decoding.
Bytes encode_libinfo(const LibraryInfo& info) {
    Bytes out;
    write_nfc_string(out, info.name);
    write_nfc_string(out, info.extra_text_1);
    write_nfc_string(out, info.extra_text_2);
    write_nfc_string(out, info.extra_text_3);
    write_nfc_string(out, info.language);
    write_u8(out, info.export_policy);
    write_u8(out, info.posidx_max_ply);
    write_u8(out, info.posidx_mirror);
    write_nfc_string(out, info.format_tag);
    // The count goes first because the entries carry no end mark; the pairs follow in vector
    // order, which decoding keeps.
    write_varint_u64(out, info.properties.size());
    for (const auto& [key, value] : info.properties) {
        write_nfc_string(out, key);
        write_bytes_prefixed(out, value);
    }
    return out;
}

// Strict: the first field that fails to read ends the decoding with its error, and the partly
// filled `info` is dropped.
TsbResult<LibraryInfo> decode_libinfo_frame(ByteView bytes) {
    ByteReader r(bytes);
    LibraryInfo info;
    // The five leading strings are read through pointers in the order encode_libinfo writes them,
    // so this list must stay in step with it.
    for (std::string* field :
         {&info.name, &info.extra_text_1, &info.extra_text_2, &info.extra_text_3, &info.language}) {
        auto s = r.read_string();
        if (!s) return std::unexpected(s.error());
        *field = *std::move(s);
    }
    auto policy = r.read_u8();
    if (!policy) return std::unexpected(policy.error());
    if (*policy > kExportPolicyMax) return std::unexpected(TsbError::bad_schema("export_policy lạ"));
    info.export_policy = *policy;
    auto max_ply = r.read_u8();
    if (!max_ply) return std::unexpected(max_ply.error());
    info.posidx_max_ply = *max_ply;
    auto mirror = r.read_u8();
    if (!mirror) return std::unexpected(mirror.error());
    if (*mirror > 1) return std::unexpected(TsbError::bad_schema("posidx_mirror lạ"));
    info.posidx_mirror = *mirror;
    auto tag = r.read_string();
    if (!tag) return std::unexpected(tag.error());
    info.format_tag = *std::move(tag);
    // A property takes at least two bytes, a length for the key and one for the value, even when
    // both are empty.
    auto count = r.read_count(2);
    if (!count) return std::unexpected(count.error());
    info.properties.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto key = r.read_string();
        if (!key) return std::unexpected(key.error());
        auto value = r.read_bytes_prefixed();
        if (!value) return std::unexpected(value.error());
        // The value is copied into its own Bytes, so the result does not depend on the input
        // buffer. Repeated keys are not merged; they stay as separate pairs.
        info.properties.emplace_back(*std::move(key), Bytes(value->begin(), value->end()));
    }
    // Bytes left over after the last property make the record invalid, so a longer layout is
    // refused rather than half read.
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return info;
}

namespace {

// The marks are ASCII digits, not numbers: done is the byte 0x30, so comparing a mark with plain 0
// would not match.
constexpr std::uint8_t kPendingDone = '0', kPendingWhole = '1', kPendingPaged = '2';

// A key that is absent, not a string, not valid hex or of the wrong length gives nullopt alike,
// and the caller then skips that identity entry. For a `size` of 16 the text must decode to
// exactly 16 bytes, which is 32 hex digits.
std::optional<Bytes> info_hex_mark(const record::JsonMap& extra, std::string_view key, std::size_t size) {
    const auto it = extra.find(key);
    if (it == extra.end() || !it->second.if_string()) return std::nullopt;
    auto bytes = hex_decode(*it->second.if_string());
    if (!bytes || bytes->size() != size) return std::nullopt;
    return std::move(*bytes);
}

// A held record's identity entries, from the hashes its marks keep; those there stay, and a
// record hash another record answers to keeps that record.
TsbStatus put_identity_from_marks(TsbLibrary& lib, const StoredRecord& r, const Uuid& id) {
    // Keeps a failed read apart from a taken key: the error goes up, while true or false says
    // whether the key is free.
    auto absent = [&](std::string_view tree, const Bytes& key) -> TsbResult<bool> {
        auto v = identity_tree_get(lib, tree, key);
        if (!v) return std::unexpected(v.error());
        return !*v;
    };
    // A key already present counts as success and is not overwritten, so running this again for
    // the same record changes nothing.
    auto put = [&](std::string_view tree, const Bytes& key) -> TsbStatus {
        auto free = absent(tree, key);
        if (!free) return std::unexpected(free.error());
        return *free ? identity_tree_put(lib, tree, key, id) : TsbStatus{};
    };
    // Appending the record id makes the key unique per record: a 16-byte hash becomes 32 bytes and
    // an 8-byte one 24. Records with the same hash then sit side by side under that hash as
    // prefix.
    auto joined = [&](Bytes h) {
        h.insert(h.end(), id.begin(), id.end());
        return h;
    };
    // The record hash is the key on its own, so one hash names one record, and the first entry put
    // stays.
    if (auto h = info_hex_mark(r.extra, "tsb.record_hash", 16))
        if (auto s = put(kRecordHashTree, *h); !s) return s;
    // Content and mainline hashes may be shared by several records, hence the joined keys.
    if (auto h = info_hex_mark(r.extra, "tsb.content_hash", 16))
        if (auto s = put(kContentHashTree, joined(*h)); !s) return s;
    if (auto h = info_hex_mark(r.extra, "tsb.mainline_hash", 8))
        if (auto s = put(kMainlineHashTree, joined(*h)); !s) return s;
    return {};
}

// One queued record: "1" from its whole tree (too large for one: page by page), "2" page by
// page. A record that cannot be indexed is logged and marked done, so it cannot block every
// later commit.
void index_pending(TsbLibrary& lib, const Key& key, std::uint8_t how) {
    // The copy does not check the length, so `key` must be no longer than a Uuid; work_off_pending
    // lets through 16-byte keys alone.
    Uuid id{};
    std::copy(key.begin(), key.end(), id.begin());
    const std::string text = uuid_to_text(id);
    // The lambda gathers the early returns into one status, so a failure at any step ends in the
    // single log line below and not in the caller.
    TsbStatus done = [&]() -> TsbStatus {
        auto stored = resolve_stored_record(lib, text);
        if (!stored) return std::unexpected(stored.error());
        // The record is no longer stored, so there is nothing to index and the entry counts as
        // done.
        if (!*stored) return {};
        // A held record's query index entries may be missing too; the update is a no-op
        // where they are there.
        if (auto s = update_record_query_index(lib, **stored); !s) return s;
        // A purged record gets its query index update above but no identity entries and no
        // postings.
        if ((*stored)->purged) return {};
        if (auto s = put_identity_from_marks(lib, **stored, id); !s) return s;
        if (how == kPendingWhole) {
            auto tree = load_record_tree(lib, text);
            if (tree) return index_record_positions(lib, **stored, *tree);
            // Exceeding the limit is the one load error that falls through to the paged route;
            // other errors end this record's indexing.
            if (tree.error().kind != TsbErrorKind::LimitExceeded) return std::unexpected(tree.error());
        }
        return index_record_positions_paged(lib, **stored);
    }();
    if (!done)
        std::fprintf(stderr, "[library] không lập chỉ mục thế cờ được cho ván %s: %s\n", text.c_str(),
                     to_text(done.error()).c_str());
}

// Reads the queue in pages of 100, going on after the last key seen. Finished entries are
// overwritten with the done mark, not removed, so the key order holds during the scan and later
// scans step over them.
TsbStatus work_off_pending(TsbLibrary& lib) {
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(lib.container, kPendingIndexTree, {}, after, 100);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) return {};
        for (const auto& [k, v] : *page) {
            // Entries that are done or have an unknown mark are passed over before the key length
            // is looked at; a bad length is an error for queued entries alone.
            if (v.size() != 1 || (v[0] != kPendingWhole && v[0] != kPendingPaged)) continue;
            if (k.size() != 16) return std::unexpected(TsbError::bad_schema("UUID"));
            index_pending(lib, k, v[0]);
            // Marked after the indexing, whether that worked or was logged as failed. If this put
            // fails the loop stops, and the entries behind it stay queued.
            if (auto put = paged_tree_put(lib.container, kPendingIndexTree, k, ByteView(&kPendingDone, 1)); !put)
                return put;
        }
        after = page->back().first;
    }
}

}  // namespace

// Sums how often the marks were raised, not whether they are set. Clearing a mark at a commit does
// not lower it: info_dirty set, committed and set again adds 2.
std::uint64_t library_change_count(const TsbLibrary& lib) {
    return lib.changed.raised + lib.info_dirty.raised + lib.folders_dirty.raised;
}

// The order matters: queue work comes first because it may itself add postings, and commit_v3
// comes last so that the info record, folders and postings put before it are part of the same
// commit.
TsbResult<std::uint64_t> commit_tsb_library(TsbLibrary& lib) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    // While positions are held, the only queued records are the held ones.
    if (!lib.hold_positions)
        if (auto s = work_off_pending(lib); !s) return std::unexpected(s.error());
    if (lib.info_dirty) {
        const Bytes encoded = encode_libinfo(lib.info);
        if (auto put = paged_tree_put(lib.container, kSettingsTree, as_bytes(kLibinfoKey), encoded); !put) {
            return std::unexpected(put.error());
        }
    }
    if (lib.folders_dirty)
        if (auto s = flush_folder_cache(lib); !s) return std::unexpected(s.error());
    if (!lib.hold_positions)
        if (auto s = apply_pending_postings(lib); !s) return std::unexpected(s.error());
    // The held records are not in this commit, nor in its counts.
    CommitManifest& m = lib.container.manifest;
    // With records held, the manifest in memory already counts them, so the base counts are
    // swapped in for the commit alone. With 100 live records before the hold and 5 held, 105 is
    // saved here, 100 is written, and 105 is put back.
    const std::array<std::uint64_t, 3> counts{m.next_game_ord, m.live_records, m.trashed_records};
    if (lib.hold_records)
        m.next_game_ord = lib.held_base_next_ord, m.live_records = lib.held_base_live,
        m.trashed_records = lib.held_base_trashed;
    // The result is looked at after the counts are restored, so a failed commit does not leave the
    // base counts in memory.
    auto committed = commit_v3(lib.container);
    if (lib.hold_records)
        lib.container.manifest.next_game_ord = counts[0], lib.container.manifest.live_records = counts[1],
        lib.container.manifest.trashed_records = counts[2];
    // Returning before the marks are cleared keeps them set, so the next commit writes the info
    // record and folders again.
    if (!committed) return std::unexpected(committed.error());
    lib.info_dirty = false;
    lib.folders_dirty = false;
    lib.changed = false;
    return *committed;
}

namespace {

// The identity trees are held in every hold, the record trees just when hold_records is set, so
// that flag must be decided before this call.
void hold_trees(TsbLibrary& lib) {
    for (const std::string_view tree : {kRecordHashTree, kContentHashTree, kMainlineHashTree})
        hold_tree(lib.container, tree);
    if (!lib.hold_records) return;
    hold_tree(lib.container, kRecordsTree);
    hold_tree(lib.container, kRecordOrderTree);
    const CommitManifest& m = lib.container.manifest;
    // Taken at the start of each hold, before further records are added; commits during the hold
    // write these numbers.
    lib.held_base_next_ord = m.next_game_ord, lib.held_base_live = m.live_records;
    lib.held_base_trashed = m.trashed_records;
}

}  // namespace

// A call during a running hold changes nothing, not even when its options differ. If the work
// before the hold fails, no hold is started.
TsbStatus begin_position_hold(TsbLibrary& lib, bool with_query_index, bool with_records) {
    if (lib.hold_positions) return {};
    // Work queued before the hold is done now: while holding, commits leave the queue alone.
    if (auto s = work_off_pending(lib); !s) return s;
    if (auto s = apply_pending_postings(lib); !s) return s;
    lib.hold_positions = true;
    lib.hold_query_index = with_query_index;
    // Records are held only together with the query index: with_records true and with_query_index
    // false gives a hold without the records.
    lib.hold_records = with_records && with_query_index;
    hold_trees(lib);
    return {};
}

TsbStatus hold_record_positions(TsbLibrary& lib, const Uuid& id) {
    // The set makes this cheap to repeat: a second call for the same id returns before touching
    // the queue.
    if (!lib.held_records.insert(id).second) return {};
    // A held record is committed with its postings and index entries, never queued.
    if (lib.hold_records) return {};
    return paged_tree_put(lib.container, kPendingIndexTree, id, ByteView(&kPendingWhole, 1));
}

// Runs through to the end without early returns, since the held trees must be put and the hold
// state reset after a failure too. `s` carries the status along and is returned last.
TsbStatus release_held_positions(TsbLibrary& lib, bool keep_holding) {
    const auto t0 = std::chrono::steady_clock::now();
    TsbStatus s;
    if (lib.hold_query_index) {
        // Indexed from the records as stored (held ones read from memory): the hold is off
        // while the pass runs. A first position index's leaves are packed on another thread
        // meanwhile and written before any of the query index's pages, as before.
        PackedPostings packing = pack_pending_postings_ahead(lib);
        lib.hold_positions = false;
        // Records whether update_query_index_of called the callback, so that the postings are
        // applied by the fallback below when it did not.
        bool applied = false;
        auto apply = [&] {
            applied = true;
            return apply_pending_postings(lib, &packing);
        };
        s = update_query_index_of(lib, lib.held_records, apply);
        // An error from this late call replaces the one in `s`; if it succeeds, the earlier error
        // stays.
        if (!applied)
            if (auto a = apply(); !a) s = a;
    } else {
        s = apply_pending_postings(lib);
    }
    // The records and identity entries, whatever failed before: a failure leaves the
    // records' postings queued only when they were queued at all (records not held).
    if (auto put = put_held_trees(lib.container); !put && s) s = put;
    // Remembered because the flag is cleared next, while both the queue marking and a renewed hold
    // still depend on it.
    const bool records_held = lib.hold_records;
    lib.hold_records = false;
    std::vector<KeyValue> done;
    // Held records were never queued, so the loop is skipped for them; an error in `s` also stops
    // it, which leaves the remaining marks queued.
    for (auto it = lib.held_records.begin(); s && !records_held && it != lib.held_records.end(); ++it) {
        done.emplace_back(Key(it->begin(), it->end()), Bytes{kPendingDone});
        // Writes a full batch or the last, shorter one: five records with a batch size of two
        // would go out as 2, 2 and 1.
        if (done.size() == kPostingBatch || std::next(it) == lib.held_records.end()) {
            // A moved-from vector has no promised content, so the clear that follows is needed
            // before it is filled again.
            s = paged_tree_put_batch(lib.container, kPendingIndexTree, std::move(done));
            done.clear();
        }
    }
    lib.held_records.clear();
    // After a failure the hold ends as well: the queue still names the records whose
    // postings were not put, and the next commit indexes them from the stored records.
    lib.hold_positions = s && keep_holding;
    // Holding again takes a new base through hold_trees, so the records just put are counted by
    // the next commit.
    if (lib.hold_positions) {
        lib.hold_records = records_held;
        hold_trees(lib);
    }
    if (lib.stage_times)
        lib.stage_times->position_pass += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return s;
}

TsbStatus identity_tree_put(TsbLibrary& lib, std::string_view tree, ByteView key, ByteView value) {
    return paged_tree_put(lib.container, tree, key, value);
}

TsbResult<std::optional<Bytes>> identity_tree_get(TsbLibrary& lib, std::string_view tree, ByteView key) {
    return paged_tree_get_named(lib.container, tree, key);
}

// The scan starts at the beginning of `prefix`, with no way to go on after `limit` entries; with a
// hash as prefix it finds the records that share it.
TsbResult<std::vector<KeyValue>> identity_tree_scan(TsbLibrary& lib, std::string_view tree, ByteView prefix,
                                                    std::size_t limit) {
    return paged_tree_scan_named(lib.container, tree, prefix, std::nullopt, limit);
}

bool has_identity_tree(const TsbLibrary& lib, std::string_view tree) { return has_named_tree(lib.container, tree); }

// Walks the whole queue in pages of 1000, since done entries stay in the tree and must be told
// apart by their mark.
std::uint64_t has_pending_index(TsbLibrary& lib) {
    std::uint64_t n = 0;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(lib.container, kPendingIndexTree, {}, after, 1000);
        if (!page) {
            // A failed scan drops the count reached so far and gives 0; the error is passed to
            // record_library_error instead of the caller.
            record_library_error(lib, page.error());
            return 0;
        }
        if (page->empty()) return n;
        for (const auto& [k, v] : *page)
            if (v.size() == 1 && (v[0] == kPendingWhole || v[0] == kPendingPaged)) ++n;
        after = page->back().first;
    }
}

TsbResult<TsbLibrary> create_tsb_library(std::unique_ptr<ContainerStorage> storage, LibraryInfo info,
                                         const KeySlotSpec& protection, std::unique_ptr<EntropySource> entropy) {
    auto c = create_container(std::move(storage), protection, std::move(entropy));
    if (!c) return std::unexpected(c.error());
    return library_init_new(std::move(*c), std::move(info));
}

// Refuses while marks are set, postings are pending or the queue has open entries, so the caller
// must commit first. The source handle stays as it is.
TsbResult<TsbLibrary> compact_tsb_library(TsbLibrary& lib, std::unique_ptr<ContainerStorage> target) {
    if (lib.changed || lib.info_dirty || lib.folders_dirty || !lib.pending_postings.empty() ||
        has_pending_index(lib) != 0)
        return std::unexpected(TsbError::bad_schema("commit before compaction"));
    auto copy = compact_container_into(lib.container, std::move(target), {});
    if (!copy) return std::unexpected(copy.error());
    // The new handle starts with default state: no hold, no pending postings and unset marks. The
    // info and the folder cache are carried over from the source.
    TsbLibrary out{std::move(*copy), lib.info};
    out.folders = lib.folders;
    return out;
}

// Has the same preconditions as compact_tsb_library and builds the handle the same way; the
// container copy is made with `protection`.
TsbResult<TsbLibrary> compact_tsb_library_rekeyed(TsbLibrary& lib, std::unique_ptr<ContainerStorage> target,
                                                  const KeySlotSpec& protection) {
    if (lib.changed || lib.info_dirty || lib.folders_dirty || !lib.pending_postings.empty() ||
        has_pending_index(lib) != 0)
        return std::unexpected(TsbError::bad_schema("commit before compaction"));
    auto copy = compact_container_rekeyed(lib.container, std::move(target), protection);
    if (!copy) return std::unexpected(copy.error());
    TsbLibrary out{std::move(*copy), lib.info};
    out.folders = lib.folders;
    return out;
}

TsbResult<TsbLibrary> library_init_new(TsbContainer&& container, LibraryInfo info) {
    TsbLibrary lib{std::move(container), std::move(info)};
    // An empty folder set, as opposed to an absent one, lets the first commit write the folder
    // table without loading one.
    lib.folders.emplace();
    // Both marks are needed for the first commit to write the info record and the folder table,
    // which a new container does not hold yet.
    lib.info_dirty = true;
    lib.folders_dirty = true;
    lib.changed = true;
    const std::uint8_t up_to_date = 1;
    // Put before the commit so that the mark is part of the library's first commit.
    TsbStatus status = paged_tree_put(lib.container, kSettingsTree, as_bytes(kQueryIndexKey), ByteView(&up_to_date, 1));
    if (status) {
        auto committed = commit_tsb_library(lib);
        if (!committed) status = std::unexpected(committed.error());
    }
    // On this path `lib` goes out of scope with the container it took over, so the caller gets the
    // error and no handle.
    if (!status) return std::unexpected(status.error());
    return lib;
}

}  // namespace velqa::tsb
