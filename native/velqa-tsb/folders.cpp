/*
 * Converts folders between their in-memory form and two stored forms: one record per key in paged
 * trees, and the single version-1 frame. For the trees, load_all_folders takes the id counter,
 * scans the folder records page by page, decodes them and runs a second scan for the items of a
 * collection, because the record itself leaves them out. For the frame, decode_v1_folders_frame
 * reads the whole table, checks the tree and only then derives the next id. Writers here return
 * bytes and store nothing. The reader and writer of a form repeat its layout separately, so a
 * field changes in both.
 */
#include "velqa-tsb/folders.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/folders_format.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/stored_record.hpp"
#include "velqa-tsb/tbv.hpp"

#include "velqa-record/json_struct.hpp"
#include "velqa-record/record_json_util.hpp"

#include <limits>
#include <set>
#include <utility>

namespace velqa::tsb {
namespace {

namespace ff = folders_format;

// Expands to three statements and leaves both the value and its _r holder in the enclosing scope.
// It therefore needs a braced block, and a name can be used once per scope.
#define TRY_ASSIGN(var, expr)                              \
    auto var##_r = (expr);                                 \
    if (!var##_r) return std::unexpected(var##_r.error()); \
    auto var = *std::move(var##_r)

// The result lives inside the if, so the macro can be repeated in one scope without a name clash.
#define TRY_STATUS(expr) \
    if (auto s_ = (expr); !s_) return std::unexpected(s_.error())

TsbError folders_bad(const char* m) { return TsbError::bad_schema(m); }

// Fills c in place, in the field order encode_v1_folders_frame writes. An error leaves c half
// filled, which does no harm because read_folder then drops the whole folder.
TsbStatus read_collection(ByteReader& r, Collection& c) {
    TRY_ASSIGN(author, r.read_string());
    c.author = std::move(author);
    TRY_ASSIGN(tags, r.read_count(1));
    for (std::uint64_t i = 0; i < tags; ++i) {
        TRY_ASSIGN(tag, r.read_string());
        c.tags.push_back(std::move(tag));
    }
    TRY_ASSIGN(cover, r.read_u8());
    if (cover > ff::kMaxCover) return std::unexpected(folders_bad("bìa tập"));
    c.cover = cover;
    TRY_ASSIGN(items, r.read_count(16));
    // Tested before the reserve below, so a count from the frame cannot ask for more than
    // kMaxItems entries.
    if (items > ff::kMaxItems) return std::unexpected(TsbError::limit("quá nhiều bài trong tập"));
    std::set<Uuid> seen;
    c.items.reserve(static_cast<std::size_t>(items));
    for (std::uint64_t i = 0; i < items; ++i) {
        TRY_ASSIGN(raw, r.read_bytes_exact(16));
        Uuid id{};
        std::copy(raw.begin(), raw.end(), id.begin());
        // A game may appear once in a collection; the set finds a repeat without searching the
        // growing vector.
        if (!seen.insert(id).second) return std::unexpected(folders_bad("bài trùng trong tập"));
        c.items.push_back(id);
    }
    TRY_ASSIGN(sections, r.read_count(2));
    if (sections > ff::kMaxSections) return std::unexpected(TsbError::limit("quá nhiều chương"));
    for (std::uint64_t i = 0; i < sections; ++i) {
        TRY_ASSIGN(title, r.read_string());
        TRY_ASSIGN(start, r.read_varint_u64());
        if (start > ff::kAllocatorEnd) return std::unexpected(folders_bad("mốc chương"));
        // Starts must rise strictly and point at an existing item. With 5 items, starts 0 and 3
        // pass, while 3 and 3, or a start of 5, are refused. A collection without items can
        // therefore have no sections, and the first section need not start at 0.
        if (start >= items || (!c.sections.empty() && start <= c.sections.back().start))
            return std::unexpected(folders_bad("mốc chương không tăng / vượt số bài"));
        c.sections.push_back(Section{std::move(title), static_cast<std::uint32_t>(start)});
    }
    return {};
}

// Reads one folder at the reader's position and checks only what the folder shows by itself.
// Whether the parent exists, and whether id and name are unique, waits for
// decode_v1_folders_frame, since a parent may stand later in the table.
TsbResult<Folder> read_folder(ByteReader& r) {
    Folder f;
    TRY_ASSIGN(id, r.read_varint_u64());
    // Zero is refused because a parent of 0 means the top level. The upper bound is tested on the
    // 64-bit value, before the cast could cut it down to a valid-looking id.
    if (id == 0 || id > ff::kAllocatorEnd) return std::unexpected(folders_bad("folder_id"));
    f.id = static_cast<std::uint32_t>(id);
    TRY_ASSIGN(parent, r.read_varint_u64());
    if (parent > ff::kAllocatorEnd) return std::unexpected(folders_bad("parent_id"));
    f.parent = static_cast<std::uint32_t>(parent);
    TRY_ASSIGN(flags, r.read_u8());
    if (flags > ff::kFlagCollection) return std::unexpected(folders_bad("cờ thư mục dự trữ"));
    f.smart = (flags & ff::kFlagSmart) != 0;
    TRY_ASSIGN(order, r.read_zigzag_i64());
    f.order = order;
    for (std::string* text : {&f.name, &f.icon}) {
        TRY_ASSIGN(s, r.read_string());
        *text = std::move(s);
    }
    TRY_ASSIGN(color, r.read_u32_le());
    f.color = color;
    for (std::string* text : {&f.note, &f.query}) {
        TRY_ASSIGN(s, r.read_string());
        *text = std::move(s);
    }
    TRY_ASSIGN(pairs, r.read_count(2));
    for (std::uint64_t i = 0; i < pairs; ++i) {
        TRY_ASSIGN(key, r.read_string());
        TRY_ASSIGN(value, r.read_string());
        // When a key repeats, the last value wins.
        f.provenance.insert_or_assign(std::move(key), std::move(value));
    }
    // Collection data follows the provenance pairs only under this flag. Reading it in any other
    // case would take the bytes of the next folder.
    if (flags == ff::kFlagCollection) {
        f.collection.emplace();
        TRY_STATUS(read_collection(r, *f.collection));
    }
    if (f.name.empty()) return std::unexpected(folders_bad("thư mục trùng id hoặc tên rỗng"));
    return f;
}

// Needs the complete map, because parents are looked up by id and may come after their children.
// Relies on no folder having id 0, so that looking up the parent of a top-level folder ends the
// walk.
TsbStatus check_tree(const std::map<std::uint32_t, Folder>& folders) {
    std::set<std::pair<std::uint32_t, std::string>> names;
    for (const auto& [id, f] : folders) {
        if (f.parent != 0) {
            const auto p = folders.find(f.parent);
            // Only a plain folder can hold others; a missing, smart or collection parent is
            // refused.
            if (p == folders.end() || p->second.smart || p->second.collection)
                return std::unexpected(folders_bad("thư mục cha không hợp lệ"));
        }
        // Bounded walk: a cycle stops at the cap like a chain that is too deep.
        int depth = 1;
        // A top-level folder has depth 1 and its child depth 2. A folder that is its own ancestor
        // never reaches the top, so depth climbs to kMaxDepth + 2, which the next test refuses.
        for (auto up = folders.find(f.parent); up != folders.end() && depth < ff::kMaxDepth + 2;
             up = folders.find(up->second.parent))
            ++depth;
        if (depth > ff::kMaxDepth) return std::unexpected(folders_bad("cây thư mục có chu trình hoặc quá sâu"));
        // Names are compared exactly and only among folders with the same parent, so equal names
        // under different parents are fine.
        if (!names.emplace(f.parent, f.name).second) return std::unexpected(folders_bad("trùng tên thư mục cùng cấp"));
    }
    return {};
}

using velqa::base::Json;
using velqa::base::JsonError;
using velqa::base::JsonObject;
using velqa::base::JsonReader;
using velqa::record::assign;
using velqa::record::StructRead;

// The JSON readers below report JsonError; decode_value turns it into a TsbError at the boundary.
template <class T>
using Read = std::expected<T, JsonError>;

Read<std::uint32_t> read_u32(JsonReader& r) { return r.read_uint(std::numeric_limits<std::uint32_t>::max(), "u32"); }

Read<std::vector<std::string>> read_strings(JsonReader& r) {
    return record::read_sequence(r, [](JsonReader& in) { return in.read_string(); });
}

Read<std::map<std::string, std::string>> read_text_map(JsonReader& r) {
    if (auto ok = r.begin_object("a map"); !ok) return std::unexpected(ok.error());
    std::map<std::string, std::string> out;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        // A missing key marks the end of the object, which is different from a failed read above.
        if (!*key) return out;
        auto v = r.read_string();
        if (!v) return std::unexpected(v.error());
        out.insert_or_assign(std::move(**key), std::move(*v));
    }
}

Read<Section> read_section(JsonReader& r) {
    static constexpr std::string_view kMembers[] = {"title", "start"};
    Section s;
    // The callback receives an index into kMembers, so the order of that array and the branches
    // must change together.
    auto ok = velqa::record::read_struct(r, "struct Section", kMembers, 2, 0b11, [&](std::size_t i) -> StructRead {
        if (i == 0) return assign(r.read_string(), s.title);
        return assign(read_u32(r), s.start);
    });
    if (!ok) return std::unexpected(ok.error());
    return s;
}

Read<std::vector<Section>> read_sections(JsonReader& r) { return record::read_sequence(r, read_section); }

Read<Collection> read_collection_value(JsonReader& r) {
    static constexpr std::string_view kMembers[] = {"author", "tags", "cover", "sections"};
    Collection c;
    auto ok = velqa::record::read_struct(r, "struct Collection", kMembers, 4, 0b1111, [&](std::size_t i) -> StructRead {
        switch (i) {
            case 0: return assign(r.read_string(), c.author);
            case 1: return assign(read_strings(r), c.tags);
            case 2: {
                // The limit of 255 makes the narrowing to one byte lossless.
                auto v = r.read_uint(255, "u8");
                if (!v) return std::unexpected(v.error());
                c.cover = static_cast<std::uint8_t>(*v);
                return std::monostate{};
            }
            default: return assign(read_sections(r), c.sections);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return c;
}

Read<Folder> read_folder_value(JsonReader& r) {
    static constexpr std::string_view kMembers[] = {"id",    "parent", "smart", "order",      "name",      "icon",
                                                    "color", "note",   "query", "provenance", "collection"};
    Folder f;
    // The mask 0x3FF has bits 0 to 9 set and so covers the members from id to provenance;
    // collection, at index 10, is left out. A new member shifts the case numbers and the mask
    // unless it is added at the end.
    auto ok = velqa::record::read_struct(r, "struct Folder", kMembers, 11, 0x3FF, [&](std::size_t i) -> StructRead {
        switch (i) {
            case 0: return assign(read_u32(r), f.id);
            case 1: return assign(read_u32(r), f.parent);
            case 2: return assign(r.read_bool(), f.smart);
            case 3:
                return assign(r.read_int(std::numeric_limits<std::int64_t>::min(),
                                         std::numeric_limits<std::int64_t>::max(), "i64"),
                              f.order);
            case 4: return assign(r.read_string(), f.name);
            case 5: return assign(r.read_string(), f.icon);
            case 6: return assign(read_u32(r), f.color);
            case 7: return assign(r.read_string(), f.note);
            case 8: return assign(r.read_string(), f.query);
            case 9: return assign(read_text_map(r), f.provenance);
            default: {
                // encode_folder_record writes null for a folder without a collection, so null has
                // to be tried before the object reader.
                auto null = r.take_null();
                if (!null) return std::unexpected(null.error());
                if (*null) {
                    f.collection.reset();
                    return std::monostate{};
                }
                auto c = read_collection_value(r);
                if (!c) return std::unexpected(c.error());
                f.collection = std::move(*c);
                return std::monostate{};
            }
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return f;
}

Read<FolderState> read_folder_state_value(JsonReader& r) {
    static constexpr std::string_view kMembers[] = {"next_id", "count"};
    FolderState s;
    auto ok = velqa::record::read_struct(r, "struct FolderState", kMembers, 2, 0b11, [&](std::size_t i) -> StructRead {
        if (i == 0) return assign(read_u32(r), s.next_id);
        return assign(read_u32(r), s.count);
    });
    if (!ok) return std::unexpected(ok.error());
    return s;
}

// A TBV blob is never retried as JSON: its own error stands.
template <class T, class F>
TsbResult<T> decode_value(ByteView bytes, F read) {
    // JSON text cannot begin with byte C5, so this prefix never claims a JSON value. Input shorter
    // than two bytes goes to the JSON reader.
    if (bytes.size() >= 2 && bytes[0] == 0xC5 && bytes[1] == 0x01) {
        auto v = tbv_decode(bytes);
        if (!v) return std::unexpected(v.error());
        // The same read callback serves both forms, so member rules are kept in one place.
        auto out = velqa::record::detail::read_from_value(*v, read);
        if (!out) return std::unexpected(TsbError::bad_schema(out.error().message));
        return std::move(*out);
    }
    JsonReader r(text_of(bytes));
    auto out = read(r);
    if (!out) return std::unexpected(TsbError::bad_schema(out.error().text()));
    // A value that parsed is accepted only if the reader also agrees that the input ends there.
    if (auto end = r.finish(); !end) return std::unexpected(TsbError::bad_schema(end.error().text()));
    return std::move(*out);
}

Json strings_value(const std::vector<std::string>& list) {
    velqa::base::JsonArray a;
    for (const auto& s : list) a.emplace_back(s);
    return Json(std::move(a));
}

// The items are left out on purpose, so changing them does not change the folder record. A record
// decoded alone has an empty item list until load_collection_items supplies it.
Json collection_value(const Collection& c) {
    velqa::base::JsonArray sections;
    for (const auto& s : c.sections)
        sections.emplace_back(JsonObject{{"start", Json(s.start)}, {"title", Json(s.title)}});
    return Json(JsonObject{{"author", Json(c.author)},
                           {"cover", Json(c.cover)},
                           {"sections", Json(std::move(sections))},
                           {"tags", strings_value(c.tags)}});
}

}  // namespace

// The high byte comes first so that byte order equals numeric order: 1 gives 00 00 00 01 and 256
// gives 00 00 01 00, which sorts after it. The same four bytes are the prefix of a collection's
// item keys.
std::array<std::uint8_t, 4> folder_key(std::uint32_t id) {
    return {static_cast<std::uint8_t>(id >> 24), static_cast<std::uint8_t>(id >> 16),
            static_cast<std::uint8_t>(id >> 8), static_cast<std::uint8_t>(id)};
}

TsbResult<Folder> decode_folder_record(ByteView bytes) { return decode_value<Folder>(bytes, read_folder_value); }

TsbResult<FolderState> decode_folder_state(ByteView bytes) {
    return decode_value<FolderState>(bytes, read_folder_state_value);
}

TsbResult<Bytes> encode_folder_record(const Folder& f) {
    JsonObject provenance;
    for (const auto& [k, v] : f.provenance) provenance.emplace(k, Json(v));
    JsonObject o{{"collection", f.collection ? collection_value(*f.collection) : Json()},
                 {"color", Json(f.color)},
                 {"icon", Json(f.icon)},
                 {"id", Json(f.id)},
                 {"name", Json(f.name)},
                 {"note", Json(f.note)},
                 {"order", Json(f.order)},
                 {"parent", Json(f.parent)},
                 {"provenance", Json(std::move(provenance))},
                 {"query", Json(f.query)},
                 {"smart", Json(f.smart)}};
    auto blob = tbv_encode_blob(Json(std::move(o)));
    if (!blob) return std::unexpected(TsbError::bad_schema(blob.error().message));
    return blob;
}

TsbResult<Bytes> encode_folder_state(std::uint32_t next_id, std::uint32_t count) {
    auto blob = tbv_encode_blob(Json(JsonObject{{"count", Json(count)}, {"next_id", Json(next_id)}}));
    if (!blob) return std::unexpected(TsbError::bad_schema(blob.error().message));
    return blob;
}

// A failed lookup is returned as an error, while a missing entry yields the default counters, so a
// library without folders starts at id 1.
TsbResult<FolderState> read_folder_state(TsbContainer& c) {
    auto v = paged_tree_get_named(c, kSettingsTree, view_of(kFolderStateKey));
    if (!v) return std::unexpected(v.error());
    if (!*v) return FolderState{};
    return decode_folder_state(**v);
}

// Gathers the entries under the folder's key prefix in pages of up to 256, resuming after the last
// key seen, until a page comes back empty.
TsbResult<std::vector<std::pair<std::uint64_t, Uuid>>> load_collection_items(TsbContainer& c, std::uint32_t folder_id) {
    std::vector<std::pair<std::uint64_t, Uuid>> out;
    if (!c.roots.contains(std::string(kFolderItemsTree))) return out;
    const auto prefix = folder_key(folder_id);
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(c, kFolderItemsTree, prefix, after, 256);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) return out;
        for (const auto& [k, v] : *page) {
            // Entries with an empty value are passed over before the size check and do not count
            // towards the limit.
            if (v.empty()) continue;
            // A key is the 4-byte folder id followed by an 8-byte position, and the value is the
            // 16-byte game id.
            if (k.size() != 12 || v.size() != 16) return std::unexpected(folders_bad("folder item"));
            std::uint64_t pos = 0;
            // Rebuilds the big-endian position from key bytes 4 to 11. The bytes 00 00 00 01 00 00
            // 00 00 give 4294967296, which is one kItemSpacing.
            for (std::size_t i = 4; i < 12; ++i) pos = (pos << 8) | k[i];
            if (out.size() >= kMaxCollectionItems) return std::unexpected(TsbError::limit("collection items"));
            Uuid id{};
            std::copy(v.begin(), v.end(), id.begin());
            out.emplace_back(pos, id);
        }
        // Taken from the last key of the page even if its value was skipped, so a page of empty
        // values still moves the scan forward.
        after = page->back().first;
    }
}

// The next id comes from the stored counter and is not recomputed from the folders found; the
// stored count is not used here. Any bad record fails the whole load, so no partial set is
// returned.
TsbResult<FolderSet> load_all_folders(TsbContainer& c) {
    TRY_ASSIGN(state, read_folder_state(c));
    FolderSet set;
    set.next_id = state.next_id;
    if (!c.roots.contains(std::string(kFoldersTree))) return set;
    std::optional<Key> after;
    for (;;) {
        auto page = paged_tree_scan_named(c, kFoldersTree, {}, after, 128);
        if (!page) return std::unexpected(page.error());
        if (page->empty()) return set;
        for (const auto& [k, v] : *page) {
            if (v.empty()) continue;
            TRY_ASSIGN(f, decode_folder_record(v));
            const auto key = folder_key(f.id);
            // The id inside the record must match the key it is stored under. The length test
            // stands before the comparison, which would otherwise read past the four key bytes for
            // a longer key.
            if (f.id == 0 || k.size() != 4 || !std::equal(k.begin(), k.end(), key.begin()))
                return std::unexpected(folders_bad("folder id"));
            if (f.collection) {
                // The scan returns items by position; only their order is kept and the positions
                // are dropped.
                TRY_ASSIGN(items, load_collection_items(c, f.id));
                f.collection->items.reserve(items.size());
                for (const auto& item : items) f.collection->items.push_back(item.second);
            }
            const std::uint32_t id = f.id;
            set.folders.insert_or_assign(id, std::move(f));
            if (set.folders.size() > kMaxLibraryFolders) return std::unexpected(TsbError::limit("folder count"));
        }
        after = page->back().first;
    }
}

Bytes encode_v1_folders_frame(const FolderSet& set) {
    Bytes out;
    write_varint_u64(out, set.folders.size());
    for (const auto& [id, f] : set.folders) {
        write_varint_u64(out, f.id);
        write_varint_u64(out, f.parent);
        // Smart contributes kFlagSmart and a collection adds 2; read_folder uses this byte to
        // decide whether collection data follows.
        write_u8(out, static_cast<std::uint8_t>((f.smart ? ff::kFlagSmart : 0) + (f.collection ? 2 : 0)));
        write_zigzag_i64(out, f.order);
        write_nfc_string(out, f.name);
        write_nfc_string(out, f.icon);
        write_u32_le(out, f.color);
        write_nfc_string(out, f.note);
        write_nfc_string(out, f.query);
        write_varint_u64(out, f.provenance.size());
        for (const auto& [k, v] : f.provenance) {
            write_nfc_string(out, k);
            write_nfc_string(out, v);
        }
        // Without a collection the folder ends here and the next one begins at once, with no
        // marker between them.
        if (!f.collection) continue;
        const Collection& c = *f.collection;
        write_nfc_string(out, c.author);
        write_varint_u64(out, c.tags.size());
        for (const auto& t : c.tags) write_nfc_string(out, t);
        write_u8(out, c.cover);
        write_varint_u64(out, c.items.size());
        for (const auto& item : c.items) out.insert(out.end(), item.begin(), item.end());
        write_varint_u64(out, c.sections.size());
        for (const auto& sec : c.sections) {
            write_nfc_string(out, sec.title);
            write_varint_u64(out, sec.start);
        }
    }
    return out;
}

// Works in a fixed order: read the folders, require the end of the input, check the tree, then set
// next_id. A set is returned only when each step has passed.
TsbResult<FolderSet> decode_v1_folders_frame(ByteView bytes) {
    ByteReader r(bytes);
    TRY_ASSIGN(n, r.read_count(ff::kFolderMinBytes));
    if (n > ff::kMaxFolders) return std::unexpected(TsbError::limit("quá nhiều thư mục"));
    FolderSet set;
    std::uint64_t next = 1;
    for (std::uint64_t i = 0; i < n; ++i) {
        TRY_ASSIGN(f, read_folder(r));
        const std::uint32_t id = f.id;
        if (!set.folders.emplace(id, std::move(f)).second)
            return std::unexpected(folders_bad("thư mục trùng id hoặc tên rỗng"));
        // The last possible id is refused because no id would remain for the next folder. It also
        // keeps next within kAllocatorEnd.
        if (id == ff::kAllocatorEnd) return std::unexpected(TsbError::limit("folder allocator exhausted"));
        // Ids may come in any order, so the maximum is tracked: 7 followed by 3 gives 8. An empty
        // table leaves next at 1.
        next = std::max<std::uint64_t>(next, std::uint64_t{id} + 1);
    }
    TRY_STATUS(r.expect_end());
    TRY_STATUS(check_tree(set.folders));
    set.next_id = static_cast<std::uint32_t>(next);
    return set;
}

#undef TRY_ASSIGN
#undef TRY_STATUS

}  // namespace velqa::tsb
