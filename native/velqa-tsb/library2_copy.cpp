// Records between libraries: a record copied with its kept sources, node tree, aliases and
// index entries; the alias writer and the record write that keeps the query index in step.
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/compaction.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"

#include <algorithm>

namespace velqa::tsb {
namespace {

// The expression runs once, and its error leaves the calling function at once. The expansion is
// several statements and declares var in the calling scope, so it cannot be the body of an
// unbraced if.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

// A mark that is missing, not a string, not hex or not exactly size bytes long reads as absent, so
// copy_record skips its index entry instead of failing.
std::optional<Bytes> hex_mark(const record::JsonMap& extra, std::string_view key, std::size_t size) {
    const auto it = extra.find(key);
    if (it == extra.end() || !it->second.if_string()) return std::nullopt;
    auto bytes = hex_decode(*it->second.if_string());
    if (!bytes || bytes->size() != size) return std::nullopt;
    return std::move(*bytes);
}

// The id after the hash keeps records with equal hashes under separate keys that share a prefix.
Bytes joined(ByteView a, const Uuid& b) {
    Bytes out(a.begin(), a.end());
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

TsbStatus copy_record_sources(TsbLibrary& source, const StoredRecord& record, TsbLibrary& target) {
    for (const std::string& key : record.sources) {
        TRY_ASSIGN(info, get_source_info(source.container, key));
        if (!info) return std::unexpected(TsbError::bad_schema("source missing"));
        TRY_ASSIGN(have, get_source_info(target.container, key));
        if (have) continue;
        const auto length = parse_source_length(info->length);
        if (!length) return std::unexpected(TsbError::bad_schema("source length"));
        TRY_ASSIGN(stored, copy_kept_source(target, info->name, info->family, source, key, *length));
        // The source's info is written whole over the new entry when the aliases that
        // copy_kept_source reports differ from it.
        if (stored.aliases != info->aliases) {
            TRY_ASSIGN(blob, source_info_to_tbv(*info));
            TRY_STATUS(paged_tree_put(target.container, "sources", key_of(key), blob));
        }
    }
    return {};
}

}  // namespace

TsbStatus put_record_and_index(TsbLibrary& lib, const StoredRecord& record) {
    TRY_STATUS(put_stored_record(lib.container, record));
    return update_record_query_index(lib, record);
}

// The alias tree entry is written first and the record then changes in memory only, so the caller
// must store the record afterwards. Having nothing to add, as with the record's own id or text
// that is no UUID, counts as success.
TsbStatus add_record_alias(TsbLibrary& lib, StoredRecord& record, const std::optional<std::string>& alias) {
    if (!alias || *alias == record.game_id) return {};
    const auto alias_id = uuid_from_text(*alias);
    if (!alias_id) return {};
    TRY_ASSIGN(holder, get_stored_record(lib.container, *alias));
    if (holder) return {};
    if (std::find(record.aliases.begin(), record.aliases.end(), *alias) != record.aliases.end()) return {};
    const auto own = uuid_from_text(record.game_id);
    if (!own) return std::unexpected(TsbError::bad_schema("UUID"));
    TRY_STATUS(paged_tree_put(lib.container, kAliasesTree, *alias_id, *own));
    record.aliases.push_back(*alias);
    return {};
}

// The length is not checked here; copy_record tests for 16 bytes before it uses the hash as a key.
std::optional<Bytes> extra_record_hash(const record::JsonMap& extra) {
    const auto it = extra.find("tsb.record_hash");
    if (it == extra.end() || !it->second.if_string()) return std::nullopt;
    auto bytes = hex_decode(*it->second.if_string());
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

namespace {

// Shared body of the two public copies. A null tombstone means a fresh ordinal and a new
// "record_order" key. Otherwise the tombstone's ordinal must already be known to parse, because it
// is dereferenced here without a test.
TsbResult<StoredRecord> copy_record(TsbLibrary& source, const Uuid& game_id, TsbLibrary& target,
                                    const StoredRecord* tombstone) {
    TRY_ASSIGN(found, resolve_stored_record(source, uuid_to_text(game_id)));
    if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    StoredRecord record = std::move(*found);
    TRY_STATUS(copy_record_sources(source, record, target));
    TsbContainer& c = target.container;
    if (c.store_version != 3)
        return std::unexpected(TsbError::bad_schema("thư viện v2 phải migrate sang v3 trước khi ghi"));
    if (!record.tsb_page) return std::unexpected(TsbError::bad_schema("cây node rỗng"));
    TRY_ASSIGN(tree, paged_tree_copy(source.container, PageRef::of_stored(*record.tsb_page), c, "$node", {}, 1));
    if (!tree) return std::unexpected(TsbError::bad_schema("cây node rỗng"));
    record.tsb_page = *tree;

    const auto id = uuid_from_text(record.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    // A tombstone keeps its ordinal and "record_order" key; the copy's generation goes above
    // the tombstone's so that its old postings stay stale.
    const std::uint64_t ordinal = tombstone ? *parse_node_count(tombstone->ordinal) : c.manifest.next_game_ord++;
    ++c.manifest.live_records;
    record.ordinal = std::to_string(ordinal);
    // A record that was in the source's trash arrives live, in step with the live_records count
    // raised above.
    record.trashed = false;
    // With generations 3 in the source and 5 in the tombstone, the copy gets max(3, 5) + 1 = 6.
    if (tombstone)
        record.extra.insert_or_assign(
            "tsb.index_gen",
            velqa::base::Json(std::max(record_index_gen(record.extra), record_index_gen(tombstone->extra)) + 1));
    // The keys outside "tsb." are gathered before retain_library_marks gets to change
    // record.extra.
    if (!record.record_extra) {
        record::JsonMap own;
        for (const auto& [k, v] : record.extra)
            if (!k.starts_with("tsb.")) own.emplace(k, v);
        record.record_extra = std::move(own);
    }
    retain_library_marks(record.extra);

    if (!tombstone) TRY_STATUS(paged_tree_put(c, kRecordOrderTree, ordinal_key(ordinal), *id));
    for (const std::string& alias : record.aliases) {
        const auto alias_id = uuid_from_text(alias);
        // An alias that is no UUID, names the record itself or already finds a record in the
        // target gets no tree entry; the record's own alias list stays as it was.
        if (!alias_id || *alias_id == *id) continue;
        TRY_ASSIGN(holder, get_stored_record(c, alias));
        if (holder) continue;
        TRY_STATUS(paged_tree_put(c, kAliasesTree, *alias_id, *id));
    }
    // This tree is keyed by the hash alone and so has room for one id per hash, while the content
    // and mainline trees below add the id to the key.
    if (auto h = extra_record_hash(record.extra); h && h->size() == 16)
        TRY_STATUS(paged_tree_put(c, kRecordHashTree, *h, *id));
    if (auto h = hex_mark(record.extra, "tsb.content_hash", 16))
        TRY_STATUS(paged_tree_put(c, kContentHashTree, joined(*h, *id), *id));
    if (auto h = hex_mark(record.extra, "tsb.mainline_hash", 8))
        TRY_STATUS(paged_tree_put(c, kMainlineHashTree, joined(*h, *id), *id));
    TRY_STATUS(put_record_and_index(target, record));

    // A tree that fails to load whole, or has no identity hashes, does not end the copy: its
    // positions are indexed by the paged routine instead.
    auto whole = load_record_tree(target, record.game_id);
    if (whole && record_identity_hashes(*whole)) {
        TRY_STATUS(index_record_positions(target, record, *whole));
    } else {
        TRY_STATUS(index_record_positions_paged(target, record));
    }
    target.changed = true;
    return record;
}

}  // namespace

TsbResult<StoredRecord> copy_record_with_sources(TsbLibrary& source, const Uuid& game_id, TsbLibrary& target) {
    return copy_record(source, game_id, target, nullptr);
}

TsbResult<StoredRecord> copy_record_over_tombstone(TsbLibrary& source, const Uuid& game_id, TsbLibrary& target,
                                                   const StoredRecord& tombstone) {
    // Checked before anything is written, since copy_record relies on a readable ordinal and keeps
    // using the tombstone's place in the record order.
    if (!tombstone.purged || !parse_node_count(tombstone.ordinal))
        return std::unexpected(TsbError::bad_schema("tombstone"));
    return copy_record(source, game_id, target, &tombstone);
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
