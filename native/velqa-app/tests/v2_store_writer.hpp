// A version-2 store made from a committed version-3 library file, for the migration tests and
// benchmark (nothing in the program writes version 2): the header says version 2 and one more
// commit names the same trees through version-2 JSON roots. Values stay in their version-3
// forms, which version-2 readers also take.
#pragma once

#include "velqa-tsb/commit_format.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/frame_format.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/segentry_json.hpp"
#include "velqa-tsb/storage.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velqa::app::fixtures {

inline bool rewrite_as_version2(const std::filesystem::path& file, const std::optional<std::string>& password) {
    auto storage = tsb::open_file_storage(file, false);
    if (!storage) return false;
    const tsb::OpenCredentials creds = password ? tsb::OpenCredentials(*password) : tsb::OpenCredentials();
    auto opened = tsb::open_container(std::move(*storage), creds, tsb::OpenMode::Write);
    if (!opened) return false;
    tsb::TsbContainer& c = *opened;
    if (!tsb::load_roots_v2(c)) return false;
    std::string roots = "{\"version\":2,\"trees\":{";
    bool first = true;
    for (const auto& [name, ref] : c.roots) {
        if (!ref.is_stored()) return false;
        roots += (first ? "\"" : ",\"") + name + "\":" + tsb::seg_entry_json_text(ref.stored);
        first = false;
    }
    roots += "}}";
    c.header.version = 2;
    if (!c.storage->write_at(0, tsb::ByteView(tsb::encode_file_header(c.header)))) return false;
    auto entry = tsb::append_frame(c, static_cast<std::uint8_t>(tsb::FrameKind::Roots),
                                   tsb::ByteView(reinterpret_cast<const std::uint8_t*>(roots.data()), roots.size()));
    if (!entry) return false;
    tsb::CommitManifest m = c.manifest;
    for (auto& s : m.segments)
        if (s.kind == static_cast<std::uint8_t>(tsb::FrameKind::Roots)) {
            entry->aux_a = s.aux_a - s.frame_len + entry->frame_len;
            s = *entry;
        }
    m.generation += 1;
    m.next_seg_id = c.next_seg_id + 1;
    tsb::Nonce24 nonce{};
    if (c.encrypted()) c.entropy->fill_random(nonce);
    auto frame = tsb::encode_frame(c.header.file_id, static_cast<std::uint8_t>(tsb::FrameKind::Manifest), c.next_seg_id,
                                   tsb::encode_manifest(m), c.encrypted() ? &c.data_key->bytes() : nullptr, nonce);
    if (!frame) return false;
    auto at = c.storage->append(*frame);
    if (!at) return false;
    const tsb::CommitTrailer t{m.generation, *at, static_cast<std::uint32_t>(frame->size()), c.last_trailer_offset,
                               c.header.file_id};
    return c.storage->append(tsb::encode_commit_trailer(t)) && c.storage->sync();
}

}  // namespace velqa::app::fixtures
