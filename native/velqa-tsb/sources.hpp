// Kept sources: the exact bytes of imported files, in the trees "sources" (source key ->
// SourceInfo) and "source_chunks" (source key + chunk number big-endian -> $tsb_blob of
// a 1 MiB VALUE_CHUNK frame). A source key is the SHA-256 of the bytes in lower-case hex.
// Sources are stored by content: the same bytes kept again under another name add an alias.
// Reads work chunk by chunk, at most 4 MiB a call; verification streams the source through
// SHA-256. Storing writes into the library's working state and never commits.
#pragma once

#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame.hpp"
#include "velqa-tsb/library_info.hpp"

#include <array>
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

// The SourceInfo object as a TBV blob (members in key order).
TsbResult<Bytes> source_info_to_tbv(const SourceInfo& info);

// Keeps the bytes: a new source is written as 1 MiB blob frames, their "source_chunks"
// entries, then its "sources" entry; an existing one only gains `name` as an alias (the
// stored name, family and length never change). Returns the SourceInfo now stored. On a
// failure no "sources" entry names the partial chunks; storing again writes them anew.
TsbResult<SourceInfo> store_kept_source(TsbLibrary& lib, std::string_view name, std::string_view family,
                                        ByteView bytes);
// A source's chunk payloads compressed away from the library, on any thread, from the bytes
// at `data`, which must not change until they are stored.
struct PackedSource {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::vector<PackedPayload> chunks;
};
PackedSource pack_source_chunks(ByteView bytes);
// store_kept_source taking the chunks of `packed` when they were packed from these very
// bytes (the same buffer); the frames are those store_kept_source writes.
TsbResult<SourceInfo> store_kept_source(TsbLibrary& lib, std::string_view name, std::string_view family,
                                        ByteView bytes, PackedSource* packed);
// The expanded form of a CBL 2.1 source, family "derived:cbl21"; refused at once on a
// read-only library, and marks the library changed when stored.
// Keeps in `target` the source `key` of `source` (`length` bytes) under `name`, read and
// hashed twice in 1 MiB pieces; an existing copy of the bytes only gains the name.
TsbResult<SourceInfo> copy_kept_source(TsbLibrary& target, std::string_view name, std::string_view family,
                                       TsbLibrary& source, std::string_view key, std::uint64_t length);
// The trees of kept sources, repair and opening books, in this order.
inline constexpr std::array<std::string_view, 11> kSourceStoreTrees = {
    "sources",        "source_chunks",     "source_reports", "source_evidence", "source_expansions", "repair_state",
    "repair_reports", "repair_candidates", "books",          "book_rows",       "bookinfo"};
// Copies those trees entry by entry with every frame their values name; entries the target
// already holds stay. Sets the target's changed flag.
TsbStatus copy_source_trees(TsbLibrary& source, TsbLibrary& target);
TsbResult<SourceInfo> store_derived_cbl21_source(TsbLibrary& lib, std::string_view name, ByteView bytes);

}  // namespace velqa::tsb
