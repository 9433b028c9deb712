#include "velqa-tsb/library2.hpp"

#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"

#include <limits>

namespace velqa::tsb {
namespace {

constexpr std::string_view kLegacyFoldersKey = "folders";
constexpr std::string_view kPagedFolderTrees[] = {"folders", "folder_items", "folder_children", "folder_collections"};

}  // namespace

TsbResult<TsbLibrary> tsb_library_from_container(TsbContainer&& container, bool legacy_v2) {
    TsbContainer c = std::move(container);
    auto fail = [](TsbError e) -> TsbResult<TsbLibrary> { return std::unexpected(std::move(e)); };
    if (legacy_v2 && c.header.version != 2) return fail(TsbError::unsupported_major(c.header.version));
    LibraryInfo info = library_info_new("");
    auto stored = paged_tree_get_named(c, kSettingsTree, view_of(kLibinfoKey));
    if (!stored) return fail(stored.error());
    if (*stored) {
        auto decoded = decode_libinfo_frame(**stored);
        if (!decoded) return fail(decoded.error());
        info = std::move(*decoded);
    }
    std::optional<FolderSet> folders;
    auto legacy = paged_tree_get_named(c, kSettingsTree, view_of(kLegacyFoldersKey));
    if (!legacy) return fail(legacy.error());
    if (*legacy) {
        if (!legacy_v2)
            return fail(TsbError::bad_schema("File test có settings/folders cũ; cần chuyển bản sao trước khi mở"));
        auto state = paged_tree_get_named(c, kSettingsTree, view_of(kFolderStateKey));
        if (!state) return fail(state.error());
        bool paged = state->has_value();
        for (auto tree : kPagedFolderTrees) paged = paged || c.roots.contains(std::string(tree));
        if (paged) return fail(TsbError::bad_schema("ambiguous legacy and paged folder layouts"));
        auto table = decode_v1_folders_frame(**legacy);
        if (!table) return fail(table.error());
        const std::uint64_t counter = c.manifest.next_folder_id;
        if (counter > std::numeric_limits<std::uint32_t>::max())
            return fail(TsbError::limit("legacy folder allocator exhausted"));
        table->next_id = std::max(table->next_id, static_cast<std::uint32_t>(counter));
        folders = std::move(*table);
    }
    TsbLibrary lib{std::move(c), std::move(info)};
    lib.folders = std::move(folders);
    return lib;
}

TsbResult<TsbLibrary> open_tsb_library(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                       OpenMode mode, bool legacy_v2, std::unique_ptr<EntropySource> entropy) {
    auto c = open_container(std::move(storage), creds, mode, std::move(entropy));
    if (!c) return std::unexpected(c.error());
    if (auto roots = load_roots_v2(*c); !roots) return std::unexpected(roots.error());
    return tsb_library_from_container(std::move(*c), legacy_v2);
}

TsbResult<TsbLibrary> open_committed_read_handle(const TsbLibrary& live, std::unique_ptr<ContainerStorage> storage) {
    const TsbContainer& from = live.container;
    if (live.changed || live.info_dirty || live.folders_dirty || !live.pending_postings.empty() ||
        !from.dirty.pages.empty() || from.last_trailer_offset == 0)
        return std::unexpected(TsbError::bad_schema("thư viện còn thay đổi chưa ghi"));
    TsbContainer c;
    c.storage = std::move(storage);
    c.header = from.header;
    c.key_slots = from.key_slots;
    if (from.data_key) c.data_key.emplace(from.data_key->bytes());
    c.read_only = true;
    c.last_trailer_offset = from.last_trailer_offset;
    c.append_offset = from.append_offset;
    c.next_seg_id = from.next_seg_id;
    c.manifest = from.manifest;
    c.store_version = from.store_version;
    c.roots = from.roots;
    return tsb_library_from_container(std::move(c), from.header.version == 2);
}

void record_library_error(TsbLibrary& lib, const TsbError& e) { lib.last_error = format_tsb_error_code(e); }

std::optional<std::string> tsb_library_last_error(const TsbLibrary& lib) { return lib.last_error; }

KeySlotSummary summarize_key_slots(const std::vector<KeySlot>& slots) {
    KeySlotSummary out;
    for (const auto& s : slots)
        if (s.kind == KeySlotKind::None) return {KeySlotSummary::Kind::Unencrypted, {}};
    for (const auto& s : slots)
        if (s.kind == KeySlotKind::Password) out.labels.emplace_back();
    if (!out.labels.empty()) out.kind = KeySlotSummary::Kind::PasswordProtected;
    return out;
}

}  // namespace velqa::tsb
