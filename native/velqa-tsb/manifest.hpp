// Commit records: the manifest of a commit, the roots record and the 64-byte trailer.
#pragma once

#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/segentry.hpp"

#include <array>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velqa::tsb {

struct CommitManifest {
    std::uint64_t generation = 0;
    std::int64_t committed_at_ms = 0;
    std::string format_tag;
    std::uint64_t next_seg_id = 1;
    std::uint64_t next_game_ord = 0;
    std::uint64_t next_dict_id = 1;
    std::uint64_t next_folder_id = 1;
    std::vector<std::string> features;
    std::vector<SegEntry> segments;
    std::uint64_t live_records = 0;
    std::uint64_t trashed_records = 0;
    std::uint64_t dead_bytes = 0;
    std::vector<std::pair<std::string, Bytes>> properties;
    bool operator==(const CommitManifest&) const = default;
};

Bytes encode_manifest(const CommitManifest& m);
TsbResult<CommitManifest> decode_manifest(ByteView bytes);

// Tree name (ordered bytewise) to its stored root reference.
using RootsList = std::map<std::string, SegEntry>;
Bytes encode_roots_record(const RootsList& roots);

struct CommitTrailer {
    std::uint64_t generation = 0;
    std::uint64_t manifest_offset = 0;
    std::uint32_t manifest_len = 0;
    std::uint64_t prev_trailer_offset = 0;
    Uuid file_id{};
    bool operator==(const CommitTrailer&) const = default;
};

std::array<std::uint8_t, 64> encode_commit_trailer(const CommitTrailer& t);
// None when the magic or the CRC-32 does not match.
std::optional<CommitTrailer> decode_commit_trailer(ByteView bytes64);

}  // namespace velqa::tsb
