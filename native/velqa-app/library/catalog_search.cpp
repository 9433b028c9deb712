/*
 * Answers a caption search across open libraries from one shared index, and switches the active
 * library when a hit is chosen. A search opens the index, re-reads the libraries whose stored
 * signature no longer matches, commits once if anything changed, then scans the caption trees for
 * the folded query. Index edits stay in memory until that commit, so returning early on an error
 * or a stop abandons them. The privacy functions work around a password change: one removes
 * captions before it, the other records the outcome after it. Activation commits the old active
 * library, rewrites the catalog roles, then swaps the state.
 */
#include "velqa-app/library/catalog_search.hpp"

#include "velqa-app/library/library_maintenance.hpp"

#include "velqa-base/file_io.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-tsb/folder_pages.hpp"
#include "velqa-tsb/node_tree.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <cerrno>
#include <charconv>
#include <set>
#include <tuple>

namespace velqa::app {
namespace fs = std::filesystem;
using tsb::TsbError;
using tsb::TsbErrorKind;

namespace {

// Stored in the privacy tree to keep a library out, and in the generations tree in place of a
// signature. A signature is a JSON array and starts with "[", so neither this mark nor the next
// can equal one, and a library carrying either counts as out of date.
constexpr std::string_view kPasswordMark = "PASSWORD";
constexpr std::string_view kRebuildMark = "APP";
// Also bounds how late a stop is noticed: the refresh checks the flag once per page, so at most
// 256 records are handled in between.
constexpr std::size_t kRecordPage = 256;
constexpr std::size_t kCaptionPage = 256;

std::string text_copy_of(const tsb::Bytes& b) { return std::string(b.begin(), b.end()); }
std::string short_text(const TsbError& e) { return tsb::format_tsb_error_code(e); }
std::string caption_tree(std::string_view id) { return fmt::format("catalog:{}", id); }

// Each branch tells the user that the file was left as it is, so callers must not delete or
// recreate an existing index after returning this text.
std::string index_error_text(const TsbError& e) {
    switch (e.kind) {
        case TsbErrorKind::NoUsableKeySlot:
        case TsbErrorKind::WrongPassword:
            return "Chưa có khóa phù hợp để mở index tìm kiếm. Tệp được giữ nguyên; hãy khôi phục khóa rồi thử lại.";
        case TsbErrorKind::Locked:
        case TsbErrorKind::ReadOnly:
            return "Index tìm kiếm đang được cửa sổ khác dùng hoặc chỉ đọc. Tệp được giữ nguyên.";
        default:
            return fmt::format("Chưa mở được index tìm kiếm ({}). Tệp được giữ nguyên, không tự tạo lại.",
                               tsb::kind_name(e.kind));
    }
}

bool index_has_tree(const tsb::TsbLibrary& index, std::string_view tree) {
    return index.container.roots.find(std::string(tree)) != index.container.roots.end();
}

// A missing tree and a missing key both give an empty optional, while a key stored with an empty
// value gives an optional holding "". Only a failed read is an error.
std::expected<std::optional<std::string>, std::string> get_text(tsb::TsbLibrary& index, std::string_view tree,
                                                                std::string_view key) {
    if (!index_has_tree(index, tree)) return std::optional<std::string>{};
    auto v = tsb::paged_tree_get_named(index.container, tree, tsb::view_of(key));
    if (!v) return std::unexpected(short_text(v.error()));
    if (!*v) return std::optional<std::string>{};
    return std::optional<std::string>(text_copy_of(**v));
}

// Changes the open index only; the caller has to commit for the value to reach the file.
std::expected<void, std::string> put_text(tsb::TsbLibrary& index, std::string_view tree, std::string_view key,
                                          std::string_view value) {
    if (auto s = tsb::paged_tree_put(index.container, tree, tsb::view_of(key), tsb::view_of(value)); !s)
        return std::unexpected(short_text(s.error()));
    index.changed = true;
    return {};
}

// Drops the tree by erasing its root entry, without visiting its keys. An absent tree is no error
// and leaves `changed` alone.
void remove_tree(tsb::TsbLibrary& index, std::string_view tree) {
    if (index.container.roots.erase(std::string(tree)) > 0) index.changed = true;
}

std::optional<std::uint64_t> ordinal_number(std::string_view text) {
    // std::from_chars accepts no leading plus, so one is removed first: "+42" gives 42, while
    // "++42" and "+" give nothing.
    if (!text.empty() && text[0] == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t v = 0;
    auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The whole text must be digits that fit 64 bits. "42x" stops before the end and is refused,
    // as is a number that overflows.
    if (ec != std::errc() || p != text.data() + text.size()) return std::nullopt;
    return v;
}

// The open library of an entry: the active one, else the first catalog library of that identity.
tsb::TsbLibrary* open_library_of(LibraryState& state, std::string_view uuid) {
    if (library_identity_text(state.active) == uuid) return &state.active;
    for (auto& lib : state.catalog_libraries)
        if (library_identity_text(lib) == uuid) return &lib;
    // Null means the library is not open, which a search treats as a reason to skip it. A non-null
    // result points into `state` and must not be kept across changes to `catalog_libraries`.
    return nullptr;
}

}  // namespace

// --- hits -------------------------------------------------------------------------------------

std::string catalog_search_hit_json(const CatalogSearchHit& hit) {
    base::JsonWriter w;
    w.begin_object();
    w.key("library_id");
    w.string(hit.library_id);
    w.key("library_name");
    w.string(hit.library_name);
    w.key("label");
    w.string(hit.label);
    w.key("game_id");
    // An absent id is written as null instead of being left out, so a stored hit has all five
    // keys. The reader accepts either form.
    if (hit.game_id)
        w.string(*hit.game_id);
    else
        w.null();
    w.key("folder_id");
    if (hit.folder_id)
        w.uint64(*hit.folder_id);
    else
        w.null();
    w.end_object();
    return w.take();
}

std::expected<CatalogSearchHit, base::JsonError> read_catalog_search_hit(std::string_view text) {
    base::JsonReader r(text);
    CatalogSearchHit hit;
    if (auto ok = r.begin_object("struct CatalogSearchHit"); !ok) return std::unexpected(ok.error());
    // The position in this list drives the parsing below: 0 to 2 are the required strings, 3 is
    // the game id, 4 the folder id, and 5, the end of the list, means an unknown key. Reordering
    // or adding names means changing those numbers too.
    static constexpr std::string_view kFields[] = {"library_id", "library_name", "label", "game_id", "folder_id"};
    // One bit per known field. "label" has index 2 and sets bit value 4; once all three required
    // fields are read, the low bits make 7.
    unsigned seen = 0;
    for (;;) {
        auto key = r.next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) break;
        const auto f = static_cast<std::size_t>(std::find(std::begin(kFields), std::end(kFields), **key) -
                                                std::begin(kFields));
        if (f == 5) {
            if (auto s = r.skip_value(); !s) return std::unexpected(s.error());
            continue;
        }
        if (seen & (1u << f)) return std::unexpected(r.error(fmt::format("duplicate field `{}`", kFields[f])));
        // Set before the value is read, so an optional field given as null still counts as seen
        // and a second one is refused as a duplicate.
        seen |= 1u << f;
        if (f < 3) {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            (f == 0 ? hit.library_id : f == 1 ? hit.library_name : hit.label) = std::move(*s);
            continue;
        }
        // Reached only for the two optional ids. Null leaves the optional empty; a null for a
        // required field goes to read_string instead.
        auto null = r.take_null();
        if (!null) return std::unexpected(null.error());
        if (*null) continue;
        if (f == 3) {
            auto s = r.read_string();
            if (!s) return std::unexpected(s.error());
            hit.game_id = std::move(*s);
        } else {
            // The upper limit makes the narrowing cast below lossless.
            auto n = r.read_uint(UINT32_MAX, "u32");
            if (!n) return std::unexpected(n.error());
            hit.folder_id = static_cast<std::uint32_t>(*n);
        }
    }
    for (std::size_t f = 0; f < 3; ++f)
        if (!(seen & (1u << f))) return std::unexpected(r.error(fmt::format("missing field `{}`", kFields[f])));
    if (auto ok = r.finish(); !ok) return std::unexpected(ok.error());
    return hit;
}

// Changes when the library's generation or append offset moves, and also when the catalog entry's
// file or name does, since both of those are captions themselves. An example is
// [12,4096,"a.tsb","A"]: renaming the entry to "B" alone makes the stored text differ and forces a
// re-read.
std::string catalog_generation_signature(const tsb::TsbLibrary& lib, const CatalogEntry& entry) {
    base::JsonWriter w;
    w.begin_array();
    w.uint64(lib.container.manifest.generation);
    w.uint64(lib.container.append_offset);
    w.string(entry.file);
    w.string(entry.name);
    w.end_array();
    return w.take();
}

// Both tests must pass: the key slots have to be summed up as unencrypted and the container itself
// must not be encrypted. The index is readable without a key, so captions from any other library
// would be exposed there.
bool library_may_be_indexed(const tsb::TsbLibrary& lib) {
    return tsb::summarize_key_slots(lib.container.key_slots.slots).kind == tsb::KeySlotSummary::Kind::Unencrypted &&
           !lib.container.encrypted();
}

// --- the index file ---------------------------------------------------------------------------

std::expected<tsb::TsbLibrary, std::string> open_catalog_search_index(const fs::path& libraries_dir,
                                                                      bool refuse_after_rollback) {
    const fs::path path = libraries_dir / std::string(kCatalogSearchFile);
    struct stat seen {};
    // lstat looks at the path itself, so a symbolic link is seen as a link and refused by the
    // regular-file test below instead of being followed.
    if (::lstat(path.c_str(), &seen) != 0) {
        // Only a file that does not exist leads to creating one. Any other failure says nothing
        // about whether an index is there.
        if (errno != ENOENT)
            return std::unexpected(std::string("Chưa kiểm tra được index tìm kiếm. Tệp được giữ nguyên."));
        // O_EXCL makes this fail if something appeared at the path since the lstat, so an index
        // made meanwhile by another process is not overwritten. Mode 0600 limits the new file to
        // its owner.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return std::unexpected(index_error_text(tsb::tsb_error_from_io(errno)));
        auto container = tsb::create_container(tsb::file_storage_from_fd(fd), tsb::KeySlotSpec::none());
        auto lib = container ? tsb::library_init_new(std::move(*container), tsb::library_info_new(kCatalogSearchName))
                             : tsb::TsbResult<tsb::TsbLibrary>(std::unexpected(container.error()));
        if (!lib) {
            ::unlink(path.c_str());  // ours, made just now and unusable
            return std::unexpected(index_error_text(lib.error()));
        }
        return std::move(*lib);
    }
    constexpr std::string_view kNotRegular = "Đường index tìm kiếm không phải tệp thường. Tệp được giữ nguyên.";
    if (!S_ISREG(seen.st_mode)) return std::unexpected(std::string(kNotRegular));
    const auto fd = base::open_examined_file(path, seen);
    if (!fd) {
        // ELOOP means a symbolic link now stands at the path, so the answer is the same as for any
        // other non-regular file.
        if (fd.error() == ELOOP) return std::unexpected(std::string(kNotRegular));
        return std::unexpected(index_error_text(tsb::tsb_error_from_io(fd.error())));
    }
    // Opened for writing even for a search, because the search may refresh captions first. The
    // credentials are empty as the index is created without key slots.
    auto lib = tsb::open_tsb_library(tsb::file_storage_from_fd(*fd), tsb::OpenCredentials(), tsb::OpenMode::Write,
                                     false);
    if (!lib) return std::unexpected(index_error_text(lib.error()));
    // A privacy change passes true and stops when the open reports a damaged tail. A search passes
    // false and goes on with what was opened.
    if (refuse_after_rollback && lib->container.report.damaged_tail_bytes)
        return std::unexpected(std::string("Index cần phục hồi; chưa đổi mật khẩu và giữ nguyên tệp."));
    return std::move(*lib);
}

// A missing entry and an empty one both mean not private, and the password mark means private. Any
// other value is an error, so an unknown state is never taken as permission to index.
std::expected<bool, std::string> read_catalog_privacy(tsb::TsbLibrary& index, std::string_view library_id) {
    auto v = get_text(index, kPrivacyTree, library_id);
    if (!v) return std::unexpected(v.error());
    if (!*v || (*v)->empty()) return false;
    if (**v == kPasswordMark) return true;
    return std::unexpected(std::string("Trạng thái bảo mật index chưa hỗ trợ; tệp được giữ nguyên."));
}

// Stores one caption under its folded text, a zero byte and the sequence number. The number keeps
// equal captions apart: two games with the same player get two keys. `sequence` belongs to the
// caller and must not repeat within one tree.
std::expected<void, std::string> put_catalog_search_hit(tsb::TsbLibrary& index, const CatalogEntry& entry,
                                                        std::string_view tree, std::uint64_t& sequence,
                                                        std::string_view label,
                                                        const std::optional<std::string>& game_id,
                                                        std::optional<std::uint32_t> folder_id) {
    // An empty caption is skipped without using up a sequence number.
    if (label.empty()) return {};
    std::string key = tsb::fold_search_key(label);
    key.push_back('\0');
    // Most significant byte first, so that byte order equals numeric order: 258 ends in 01 02, and
    // 3 ends in 00 03 and sorts before it.
    for (int shift = 56; shift >= 0; shift -= 8) key.push_back(static_cast<char>((sequence >> shift) & 0xff));
    ++sequence;
    const std::string value = catalog_search_hit_json({entry.uuid, entry.name, std::string(label), game_id, folder_id});
    return put_text(index, tree, key, value);
}

// Rebuilds the library's whole caption tree or does nothing; there is no partial update. After an
// error the index in memory may hold half a tree, so the caller must drop it without committing.
std::expected<bool, std::string> refresh_catalog_search_library(tsb::TsbLibrary& index, const CatalogEntry& entry,
                                                                tsb::TsbLibrary& lib, const std::atomic<bool>* stop,
                                                                CatalogSearchTally tally) {
    const std::string tree = caption_tree(entry.uuid);
    const std::string signature = catalog_generation_signature(lib, entry);
    auto stored = get_text(index, kGenerationsTree, entry.uuid);
    if (!stored) return std::unexpected(stored.error());
    if (*stored && **stored == signature) return false;
    // The old captions go first because the sequence restarts at 0; keys of renamed or deleted
    // items would otherwise remain beside the new ones.
    remove_tree(index, tree);

    std::uint64_t seq = 0;
    auto put = [&](std::string_view label, const std::optional<std::string>& game,
                   std::optional<std::uint32_t> folder) {
        return put_catalog_search_hit(index, entry, tree, seq, label, game, folder);
    };
    // File and name captions carry no game or folder id, so a hit on either stands for the library
    // as a whole.
    if (auto s = put(entry.file, std::nullopt, std::nullopt); !s) return std::unexpected(s.error());
    if (auto s = put(entry.name, std::nullopt, std::nullopt); !s) return std::unexpected(s.error());
    for (const auto& [id, folder] : tsb::folder_cache(lib).folders)
        if (auto s = put(folder.name, std::nullopt, id); !s) return std::unexpected(s.error());

    std::optional<std::uint64_t> after;
    for (;;) {
        // A large library takes long to read: a stop need not wait for its end.
        if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(std::string(kCatalogSearchStopped));
        auto page = tsb::list_records_in_order(lib.container, after, kRecordPage);
        if (!page) return std::unexpected(short_text(page.error()));
        if (page->empty()) break;
        // Counts the full page, trashed records included, to match a total that adds live and
        // trashed records.
        if (tally.read) tally.read->fetch_add(page->size(), std::memory_order_relaxed);
        for (const auto& rec : *page) {
            const auto ordinal = ordinal_number(rec.ordinal);
            // The ordinal is also the paging cursor, so a record without a readable one ends the
            // refresh.
            if (!ordinal) return std::unexpected(std::string("ordinal"));
            // Moved on before the trashed test, so a page made up only of skipped records still
            // advances the cursor.
            after = *ordinal;
            if (rec.trashed || rec.purged) continue;
            const std::optional<std::string> game = rec.game_id;
            for (const std::string* label : {&rec.meta.red, &rec.meta.black, &rec.meta.event})
                if (auto s = put(*label, game, std::nullopt); !s) return std::unexpected(s.error());
            // The source names are indexed as extra captions with the same game id, so a game can
            // be found by either spelling and still gives one hit.
            const record::TextMap source = rec.record_extra ? record::read_source_meta_i18n(*rec.record_extra)
                                                            : record::TextMap{};
            for (std::string_view k : {"red", "black", "event"})
                if (auto it = source.find(k); it != source.end())
                    if (auto s = put(it->second, game, std::nullopt); !s) return std::unexpected(s.error());
        }
    }
    // Checked after the last page and before the signature is stored. A signature over
    // incompletely read captions would make later searches treat them as current.
    if (tsb::tsb_library_last_error(lib))
        return std::unexpected(std::string("Kho có lỗi đọc metadata; chưa cập nhật index."));
    if (auto s = put_text(index, kGenerationsTree, entry.uuid, signature); !s) return std::unexpected(s.error());
    return true;
}

// --- privacy ----------------------------------------------------------------------------------

std::expected<tsb::TsbLibrary, std::string> set_catalog_search_privacy(const fs::path& libraries_dir,
                                                                       std::string_view library_id, bool protect) {
    auto index = open_catalog_search_index(libraries_dir, true);
    if (!index) return std::unexpected(index.error());
    // Only the failure matters here: an unsupported privacy state stops the change before anything
    // is edited.
    if (auto p = read_catalog_privacy(*index, library_id); !p) return std::unexpected(p.error());
    // When protection is being removed the index is handed back unedited; set_library_privacy
    // updates it once the password change has gone through.
    if (!protect) return std::move(*index);
    remove_tree(*index, caption_tree(library_id));
    if (auto s = put_text(*index, kGenerationsTree, library_id, kPasswordMark); !s) return std::unexpected(s.error());
    // The temporary tree is marked only where it already has an entry for this library, so none is
    // created here.
    auto tmp = get_text(*index, kGenerationsTmpTree, library_id);
    if (!tmp) return std::unexpected(tmp.error());
    if (*tmp)
        if (auto s = put_text(*index, kGenerationsTmpTree, library_id, kPasswordMark); !s)
            return std::unexpected(s.error());
    if (auto s = put_text(*index, kPrivacyTree, library_id, kPasswordMark); !s) return std::unexpected(s.error());
    // Dropped captions and marks go out in a single commit, before the caller gets the index back
    // to continue with the password change.
    if (auto c = tsb::commit_tsb_library(*index); !c) return std::unexpected(short_text(c.error()));
    return std::move(*index);
}

std::expected<void, std::string> set_library_privacy(tsb::TsbLibrary& index, std::string_view library_id,
                                                     bool password_set, CatalogFile& catalog, std::size_t entry_at,
                                                     const fs::path& libraries_dir, const CatalogLock& lock) {
    // The empty privacy value reads as not private, and the rebuild mark matches no signature, so
    // the next search that finds the library open reads it in full. With a password set there is
    // nothing to do here, as set_catalog_search_privacy has already committed the marks.
    if (!password_set) {
        if (auto s = put_text(index, kPrivacyTree, library_id, ""); !s) return std::unexpected(s.error());
        if (auto s = put_text(index, kGenerationsTree, library_id, kRebuildMark); !s) return std::unexpected(s.error());
        if (auto c = tsb::commit_tsb_library(index); !c) return std::unexpected(short_text(c.error()));
    }
    if (entry_at >= catalog.libraries.size()) return std::unexpected(std::string("Thư viện thiếu"));
    catalog.libraries[entry_at].open_with = password_set ? "password" : "app";
    return write_catalog_guarded(libraries_dir, catalog, lock);
}

std::string password_change_refused_text(std::string_view text) { return fmt::format("Chưa đổi mật khẩu: {}", text); }

// The error is ignored on purpose of the signature alone: the text is the same for each one and
// asks the user to keep the password just entered.
std::string password_change_unconfirmed_text(const TsbError&) {
    return "Chưa xác nhận hoàn tất đổi mật khẩu. Hãy giữ mật khẩu vừa nhập để kiểm tra lại kho; chỉ mục tìm kiếm được "
           "giữ ở trạng thái an toàn hiện có.";
}

// --- search -----------------------------------------------------------------------------------

std::expected<std::vector<CatalogSearchHit>, std::string> search_catalog_index(LibraryState& state,
                                                                               std::string_view query) {
    // The lambda refers to `state`, which is fine because it is used only during this call.
    // Without a stop flag the search runs to its end.
    return search_catalog_index_in(
        state.libraries_dir, query, [&](std::string_view id) { return open_library_of(state, id); }, nullptr);
}

std::expected<std::vector<CatalogSearchHit>, std::string> search_catalog_index_in(
    const std::filesystem::path& libraries_dir, std::string_view query, const CatalogLibraryLookup& lookup,
    const std::atomic<bool>* stop, CatalogSearchTally tally) {
    std::vector<CatalogSearchHit> hits;
    const std::string folded = tsb::fold_search_key(query);
    // Returns before the index is opened, so an empty query neither creates the file nor refreshes
    // anything.
    if (folded.empty()) return hits;
    auto opened = open_catalog_search_index(libraries_dir, false);
    if (!opened) return std::unexpected(opened.error());
    tsb::TsbLibrary& index = *opened;
    const std::vector<CatalogEntry> entries = catalog_libraries(libraries_dir);

    // The records of the libraries whose captions are out of date: what the refresh reads.
    if (tally.total) {
        // Repeats the signature test of the refresh without changing the index, so that the total
        // is known before reading starts. A library with 90 live and 10 trashed records adds 100
        // if out of date and 0 if current.
        std::uint64_t total = 0;
        for (const auto& entry : entries) {
            tsb::TsbLibrary* lib = lookup(entry.uuid);
            if (!lib || !library_may_be_indexed(*lib)) continue;
            auto stored = get_text(index, kGenerationsTree, entry.uuid);
            // A failed read falls through and counts the library as out of date; it is not
            // reported from this loop.
            if (stored && *stored && **stored == catalog_generation_signature(*lib, entry)) continue;
            total += lib->container.manifest.live_records + lib->container.manifest.trashed_records;
        }
        tally.total->store(total, std::memory_order_relaxed);
    }

    bool changed = false;
    for (const auto& entry : entries) {
        // Stopping drops the uncommitted index changes: the file stays at its last commit.
        if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(std::string(kCatalogSearchStopped));
        auto private_lib = read_catalog_privacy(index, entry.uuid);
        if (!private_lib) return std::unexpected(private_lib.error());
        if (*private_lib) continue;
        tsb::TsbLibrary* lib = lookup(entry.uuid);
        if (!lib) continue;
        // An open library that may no longer be indexed loses its captions. The password mark
        // replaces its signature, so it is read afresh if it becomes indexable again. One with no
        // generations entry is left alone.
        if (!library_may_be_indexed(*lib)) {
            auto stored = get_text(index, kGenerationsTree, entry.uuid);
            if (!stored) return std::unexpected(stored.error());
            if (*stored) {
                remove_tree(index, caption_tree(entry.uuid));
                remove_tree(index, kGenerationsTmpTree);
                if (auto s = put_text(index, kGenerationsTree, entry.uuid, kPasswordMark); !s)
                    return std::unexpected(s.error());
                changed = true;
            }
            continue;
        }
        auto refreshed = refresh_catalog_search_library(index, entry, *lib, stop, tally);
        if (!refreshed) return std::unexpected(refreshed.error());
        changed = changed || *refreshed;
    }
    // The last point where a stop is honoured. Past it, the changes are committed and the matching
    // runs through.
    if (stop && stop->load(std::memory_order_relaxed)) return std::unexpected(std::string(kCatalogSearchStopped));
    // One commit covers all refreshed libraries, and a search that found everything current writes
    // nothing.
    if (changed)
        if (auto c = tsb::commit_tsb_library(index); !c) return std::unexpected(short_text(c.error()));

    // Identifies what a hit leads to, without its label. If both players of one game match, the
    // second has the same library, game and folder and is dropped; likewise a library's file and
    // name give a single hit.
    std::set<std::tuple<std::string, std::optional<std::string>, std::optional<std::uint32_t>>> kept;
    for (const auto& entry : entries) {
        auto private_lib = read_catalog_privacy(index, entry.uuid);
        if (!private_lib) return std::unexpected(private_lib.error());
        if (*private_lib) continue;
        // Captions of a library that is not open stay in the index but give no hits.
        tsb::TsbLibrary* lib = lookup(entry.uuid);
        if (!lib || !library_may_be_indexed(*lib)) continue;
        const std::string tree = caption_tree(entry.uuid);
        if (!index_has_tree(index, tree)) continue;
        // The cursor is the last key of the previous page; empty at first, it starts the scan at
        // the beginning of the tree.
        std::optional<tsb::Key> after;
        for (;;) {
            auto page = tsb::paged_tree_scan_named(index.container, tree, {}, after, kCaptionPage);
            if (!page) return std::unexpected(short_text(page.error()));
            if (page->empty()) break;
            for (const auto& [key, value] : *page) {
                // The key starts with the folded caption: match there, decode only what matches.
                const auto zero = std::find(key.begin(), key.end(), std::uint8_t{0});
                const std::string_view caption(reinterpret_cast<const char*>(key.data()),
                                               static_cast<std::size_t>(zero - key.begin()));
                if (caption.find(folded) == std::string_view::npos) continue;
                auto hit = read_catalog_search_hit(text_copy_of(value));
                if (!hit) return std::unexpected(hit.error().message);
                // Confirms the match on the stored label, folded again, so the key alone does not
                // decide a hit.
                if (tsb::fold_search_key(hit->label).find(folded) == std::string::npos) continue;
                if (!kept.emplace(hit->library_id, hit->game_id, hit->folder_id).second) continue;
                hits.push_back(std::move(*hit));
                // The limit is shared by all libraries, so those early in the catalog can use it
                // up before later ones are scanned.
                if (hits.size() == kCatalogSearchMaxHits) return hits;
            }
            after = page->back().first;
        }
    }
    return hits;
}

// --- activation -------------------------------------------------------------------------------

CatalogEntry clone_catalog_entry(const CatalogEntry& e) {
    // Fields are copied by name, so one added to CatalogEntry has to be added here or the copy
    // gets its default.
    return CatalogEntry{
        .uuid = e.uuid, .file = e.file, .name = e.name, .role = e.role, .suggest = e.suggest, .open_with = e.open_with};
}

std::expected<void, std::string> activate_catalog_library(LibraryState& state, std::string_view library_id) {
    if (library_identity_text(state.active) == library_id) return {};
    const auto at = std::find_if(state.catalog_libraries.begin(), state.catalog_libraries.end(),
                                 [&](const tsb::TsbLibrary& lib) { return library_identity_text(lib) == library_id; });
    if (at == state.catalog_libraries.end())
        return std::unexpected(std::string("Thư viện chưa được mở khóa hoặc không còn trong catalog"));
    auto loaded = load_catalog(state.libraries_dir);
    // An unreadable catalog becomes an empty one, so the lookup below fails and the function
    // returns before anything is written.
    CatalogFile catalog = loaded ? std::move(*loaded) : CatalogFile{};
    const auto entry = std::find_if(catalog.libraries.begin(), catalog.libraries.end(),
                                    [&](const CatalogEntry& e) { return e.uuid == library_id; });
    if (entry == catalog.libraries.end()) return std::unexpected(std::string("Thư viện thiếu"));
    const CatalogEntry chosen = clone_catalog_entry(*entry);
    // Pending changes of the current library are saved before anything is closed, so a failed
    // commit leaves both libraries open as they were.
    if (state.active_path)
        if (auto c = tsb::commit_tsb_library(state.active); !c) return std::unexpected(short_text(c.error()));
    state.catalog_libraries.erase(at);  // closed: its lock goes, so it can open as the active store
    auto selection = select_active_library(state.libraries_dir, state.libraries_dir / chosen.file, std::nullopt, false);
    if (!selection) return std::unexpected(selection.error());
    // Leaves the chosen entry as the default and turns the former default into "user"; entries
    // with other roles keep them.
    for (auto& e : catalog.libraries) {
        if (e.uuid == library_id)
            e.role = "default";
        else if (e.role == "default")
            e.role = "user";
    }
    if (auto saved = save_catalog_file(state.libraries_dir, catalog); !saved) return std::unexpected(saved.error());
    // Must come before the assignment below, which would overwrite the old active library. It is
    // kept open only if it has a path.
    if (state.active_path) state.catalog_libraries.push_back(std::move(state.active));
    state.active = std::move(selection->library);
    state.active_path = std::move(selection->path);
    state.notice = std::move(selection->notice);
    // The error and password prompt belonged to the earlier active library; the new one is already
    // open.
    state.open_error.reset();
    state.needs_password = false;
    // Runs after the swap so that it works from the new active library.
    refresh_library_game_list(state);
    return {};
}

}  // namespace velqa::app
