/*
 * Manages the library's folder tree and its collections, which live in several paged trees and,
 * once loaded, in an in-memory folder set. Lookups use the set when it is present and otherwise
 * read the trees page by page. Creating and renaming write to the trees at once, whereas moves,
 * property edits, deletions and collection edits change the set and raise folders_dirty. A flush
 * later compares the set with what is stored and writes the differences; it leaves the dirty flag
 * to its caller. Code that writes a folder directly must therefore flush pending edits first and
 * mirror its own change into a loaded set.
 */
#include "velqa-tsb/folder_pages.hpp"

#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query_pages.hpp"
#include "velqa-tsb/text.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"

#include <algorithm>
#include <limits>
#include <set>

namespace velqa::tsb {
namespace {

// Expands to several statements and declares both `var` and `var_r`, so it needs a braced scope
// and cannot be the single statement of an `if`. On error it returns from the enclosing function.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

constexpr std::string_view kNameTaken = "tên thư mục rỗng hoặc trùng";
constexpr std::string_view kTooMany = "số lượng / độ sâu thư mục";
constexpr std::string_view kEmptyPath = "đường dẫn thư mục rỗng";
constexpr int kMaxLevels = 64;

TsbError pages_bad(std::string_view m) { return TsbError::bad_schema(std::string(m)); }

TsbStatus refuse_read_only(const TsbLibrary& lib) {
    if (lib.container.read_only) return std::unexpected(TsbError::of(TsbErrorKind::ReadOnly));
    return {};
}

using velqa::base::trim_white_space;

Bytes be32(std::uint32_t v) {
    const auto k = folder_key(v);
    return Bytes(k.begin(), k.end());
}

// Key of the children tree, parent first, so that a scan with the parent's 4 bytes as prefix finds
// its children.
Bytes pair_key(std::uint32_t a, std::uint32_t b) {
    Bytes k = be32(a);
    const auto tail = folder_key(b);
    k.insert(k.end(), tail.begin(), tail.end());
    return k;
}

// Key of the labels tree: the parent's 4 bytes and then the raw name. Callers pass the name
// already in folder_name_form, or equal names would get different keys.
Bytes label_key(std::uint32_t parent, std::string_view name) {
    Bytes k = be32(parent);
    k.insert(k.end(), name.begin(), name.end());
    return k;
}

// The position is written with its high byte first so that byte order equals number order: 255
// ends in 00 FF and 256 in 01 00, which sorts after it.
Bytes item_key(std::uint32_t folder, std::uint64_t pos) {
    Bytes k = be32(folder);
    for (int i = 7; i >= 0; --i) k.push_back(static_cast<std::uint8_t>(pos >> (8 * i)));
    return k;
}

// Marks an entry as present. Removal in these trees is written as an empty value, so readers have
// to skip empty values.
const Bytes kOne{1};

// F and everything below it in the cache.
std::set<std::uint32_t> subtree_of(const FolderSet& set, std::uint32_t id) {
    // Repeats until a pass adds nothing, because a child may be visited before its parent. With 5
    // under 9 under 2 and a start at 2, a pass that meets 5 first adds just 9, the next adds 5,
    // and a third ends the loop.
    std::set<std::uint32_t> out{id};
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& [fid, f] : set.folders)
            if (!out.contains(fid) && out.contains(f.parent)) grew = out.insert(fid).second || grew;
    }
    return out;
}

// Cached folders met walking up from x, x included; stops at an uncached id, after 66.
int cached_depth(const FolderSet& set, std::uint32_t x) {
    // The cap also ends the walk if parent links form a loop.
    int d = 0;
    for (auto it = set.folders.find(x); it != set.folders.end() && d < kMaxLevels + 2;
         it = set.folders.find(it->second.parent))
        ++d;
    return d;
}

TsbResult<std::optional<Folder>> fetch(TsbLibrary& lib, std::uint32_t id) {
    if (lib.folders) {
        // A loaded set has the last word: an id missing from it counts as absent even if the trees
        // still hold it, since a deletion may be waiting for the flush.
        const auto it = lib.folders->folders.find(id);
        if (it == lib.folders->folders.end()) return std::optional<Folder>();
        return std::optional<Folder>(it->second);
    }
    return read_library_folder(lib, id);
}

// Walks records in ordinal order, pages of 100; `each` may change and store the record.
template <class F>
TsbStatus for_each_record(TsbLibrary& lib, std::string_view ordinal_error, F&& each) {
    std::optional<std::uint64_t> after;
    for (;;) {
        TRY_ASSIGN(page, list_records_in_order(lib.container, after, 100));
        if (page.empty()) return {};
        for (auto& r : page) {
            const auto ord = parse_node_count(r.ordinal);
            if (!ord) return std::unexpected(pages_bad(ordinal_error));
            // The cursor moves to this record before the callback runs, so the next page starts
            // from the last ordinal seen, whatever the callback does to the record.
            after = *ord;
            TRY_STATUS(each(r));
        }
    }
}

bool any_cached_collection(const TsbLibrary& lib) {
    if (!lib.folders) return false;
    return std::any_of(lib.folders->folders.begin(), lib.folders->folders.end(),
                       [](const auto& kv) { return kv.second.collection.has_value(); });
}

// Sections after items were removed: starts follow the kept items; empty ones go.
void remap_sections(Collection& c, const std::vector<bool>& kept) {
    // `before[i]` is the number of kept items ahead of old index i, which is the new index of a
    // section starting at i. With five items of which 2 and 3 are removed, `before` is
    // 0,1,2,2,2,3, so starts 0, 2 and 4 become 0, 2 and 2.
    const std::size_t n = kept.size();
    std::vector<std::uint32_t> before(n + 1, 0);
    for (std::size_t i = 0; i < n; ++i) before[i + 1] = before[i] + (kept[i] ? 1 : 0);
    const std::uint32_t m = before[n];
    std::vector<Section> out;
    for (auto& s : c.sections) {
        const std::uint32_t start = before[std::min<std::size_t>(s.start, n)];
        // Nothing is left at or after this start, so the section would be empty.
        if (start >= m) continue;
        // Two sections on one start mean that the earlier one lost all its items, so the later
        // title replaces it. In the example above the section from 4 takes over from the one at 2.
        // This relies on sections being in ascending order.
        if (!out.empty() && out.back().start == start)
            out.back().title = std::move(s.title);
        else
            out.push_back(Section{std::move(s.title), start});
    }
    c.sections = std::move(out);
}

}  // namespace

// Trims and then applies Unicode NFC, so that an accented letter typed as one code point or as
// letter plus accent gives the same name. Stored names and lookups must both go through here to
// match.
std::string folder_name_form(std::string_view name) { return velqa::base::nfc(trim_white_space(name)); }

TsbResult<FolderSet*> try_folder_cache(TsbLibrary& lib) {
    // Tested before the loaded set, because folder_cache installs an empty set after a failed
    // load. Edits must not start from that empty set: a flush treats stored folders that are
    // missing from the set as deleted.
    if (lib.folder_load_failed) return std::unexpected(pages_bad(lib.last_error.value_or("folder cache")));
    if (lib.folders) return &*lib.folders;
    TRY_ASSIGN(set, load_all_folders(lib.container));
    lib.folders = std::move(set);
    return &*lib.folders;
}

// The variant that cannot report failure: it records the error on the library, sets
// folder_load_failed and hands out an empty set. Use it for lookups, and try_folder_cache before
// changing anything.
FolderSet& folder_cache(TsbLibrary& lib) {
    if (lib.folders) return *lib.folders;
    auto set = load_all_folders(lib.container);
    if (!set) {
        record_library_error(lib, set.error());
        lib.folder_load_failed = true;
        lib.folders.emplace();
    } else {
        lib.folders = std::move(*set);
    }
    return *lib.folders;
}

TsbResult<std::optional<Folder>> get_library_folder(TsbLibrary& lib, std::uint32_t id) { return fetch(lib, id); }

// Reads the stored record and ignores the in-memory set, so pending edits are not visible here.
TsbResult<std::optional<Folder>> read_library_folder(TsbLibrary& lib, std::uint32_t id) {
    TRY_ASSIGN(v, paged_tree_get_named(lib.container, kFoldersTree, folder_key(id)));
    if (!v || v->empty()) return std::optional<Folder>();
    TRY_ASSIGN(f, decode_folder_record(*v));
    return std::optional<Folder>(std::move(f));
}

TsbResult<std::optional<std::uint32_t>> find_child_folder(TsbLibrary& lib, std::uint32_t parent,
                                                          std::string_view name) {
    const std::string n = folder_name_form(name);
    // With edits pending, the label tree may lag behind, so the names are compared in the set
    // instead.
    if (lib.folders_dirty) {
        for (const auto& [id, f] : folder_cache(lib).folders)
            if (f.parent == parent && f.name == n) return std::optional<std::uint32_t>(id);
        return std::optional<std::uint32_t>();
    }
    TRY_ASSIGN(v, paged_tree_get_named(lib.container, kFolderLabelsTree, label_key(parent, n)));
    if (!v || v->empty()) return std::optional<std::uint32_t>();
    if (v->size() != 4) return std::unexpected(pages_bad("folder label"));
    const std::uint32_t id = (std::uint32_t{(*v)[0]} << 24) | (std::uint32_t{(*v)[1]} << 16) |
                             (std::uint32_t{(*v)[2]} << 8) | (*v)[3];
    TRY_ASSIGN(f, fetch(lib, id));
    // A label is a hint that must be confirmed by the folder itself. Renames and moves write the
    // new label and leave the old one: after "A" becomes "B", the key for "A" still yields this
    // id, but the name no longer matches and "A" counts as free.
    if (f && f->parent == parent && f->name == n) return std::optional<std::uint32_t>(id);
    return std::optional<std::uint32_t>();
}

TsbResult<std::vector<std::string>> folder_path_names(TsbLibrary& lib, std::uint32_t id) {
    std::vector<std::string> names;
    std::set<std::uint32_t> seen;
    for (std::uint32_t at = id; at != 0;) {
        // Fails on a repeated id or on the 65th folder, which bounds the walk when the parent
        // links are damaged.
        if (!seen.insert(at).second || seen.size() > static_cast<std::size_t>(kMaxLevels))
            return std::unexpected(pages_bad("folder cycle/depth"));
        TRY_ASSIGN(f, fetch(lib, at));
        // A missing ancestor ends the path without an error, so the result then starts below it.
        if (!f) break;
        names.push_back(f->name);
        at = f->parent;
    }
    std::reverse(names.begin(), names.end());
    return names;
}

TsbResult<std::vector<Folder>> list_child_folders(TsbLibrary& lib, std::uint32_t parent) {
    std::vector<Folder> out;
    if (lib.folders) {
        for (const auto& [id, f] : lib.folders->folders)
            if (f.parent == parent) out.push_back(f);
    } else {
        std::optional<Key> after;
        const Bytes prefix = be32(parent);
        for (;;) {
            TRY_ASSIGN(page, paged_tree_scan_named(lib.container, kFolderChildrenTree, prefix, after, 128));
            if (page.empty()) break;
            for (const auto& [k, v] : page) {
                // A removed child; the cursor still passes it, so a page made up of removed
                // entries does not stop the scan.
                if (v.empty()) continue;
                if (k.size() != 8 || v != kOne) return std::unexpected(pages_bad("folder child"));
                const std::uint32_t child = (std::uint32_t{k[4]} << 24) | (std::uint32_t{k[5]} << 16) |
                                            (std::uint32_t{k[6]} << 8) | k[7];
                TRY_ASSIGN(f, read_library_folder(lib, child));
                if (!f) return std::unexpected(pages_bad("missing folder child"));
                if (f->parent != parent) return std::unexpected(pages_bad("folder child parent"));
                out.push_back(std::move(*f));
            }
            after = page.back().first;
        }
    }
    // The id breaks ties between equal orders and keeps the result stable. create_library_folder
    // relies on the last element having the highest order.
    std::sort(out.begin(), out.end(),
              [](const Folder& a, const Folder& b) { return a.order != b.order ? a.order < b.order : a.id < b.id; });
    return out;
}

TsbResult<std::uint32_t> create_library_folder(TsbLibrary& lib, std::uint32_t parent, std::string_view name,
                                               const std::optional<std::string>& query) {
    TRY_STATUS(refuse_read_only(lib));
    // The steps below read and write the trees directly, so pending edits must reach them first.
    // The remembered child orders are dropped because a move may have changed them.
    if (lib.folders_dirty) {
        TRY_STATUS(flush_folder_cache(lib));
        lib.folders_dirty = false;
        lib.next_child_order.clear();
    }
    const std::string n = folder_name_form(name);
    if (n.empty()) return std::unexpected(pages_bad(kNameTaken));
    TRY_ASSIGN(existing, find_child_folder(lib, parent, n));
    if (existing) return std::unexpected(pages_bad(kNameTaken));
    if (parent != 0) {
        TRY_ASSIGN(p, get_library_folder(lib, parent));
        if (!p || p->smart || p->collection) return std::unexpected(pages_bad("parent folder"));
    }
    TRY_ASSIGN(state, read_folder_state(lib.container));
    if (state.count >= kMaxLibraryFolders) return std::unexpected(TsbError::limit(std::string(kTooMany)));
    TRY_ASSIGN(path, folder_path_names(lib, parent));
    // `path` is the parent's chain, so a parent at level 63 can still take a child at level 64,
    // and one at level 64 cannot.
    if (path.size() > static_cast<std::size_t>(kMaxLevels - 1))
        return std::unexpected(TsbError::limit(std::string(kTooMany)));
    const std::uint32_t id = state.next_id;
    // The highest id is refused because storing `id + 1` would wrap to 0, which stands for the
    // root.
    if (id == std::numeric_limits<std::uint32_t>::max()) return std::unexpected(TsbError::limit("folder id"));

    constexpr std::int64_t kMaxOrder = std::numeric_limits<std::int64_t>::max();
    std::int64_t order = 0;
    // Remembering the next order per parent saves listing all children for each new folder.
    // Without an entry, children with orders 0, 1 and 7 give 8, and 9 is remembered; at the
    // maximum the value stays put instead of overflowing.
    if (auto it = lib.next_child_order.find(parent); it != lib.next_child_order.end()) {
        order = it->second;
    } else {
        TRY_ASSIGN(children, list_child_folders(lib, parent));
        if (!children.empty()) order = children.back().order == kMaxOrder ? kMaxOrder : children.back().order + 1;
    }
    lib.next_child_order[parent] = order == kMaxOrder ? kMaxOrder : order + 1;
    // A new folder has no children, so its first child can take order 0 without a listing.
    lib.next_child_order[id] = 0;

    Folder f;
    f.id = id;
    f.parent = parent;
    f.smart = query.has_value();
    f.order = order;
    f.name = n;
    f.query = query.value_or("");
    TRY_STATUS(write_folder_record(lib, f));
    TRY_ASSIGN(blob, encode_folder_state(id + 1, state.count + 1));
    TRY_STATUS(paged_tree_put(
        lib.container, kSettingsTree,
        ByteView(reinterpret_cast<const std::uint8_t*>(kFolderStateKey.data()), kFolderStateKey.size()), blob));
    // A loaded set must learn of the new folder and the next id, or a later flush would remove the
    // folder and store the old id counter again.
    if (lib.folders) {
        lib.folders->folders.insert_or_assign(id, f);
        lib.folders->next_id = id + 1;
    }
    lib.changed = true;
    return id;
}

// Walks down from the root and creates what is missing: with just "A" present, {"A", "B"} creates
// "B" under it and returns the id of "B". Folders made before a failing name stay in place.
TsbResult<std::uint32_t> ensure_folder_path(TsbLibrary& lib, std::span<const std::string> names) {
    TRY_STATUS(refuse_read_only(lib));
    if (names.empty()) return std::unexpected(pages_bad(kEmptyPath));
    std::uint32_t parent = 0;
    for (const auto& name : names) {
        TRY_ASSIGN(found, find_child_folder(lib, parent, name));
        if (found) {
            parent = *found;
            continue;
        }
        TRY_ASSIGN(made, create_library_folder(lib, parent, name));
        parent = made;
    }
    if (parent == 0) return std::unexpected(pages_bad(kEmptyPath));
    return parent;
}

TsbStatus rename_library_folder(TsbLibrary& lib, std::uint32_t id, std::string_view name) {
    TRY_STATUS(refuse_read_only(lib));
    // The rename writes the cached folder at once; with a move still pending its new parent
    // would reach the trees while the children entry under the old one stayed behind.
    if (lib.folders_dirty) {
        TRY_STATUS(flush_folder_cache(lib));
        lib.folders_dirty = false;
        lib.next_child_order.clear();
    }
    TRY_ASSIGN(f, fetch(lib, id));
    if (!f) return std::unexpected(TsbError::not_found());
    const std::string n = folder_name_form(name);
    if (n.empty()) return std::unexpected(pages_bad(kNameTaken));
    TRY_ASSIGN(other, find_child_folder(lib, f->parent, n));
    // Finding the folder itself is allowed, so a rename to its own name, or to one that differs
    // only in outer white space, succeeds.
    if (other && *other != id) return std::unexpected(pages_bad(kNameTaken));
    f->name = n;
    TRY_STATUS(write_folder_record(lib, *f));
    if (lib.folders)
        if (auto it = lib.folders->folders.find(id); it != lib.folders->folders.end()) it->second.name = n;
    lib.changed = true;
    return {};
}

// Changes the in-memory set only; the trees follow at the next flush. No parent, or parent 0,
// means the root. The folder's fields are assigned after all the checks have passed.
TsbStatus move_library_folder(TsbLibrary& lib, std::uint32_t id, std::optional<std::uint32_t> new_parent,
                              std::int64_t order) {
    TRY_STATUS(refuse_read_only(lib));
    lib.folders_dirty = true;
    TRY_ASSIGN(set, try_folder_cache(lib));
    auto& folders = set->folders;
    const auto f = folders.find(id);
    if (f == folders.end()) return std::unexpected(TsbError::not_found());
    const std::uint32_t parent = new_parent.value_or(0);
    if (parent != 0) {
        const auto p = folders.find(parent);
        if (p == folders.end()) return std::unexpected(TsbError::not_found());
        if (p->second.collection) return std::unexpected(pages_bad("tập kỳ phổ không chứa thư mục con (dùng chương)"));
        if (p->second.smart) return std::unexpected(pages_bad("thư mục thông minh không chứa thư mục con"));
    }
    const auto moved = subtree_of(*set, id);
    // `moved` includes the folder itself, so this also refuses a folder as its own parent; either
    // case would cut the branch off in a loop.
    if (moved.contains(parent)) return std::unexpected(pages_bad("không thể chuyển thư mục vào chính cây con của nó"));
    for (const auto& [oid, o] : folders)
        if (oid != id && o.parent == parent && o.name == f->second.name)
            return std::unexpected(pages_bad("trùng tên thư mục cùng cấp"));
    int deepest = 0;
    for (std::uint32_t x : moved) deepest = std::max(deepest, cached_depth(*set, x));
    const int h = 1 + deepest;
    // `h` minus the folder's own depth is the number of levels being moved. A folder at depth 3
    // whose deepest descendant is at depth 5 gives 6 - 3 = 3 levels, so a parent at depth 61 fits
    // (64) and one at 62 does not (65).
    if (h - cached_depth(*set, id) + cached_depth(*set, parent) > kMaxLevels)
        return std::unexpected(TsbError::limit("độ sâu thư mục"));
    f->second.parent = parent;
    f->second.order = order;
    return {};
}

TsbStatus update_folder_properties(TsbLibrary& lib, std::uint32_t id, const std::optional<std::string>& note,
                                   const std::optional<std::map<std::string, std::string>>& provenance) {
    TRY_STATUS(refuse_read_only(lib));
    FolderSet& lenient = folder_cache(lib);
    const auto it = lenient.folders.find(id);
    if (it == lenient.folders.end()) return std::unexpected(TsbError::not_found());
    // Edits a copy, which enters the set only once the strict cache call has succeeded. An absent
    // argument keeps the old value, and a given provenance replaces the whole map.
    Folder copy = it->second;
    if (note) copy.note = *note;
    if (provenance) copy.provenance = *provenance;
    TRY_ASSIGN(set, try_folder_cache(lib));
    set->folders.insert_or_assign(id, std::move(copy));
    lib.folders_dirty = true;
    return {};
}

// Drops the whole subtree from the set and rewrites the affected records at once, while the folder
// trees wait for the next flush. Records that were in no folder beforehand are skipped, so
// trash_unfiled affects just those that lose their last folder here.
TsbStatus delete_library_folder(TsbLibrary& lib, std::uint32_t id, bool trash_unfiled) {
    TRY_STATUS(refuse_read_only(lib));
    TRY_ASSIGN(set, try_folder_cache(lib));
    if (!set->folders.contains(id)) return std::unexpected(TsbError::not_found());
    const auto gone = subtree_of(*set, id);
    for (std::uint32_t g : gone) set->folders.erase(g);
    TRY_STATUS(for_each_record(lib, "ordinal", [&](StoredRecord& r) -> TsbStatus {
        if (r.purged || r.folders.empty()) return {};
        if (std::none_of(r.folders.begin(), r.folders.end(), [&](std::uint32_t f) { return gone.contains(f); }))
            return {};
        std::erase_if(r.folders, [&](std::uint32_t f) { return gone.contains(f); });
        // A record filed in 4 and 7 keeps 7 when 4 is deleted and is not trashed. A record already
        // in the trash must not be counted twice.
        if (trash_unfiled && r.folders.empty() && !r.trashed) {
            r.trashed = true;
            if (lib.container.manifest.live_records > 0) --lib.container.manifest.live_records;
            ++lib.container.manifest.trashed_records;
        }
        TRY_STATUS(put_stored_record(lib.container, r));
        return update_record_query_index(lib, r);
    }));
    lib.folders_dirty = true;
    lib.changed = true;
    return {};
}

// Brings one folder's entries in four trees up to date and reads three of them first to avoid
// rewriting equal values. It does not clear the children entry under a former parent;
// flush_folder_cache does that for moved folders.
TsbStatus write_folder_record(TsbLibrary& lib, const Folder& f) {
    TsbContainer& c = lib.container;
    TRY_ASSIGN(blob, encode_folder_record(f));
    const auto key = folder_key(f.id);
    {
        TRY_ASSIGN(stored, paged_tree_get_named(c, kFoldersTree, key));
        if (!stored || *stored != blob) TRY_STATUS(paged_tree_put(c, kFoldersTree, key, blob));
    }
    {
        const Bytes child = pair_key(f.parent, f.id);
        TRY_ASSIGN(stored, paged_tree_get_named(c, kFolderChildrenTree, child));
        if (!stored || *stored != kOne) TRY_STATUS(paged_tree_put(c, kFolderChildrenTree, child, kOne));
    }
    // Written unconditionally, so it also takes over a label left by another folder that used to
    // have this name.
    TRY_STATUS(paged_tree_put(c, kFolderLabelsTree, label_key(f.parent, f.name), key));
    {
        const Bytes wanted = f.collection ? kOne : Bytes{};
        TRY_ASSIGN(stored, paged_tree_get_named(c, kFolderCollectionsTree, key));
        // An existing entry is rewritten when it differs, so a folder that stops being a
        // collection gets an empty value. Without an entry, a write is needed only for a
        // collection, and plain folders leave no trace here.
        if (stored ? *stored != wanted : f.collection.has_value())
            TRY_STATUS(paged_tree_put(c, kFolderCollectionsTree, key, wanted));
    }
    return {};
}

// Works from a copy of the set and a fresh load of the stored folders. The first loop clears what
// was deleted or moved away, the second writes what is new or changed, and the folder state goes
// last. The caller resets folders_dirty after success.
TsbStatus flush_folder_cache(TsbLibrary& lib) {
    const FolderSet cache = folder_cache(lib);
    TRY_ASSIGN(stored, load_all_folders(lib.container));
    TsbContainer& c = lib.container;
    for (const auto& [id, s] : stored.folders) {
        const auto it = cache.folders.find(id);
        if (it == cache.folders.end() || it->second.parent != s.parent)
            TRY_STATUS(paged_tree_put(c, kFolderChildrenTree, pair_key(s.parent, id), Bytes{}));
        if (it == cache.folders.end()) {
            TRY_STATUS(paged_tree_put(c, kFoldersTree, folder_key(id), Bytes{}));
            TRY_STATUS(paged_tree_put(c, kFolderCollectionsTree, folder_key(id), Bytes{}));
            // A copy without a collection makes sync_folder_items want an empty list, which clears
            // all the item entries of the deleted folder.
            Folder none = s;
            none.collection.reset();
            TRY_STATUS(sync_folder_items(lib, none));
        }
    }
    for (const auto& [id, f] : cache.folders) {
        const auto it = stored.folders.find(id);
        // Comparing whole folders skips the untouched ones, so the number of writes follows the
        // number of edits.
        if (it != stored.folders.end() && it->second == f) continue;
        TRY_STATUS(write_folder_record(lib, f));
        TRY_STATUS(sync_folder_items(lib, f));
    }
    TRY_ASSIGN(blob, encode_folder_state(cache.next_id, static_cast<std::uint32_t>(cache.folders.size())));
    return paged_tree_put(
        c, kSettingsTree,
        ByteView(reinterpret_cast<const std::uint8_t*>(kFolderStateKey.data()), kFolderStateKey.size()), blob);
}

// --- collections ----------------------------------------------------------------------------

TsbStatus update_collection_info(TsbLibrary& lib, std::uint32_t id, const std::optional<std::string>& author,
                                 const std::optional<std::vector<std::string>>& tags,
                                 std::optional<std::uint8_t> cover) {
    TRY_STATUS(refuse_read_only(lib));
    // Checked before anything changes, so a bad cover does not leave author or tags half updated.
    if (cover && *cover > 3) return std::unexpected(pages_bad("bìa tập"));
    TRY_ASSIGN(set, try_folder_cache(lib));
    const auto it = set->folders.find(id);
    if (it == set->folders.end()) return std::unexpected(TsbError::not_found());
    if (!it->second.collection) return std::unexpected(pages_bad("không phải tập kỳ phổ"));
    Collection& coll = *it->second.collection;
    if (author) coll.author = std::string(trim_white_space(*author));  // free text: no normal form
    if (tags) {
        std::vector<std::string> out;
        for (const auto& t : *tags) {
            std::string n = folder_name_form(t);
            // Compares normalized tags and keeps the first of equal ones: " a ", "a" and "" become
            // the single tag "a".
            if (n.empty() || std::find(out.begin(), out.end(), n) != out.end()) continue;
            out.push_back(std::move(n));
        }
        coll.tags = std::move(out);
    }
    if (cover) coll.cover = *cover;
    lib.folders_dirty = true;
    return {};
}

TsbStatus make_collection_from_folder(TsbLibrary& lib, std::uint32_t id) {
    TRY_STATUS(refuse_read_only(lib));
    {
        FolderSet& lenient = folder_cache(lib);
        const auto it = lenient.folders.find(id);
        if (it == lenient.folders.end()) return std::unexpected(TsbError::not_found());
        // Converting a collection again succeeds and keeps its items and sections.
        if (it->second.collection) return {};
        if (it->second.smart) return std::unexpected(pages_bad("collection requires a leaf folder"));
        for (const auto& [oid, f] : lenient.folders)
            if (f.parent == id) return std::unexpected(pages_bad("collection requires a leaf folder"));
    }
    // Collected in full before the folder is touched, so an unreadable record leaves it a plain
    // folder. The items start out in record ordinal order.
    std::vector<Uuid> items;
    TRY_STATUS(for_each_record(lib, "record ordinal", [&](const StoredRecord& r) -> TsbStatus {
        if (r.purged || std::find(r.folders.begin(), r.folders.end(), id) == r.folders.end()) return {};
        const auto g = uuid_from_text(r.game_id);
        if (!g) return std::unexpected(pages_bad("UUID"));
        items.push_back(*g);
        return {};
    }));
    TRY_ASSIGN(set, try_folder_cache(lib));
    const auto it = set->folders.find(id);
    if (it == set->folders.end()) return std::unexpected(TsbError::not_found());
    it->second.collection = Collection{};
    it->second.collection->items = std::move(items);
    lib.folders_dirty = true;
    return {};
}

// Adds the record to, or removes it from, each collection so that the item lists match the
// record's folder list. It must run after that folder list has changed.
TsbStatus sync_record_collections(TsbLibrary& lib, const StoredRecord& r) {
    bool any = false;
    // Looks for a collection marker first, so a library without collections does not load all its
    // folders for each record. With edits pending the markers may be out of date, and the set is
    // asked instead.
    if (!lib.folders_dirty) {
        std::optional<Key> after;
        while (!any) {
            TRY_ASSIGN(page, paged_tree_scan_named(lib.container, kFolderCollectionsTree, {}, after, 1000));
            if (page.empty()) break;
            any = std::any_of(page.begin(), page.end(), [](const KeyValue& kv) { return !kv.second.empty(); });
            after = page.back().first;
        }
    } else {
        any = any_cached_collection(lib);
    }
    if (!any) return {};
    const auto g = uuid_from_text(r.game_id);
    if (!g) return std::unexpected(pages_bad("UUID"));
    TRY_ASSIGN(set, try_folder_cache(lib));
    bool changed = false;
    for (auto& [id, f] : set->folders) {
        if (!f.collection) continue;
        auto& items = f.collection->items;
        // A purged record belongs to no collection. A trashed one keeps its place as long as it
        // lists the folder.
        const bool belongs = !r.purged && std::find(r.folders.begin(), r.folders.end(), id) != r.folders.end();
        const bool present = std::find(items.begin(), items.end(), *g) != items.end();
        if (belongs && !present) {
            items.push_back(*g);
            changed = true;
        } else if (!belongs && present) {
            // Built before the erase, because section starts are indexes into the old item list.
            std::vector<bool> kept(items.size());
            for (std::size_t i = 0; i < items.size(); ++i) kept[i] = items[i] != *g;
            remap_sections(*f.collection, kept);
            std::erase(items, *g);
            changed = true;
        }
    }
    if (changed) lib.folders_dirty = true;
    return {};
}

// Returns the items in their stored order. An unknown folder or one that is not a collection gives
// an empty list, not an error.
TsbResult<std::vector<Uuid>> list_folder_items(TsbLibrary& lib, std::uint32_t id) {
    std::vector<Uuid> out;
    if (lib.folders) {
        const auto it = lib.folders->folders.find(id);
        if (it != lib.folders->folders.end() && it->second.collection) out = it->second.collection->items;
        return out;
    }
    std::optional<Key> after;
    const Bytes prefix = be32(id);
    for (;;) {
        TRY_ASSIGN(page, paged_tree_scan_named(lib.container, kFolderItemsTree, prefix, after, 128));
        if (page.empty()) return out;
        for (const auto& [k, v] : page) {
            if (v.empty()) continue;
            if (k.size() != 12 || v.size() != 16) return std::unexpected(pages_bad("folder item"));
            Uuid g{};
            std::copy(v.begin(), v.end(), g.begin());
            out.push_back(g);
        }
        after = page.back().first;
    }
}

// Makes the stored items match the wanted order with few writes. Positions are sparse numbers, so
// an insert or a move can usually use a free number between its neighbours and leave the other
// entries alone.
TsbStatus sync_folder_items(TsbLibrary& lib, const Folder& f) {
    static const std::vector<Uuid> kNone;
    const std::vector<Uuid>& wanted = f.collection ? f.collection->items : kNone;
    TRY_ASSIGN(current, load_collection_items(lib.container, f.id));
    if (current.size() == wanted.size() && std::equal(current.begin(), current.end(), wanted.begin(),
                                                      [](const auto& cur, const Uuid& w) { return cur.second == w; }))
        return {};
    std::map<Uuid, std::uint64_t> position_of;
    for (const auto& [pos, g] : current) position_of[g] = pos;

    const std::size_t n = wanted.size();
    std::vector<std::optional<std::uint64_t>> pos(n);
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const auto it = position_of.find(wanted[i]);
        // Keeps a stored position only if it is above all kept so far. With A at 10, B at 20, C at
        // 30 and the wanted order A, C, B, A and C keep theirs, and B needs a new one after 30.
        if (it != position_of.end() && it->second > running) {
            pos[i] = it->second;
            running = it->second;
        }
    }
    bool renumber = false;
    for (std::size_t i = 0; i < n && !renumber;) {
        if (pos[i]) {
            ++i;
            continue;
        }
        // Items i up to j - 1 form one run without positions, to be placed strictly between the
        // neighbours `lo` and `hi`.
        std::size_t j = i;
        while (j < n && !pos[j]) ++j;
        const std::uint64_t lo = i == 0 ? 0 : *pos[i - 1];
        const std::uint64_t hi = j == n ? std::numeric_limits<std::uint64_t>::max() : *pos[j];
        const std::uint64_t count = j - i + 1;
        // A step of at least 1 needs `hi - lo >= count`. Between 10 and 12 one item fits (count 2,
        // at 11), but two do not (count 3), and then the whole list is renumbered.
        if (hi - lo < count) {
            renumber = true;
            break;
        }
        // Spreads the run evenly: two items between 10 and 20 give count 3 and step 3, so they
        // land on 13 and 16, provided kItemSpacing is at least 3. The spacing caps the step, so a
        // run at the end does not use up the number range.
        const std::uint64_t step = std::min<std::uint64_t>((hi - lo) / count, kItemSpacing);
        for (std::size_t k = i; k < j; ++k) pos[k] = lo + (k - i + 1) * step;
        i = j;
    }
    if (renumber)
        for (std::size_t k = 0; k < n; ++k) pos[k] = (k + 1) * kItemSpacing;

    std::map<std::uint64_t, Uuid> next;
    for (std::size_t k = 0; k < n; ++k) next[*pos[k]] = wanted[k];
    // Old entries are cleared before new ones are written. A position may pass from one item to
    // another, and clearing it afterwards would wipe the new value.
    for (const auto& [p, g] : current) {
        const auto it = next.find(p);
        if (it != next.end() && it->second == g) continue;
        TRY_STATUS(paged_tree_put(lib.container, kFolderItemsTree, item_key(f.id, p), Bytes{}));
    }
    for (const auto& [p, g] : next) {
        const auto it = position_of.find(g);
        if (it != position_of.end() && it->second == p) continue;
        TRY_STATUS(paged_tree_put(lib.container, kFolderItemsTree, item_key(f.id, p), g));
    }
    return {};
}

// Goes through the text form so that uuid_from_text decides whether the bytes are acceptable; a
// length other than 16 gives nullopt.
std::optional<Uuid> uuid_from_value_bytes(ByteView value) {
    if (value.size() != 16) return std::nullopt;
    Uuid g{};
    std::copy(value.begin(), value.end(), g.begin());
    return uuid_from_text(uuid_to_text(g));
}

// Reads the whole text as a signed 64-bit decimal and compares it with `limit`. Text that is
// empty, malformed or out of range counts as 0, so "12x" is below 5 but not below 0.
bool decimal_text_below(std::string_view text, std::int64_t limit) {
    std::int64_t v = 0;
    bool neg = false;
    std::string_view t = text;
    if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
        neg = t[0] == '-';
        t.remove_prefix(1);
    }
    bool ok = !t.empty();
    __int128 acc = 0;
    for (char ch : t) {
        if (ch < '0' || ch > '9') {
            ok = false;
            break;
        }
        acc = acc * 10 + (ch - '0');
        // Stopping here keeps long digit strings from overflowing the 128-bit sum. A magnitude of
        // exactly 2^63 passes, because it is valid with a minus sign; the range test below rejects
        // it without one.
        if (acc > (__int128{1} << 63)) {
            ok = false;
            break;
        }
    }
    if (ok) {
        const __int128 signed_acc = neg ? -acc : acc;
        if (signed_acc > std::numeric_limits<std::int64_t>::max() ||
            signed_acc < std::numeric_limits<std::int64_t>::min())
            ok = false;
        else
            v = static_cast<std::int64_t>(signed_acc);
    }
    if (!ok) v = 0;
    return v < limit;
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
