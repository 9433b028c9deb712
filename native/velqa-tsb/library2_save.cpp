/*
 * Writes changed records back over the stored ones. save_record_tree replaces the whole node tree:
 * it refuses a duplicate, builds the new tree, then stores the record with its identity marks and
 * indexes. set_record_meta edits header fields, tags, stars and folders, and goes through
 * save_record_tree only when an edited field belongs to the record's identity. Both change a copy
 * of the stored record, and both require a writable library.
 */
#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/page.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/pos.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/text.hpp"
#include "velqa-tsb/write_record.hpp"

#include <algorithm>

namespace velqa::tsb {
namespace {

// Only the error layer is removed: a lookup that succeeds with nothing found still has to be
// tested for none afterwards.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// `s_` lives inside the `if`, so the macro can be repeated in one block.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

using velqa::base::Json;

// Counts steps, not nodes: a root alone gives 0, a root with a child and a grandchild gives 2.
std::uint64_t main_line_length(const record::RecordNode& root) {
    std::uint64_t n = 0;
    for (const record::RecordNode* at = &root; !at->children.empty(); at = &at->children.front()) ++n;
    return n;
}

// A change to one of these field ids makes set_record_meta save the tree again, which renews the
// hashes.
bool is_identity_field(std::uint32_t id) { return id == 4 || id == 6 || id == 9 || id == 40 || id == 50; }

}  // namespace

// Hashing comes first, so a record that cannot be hashed leaves the marks and the identity trees
// untouched.
TsbStatus write_record_identity(TsbLibrary& lib, StoredRecord& stored, const record::CanonicalRecord& record) {
    TRY_ASSIGN(h, record_identity_hashes(record));
    return write_record_identity(lib, stored, record, h);
}

// Sets the marks in `stored` but does not store it; the caller must do that afterwards. The
// record-hash entry is put without a look at its present holder, which is why save_record_tree
// checks for one beforehand.
TsbStatus write_record_identity(TsbLibrary& lib, StoredRecord& stored, const record::CanonicalRecord& record,
                                const RecordIdentity& h) {
    stored.extra.insert_or_assign("tsb.record_hash", Json(hex_encode_lower(h.record_hash)));
    stored.extra.insert_or_assign("tsb.content_hash", Json(hex_encode_lower(h.content_hash)));
    stored.extra.insert_or_assign("tsb.mainline_hash", Json(hex_encode_lower(h.mainline_hash)));
    stored.extra.insert_or_assign("tsb.ply_main", Json(main_line_length(record.root)));
    const auto gen = stored.extra.find("tsb.index_gen");
    // Starts at 1 when the mark is missing or not an unsigned number; otherwise 4 becomes 5.
    const std::uint64_t next = gen != stored.extra.end() && gen->second.if_uint() ? *gen->second.if_uint() + 1 : 1;
    stored.extra.insert_or_assign("tsb.index_gen", Json(next));
    const auto id = uuid_from_text(stored.game_id);
    if (!id) return std::unexpected(TsbError::bad_schema("UUID"));
    // Hash followed by id, so several records can share a content or mainline hash without
    // replacing each other's entries.
    Bytes content(h.content_hash.begin(), h.content_hash.end());
    content.insert(content.end(), id->begin(), id->end());
    Bytes mainline(h.mainline_hash.begin(), h.mainline_hash.end());
    mainline.insert(mainline.end(), id->begin(), id->end());
    TRY_STATUS(identity_tree_put(lib, kRecordHashTree, h.record_hash, *id));
    TRY_STATUS(identity_tree_put(lib, kContentHashTree, content, *id));
    return identity_tree_put(lib, kMainlineHashTree, mainline, *id);
}

// The record is taken by value because its id and node ids are filled in here before it is
// written.
TsbStatus save_record_tree(TsbLibrary& lib, const Uuid& game_id, record::CanonicalRecord record) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(found, resolve_stored_record(lib, uuid_to_text(game_id)));
    if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    StoredRecord stored = std::move(*found);
    // The caller may have given an alias; the record takes the id it is stored under.
    record.game_id = stored.game_id;
    TRY_ASSIGN(h, record_identity_hashes(record));
    // The duplicate check runs before anything is written. An entry alone does not prove a
    // duplicate, since its record may have changed: the save is refused only if the other record
    // still resolves and still matches this hash.
    TRY_ASSIGN(holder, identity_tree_get(lib, kRecordHashTree, h.record_hash));
    if (holder && !holder->empty()) {
        if (holder->size() != 16) return std::unexpected(TsbError::bad_schema("UUID"));
        Uuid other{};
        std::copy(holder->begin(), holder->end(), other.begin());
        if (uuid_to_text(other) != stored.game_id) {
            TRY_ASSIGN(o, resolve_stored_record(lib, uuid_to_text(other)));
            if (o && record_hash_matches(h.record_hash, *o)) {
                TsbError dup = TsbError::of(TsbErrorKind::DuplicateContent);
                // The message carries the id of the record that already has this content.
                dup.message = uuid_to_text(other);
                return std::unexpected(dup);
            }
        }
    }
    // Ids must be in place before flattening, because the flat nodes are what the new tree stores.
    TRY_STATUS(assign_node_ids(record, false, *lib.container.entropy));
    const record::FlatRecord flat = record::flatten_record_tree(record);
    TRY_ASSIGN(root, build_node_tree(lib.container, flat.nodes));
    if (!root) return std::unexpected(empty_tree_error());
    stored.tsb_page = *root;
    stored.node_count = std::to_string(flat.nodes.size());
    stored.meta = flat.meta;
    stored.start_fen = flat.start_fen;
    // The record's own keys now live in their own map, and the shared one is cut down to library
    // marks, so no key is kept twice.
    stored.record_extra = flat.extra;
    retain_library_marks(stored.extra);
    stored.revision = std::to_string(parse_node_count(stored.revision).value_or(0) + 1);
    stored.modified_at = std::to_string(lib.container.entropy->now_unix_millis());
    // The marks go into `stored` first, as the next call stores it in its present state.
    TRY_STATUS(write_record_identity(lib, stored, record));
    TRY_STATUS(put_record_and_index(lib, stored));
    TRY_STATUS(index_record_positions(lib, stored, record));
    lib.changed = true;
    return {};
}

// The edits are made on a copy, so a refused field, star count or folder returns before anything
// is stored.
TsbStatus set_record_meta(TsbLibrary& lib, std::string_view game_id, const RecordMetaEdit& edit) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    TRY_ASSIGN(found, resolve_stored_record(lib, game_id));
    if (!found) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
    StoredRecord r = std::move(*found);
    bool identity = false;
    for (const auto& [id, text] : edit.fields) {
        if (!set_header_field_by_id(r.meta, id, text))
            return std::unexpected(TsbError::bad_schema("field cannot be edited through set_meta"));
        identity = identity || is_identity_field(id);
    }
    if (edit.result) r.meta.result = static_cast<record::GameResult>(*edit.result);
    if (edit.record_type) r.meta.record_type = static_cast<record::RecordType>(*edit.record_type);
    // Additions come before removals: a tag in both lists ends up removed, and one already present
    // is not doubled.
    for (const auto& t : edit.tags_add)
        if (std::find(r.meta.tags.begin(), r.meta.tags.end(), t) == r.meta.tags.end()) r.meta.tags.push_back(t);
    std::erase_if(r.meta.tags, [&](const std::string& t) {
        return std::find(edit.tags_remove.begin(), edit.tags_remove.end(), t) != edit.tags_remove.end();
    });
    if (edit.stars) {
        // 5 is the highest value taken; 6 is refused.
        if (*edit.stars > 5) return std::unexpected(TsbError::bad_schema("stars >5"));
        r.meta.user_stars = *edit.stars;
    }
    if (edit.folders) {
        // The list replaces the old one, and an empty list takes the record out of its folders.
        // Smart folders and missing ones are refused as targets.
        for (std::uint32_t f : *edit.folders) {
            TRY_ASSIGN(folder, get_library_folder(lib, f));
            if (!folder || folder->smart) return std::unexpected(TsbError::bad_schema("target folder"));
        }
        r.folders = *edit.folders;
    }
    // This path needs the whole tree, so a record over kWholeTreeNodeLimit fails with the limit
    // error, and the save may refuse the edit as a duplicate.
    if (identity) {
        TRY_ASSIGN(tree, load_record_tree(lib, r.game_id));
        tree.meta = r.meta;
        TRY_STATUS(save_record_tree(lib, *uuid_from_text(r.game_id), std::move(tree)));
        // Go on from the record as saved (its new tree, revision and marks) and lay the
        // edits that are not part of the tree over it.
        TRY_ASSIGN(saved, resolve_stored_record(lib, r.game_id));
        if (!saved) return std::unexpected(TsbError::of(TsbErrorKind::NotFound));
        saved->meta = r.meta;
        saved->folders = r.folders;
        r = std::move(*saved);
    }
    // Only the time moves here. The revision rises when the identity path has saved the tree, not
    // for other edits.
    r.modified_at = std::to_string(lib.container.entropy->now_unix_millis());
    TRY_STATUS(put_stored_record(lib.container, r));
    TRY_STATUS(update_record_query_index(lib, r));
    lib.changed = true;
    return sync_record_collections(lib, r);
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
