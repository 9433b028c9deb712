// Kept sources: the exact bytes of imported files, in the trees "sources" (source key ->
// SourceInfo) and "source_chunks" (source key + chunk number big-endian -> $tsb_blob of
// a 1 MiB VALUE_CHUNK frame). A source key is the SHA-256 of the bytes in lower-case hex.
// Only reads here: writing sources belongs to the library database. Reads work chunk by
// chunk, at most 4 MiB a call; verification streams the source through SHA-256.
#pragma once

#include "velqa-tsb/container.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::tsb {

inline constexpr std::uint64_t kSourceChunkBytes = 1'048'576;
inline constexpr std::uint64_t kSourceReadMax = 4'194'304;

struct SourceInfo {
    std::string sha256;
    std::string name;
    std::string family;
    std::string length;  // decimal digits
    std::vector<std::string> aliases;
    bool operator==(const SourceInfo&) const = default;
};

// A TBV blob or JSON text, as an object or an array in member order.
TsbResult<SourceInfo> decode_source_info(ByteView stored);
TsbResult<std::optional<SourceInfo>> get_source_info(TsbContainer& c, std::string_view source_key);
// The 72-byte key of chunk n of a source.
Bytes source_chunk_key(std::string_view source_key, std::uint64_t n);
// An unsigned decimal with an optional leading "+"; none for anything else.
std::optional<std::uint64_t> parse_source_length(std::string_view text);
// The SegEntry of a stored $tsb_blob object (TBV or JSON text).
TsbResult<SegEntry> decode_blob_ref(ByteView stored);
TsbResult<Bytes> read_source_bytes(TsbContainer& c, std::string_view source_key, std::uint64_t offset,
                                   std::uint64_t size);
TsbStatus verify_kept_source(TsbContainer& c, std::string_view source_key);

}  // namespace velqa::tsb
