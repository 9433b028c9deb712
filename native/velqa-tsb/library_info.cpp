#include "velqa-tsb/library_info.hpp"

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/commit.hpp"
#include "velqa-tsb/libinfo_format.hpp"
#include "velqa-tsb/paged.hpp"

namespace velqa::tsb {
namespace {

ByteView as_bytes(std::string_view s) { return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()}; }

}  // namespace

LibraryInfo library_info_new(std::string_view name) {
    LibraryInfo info;
    info.name = std::string(name);
    info.language = std::string(kLibinfoLanguageDefault);
    info.format_tag = std::string(kLibinfoFormatTagDefault);
    return info;
}

LibraryInfo clone_library_info(const LibraryInfo& info) { return info; }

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
    write_varint_u64(out, info.properties.size());
    for (const auto& [key, value] : info.properties) {
        write_nfc_string(out, key);
        write_bytes_prefixed(out, value);
    }
    return out;
}

TsbResult<LibraryInfo> decode_libinfo_frame(ByteView bytes) {
    ByteReader r(bytes);
    LibraryInfo info;
    for (std::string* field : {&info.name, &info.extra_text_1, &info.extra_text_2, &info.extra_text_3, &info.language}) {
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
    auto count = r.read_count(2);
    if (!count) return std::unexpected(count.error());
    info.properties.reserve(static_cast<std::size_t>(*count));
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto key = r.read_string();
        if (!key) return std::unexpected(key.error());
        auto value = r.read_bytes_prefixed();
        if (!value) return std::unexpected(value.error());
        info.properties.emplace_back(*std::move(key), Bytes(value->begin(), value->end()));
    }
    if (auto end = r.expect_end(); !end) return std::unexpected(end.error());
    return info;
}

TsbStatus commit_tsb_library(TsbLibrary& lib) {
    if (lib.info_dirty) {
        const Bytes encoded = encode_libinfo(lib.info);
        if (auto put = paged_tree_put(lib.container, kSettingsTree, as_bytes(kLibinfoKey), encoded); !put) {
            return std::unexpected(put.error());
        }
    }
    if (auto committed = commit_v3(lib.container); !committed) return std::unexpected(committed.error());
    lib.info_dirty = false;
    lib.folders_dirty = false;
    lib.changed = false;
    return {};
}

TsbResult<TsbLibrary> library_init_new(TsbContainer&& container, LibraryInfo info) {
    TsbLibrary lib{std::move(container), std::move(info)};
    lib.folders.emplace();
    lib.info_dirty = true;
    lib.folders_dirty = true;
    lib.changed = true;
    const std::uint8_t up_to_date = 1;
    TsbStatus status = paged_tree_put(lib.container, kSettingsTree, as_bytes(kQueryIndexKey), ByteView(&up_to_date, 1));
    if (status) status = commit_tsb_library(lib);
    if (!status) {
        drop_library_handle(std::move(lib));
        return std::unexpected(status.error());
    }
    return lib;
}

void drop_library_handle(TsbLibrary&& lib) {
    TsbLibrary gone = std::move(lib);
    drop_container(std::move(gone.container));
}

}  // namespace velqa::tsb
