// Version-1 libraries: frame-based libraries opened read only, to be copied into paged ones.
// The decoders below are strict (every count checked against the bytes left, nothing may
// follow the last field) and never throw.
#pragma once

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/error.hpp"
#include "velqa-tsb/folders.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/record_identity.hpp"
#include "velqa-tsb/segentry.hpp"
#include "velqa-tsb/storage.hpp"

#include "velqa-record/record.hpp"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace velqa::tsb {

TsbResult<std::vector<V1MetaRow>> decode_v1_meta_frame(ByteView payload);
// Appends the row in the META frame's wire form (the copy keeps each row this way).
void encode_legacy_row(const V1MetaRow& row, Bytes& out);

// A decoded GAMES frame: its payload and where each game's GREC record lies in it. Shared
// by reference count, so an index dropped from a cache stays valid while it is read.
struct GamesIndex {
    std::shared_ptr<const Bytes> payload;
    std::map<std::uint32_t, std::pair<std::size_t, std::size_t>> records;  // game_ord -> (offset, length)
};

TsbResult<GamesIndex> decode_v1_games_frame(std::shared_ptr<const Bytes> payload);

struct PosidxBlock {
    std::uint64_t key = 0;       // first 8 bytes of a position key
    std::uint16_t key_tail = 0;  // the next 2
    std::uint16_t key_part3 = 0;
    std::uint64_t number1 = 0;
    std::uint32_t number2 = 0;  // low 32 bits kept
    bool operator==(const PosidxBlock&) const = default;
};

struct PosidxRun {
    std::uint64_t run_id = 0;
    std::uint8_t sign = 0;  // 0, 1 or 2
    std::uint8_t byte1 = 0;
    bool flag = false;
    std::uint32_t number1 = 0;  // low 32 bits kept
    std::uint32_t number2 = 0;
    std::vector<PosidxBlock> blocks;  // strictly increasing by (key, key_tail, key_part3)
    std::vector<std::uint64_t> list;
    bool operator==(const PosidxRun&) const = default;
};

TsbResult<PosidxRun> decode_v1_posidx_run(ByteView payload);

// The ordinals still waiting for indexing, increasing, repeats collapsed.
TsbResult<std::vector<std::uint32_t>> decode_posidx_pending(ByteView value);

// The summary rows of a version-1 library: a later META frame's row replaces an earlier
// row of the same game_ord; each META frame keeps the list of its ordinals.
struct V1Rows {
    std::map<std::uint32_t, V1MetaRow> by_ord;
    std::map<std::uint64_t, std::vector<std::uint32_t>> ords_by_meta_frame;
};

void add_v1_meta_rows(V1Rows& rows, std::uint64_t meta_seg_id, std::vector<V1MetaRow> decoded);

// Every ordinal below `next_game_ord`; every row not purged names a GAMES frame (kind 2)
// among `segments` (seg_id -> entry).
TsbStatus check_v1_rows(const V1Rows& rows, std::uint64_t next_game_ord,
                        const std::map<std::uint64_t, SegEntry>& segments);

// The decoded GAMES frames of one library, first in first out, at most 96; a hit does not
// change the order. One thread: a nested use while a lookup runs stops the program.
class V1GamesCache {
public:
    // Reads a GAMES frame's payload by seg_id (the caller's "frame GAMES không tồn tại"
    // when the library has no such frame).
    using Loader = std::function<TsbResult<Bytes>(std::uint64_t seg_id)>;

    V1GamesCache() = default;
    V1GamesCache(const V1GamesCache&) = delete;
    V1GamesCache& operator=(const V1GamesCache&) = delete;

    TsbResult<std::shared_ptr<const GamesIndex>> get(std::uint64_t seg_id, const Loader& load);
    bool contains(std::uint64_t seg_id) const { return by_seg_.contains(seg_id); }
    std::size_t size() const { return by_seg_.size(); }

private:
    std::map<std::uint64_t, std::shared_ptr<const GamesIndex>> by_seg_;
    std::deque<std::uint64_t> order_;
    bool borrowed_ = false;
};

// The game `game_ord` of the GAMES frame `seg_id`, decoded from its GREC record.
TsbResult<record::CanonicalRecord> read_v1_game_from_frame(V1GamesCache& cache, std::uint64_t seg_id,
                                                           std::uint32_t game_ord, const V1GamesCache::Loader& load);

// An open version-1 library, built whole by the open; only the game cache and the
// replacement map change afterwards. One owner, one thread.
struct V1Library {
    TsbContainer container;                      // opened read only
    std::map<std::uint64_t, SegEntry> segments;  // seg_id -> entry of the last commit
    LibraryInfo info;
    FolderSet folders;  // next_id: the folder allocator, at least next_folder_id
    DictTable dict;     // next_id: at least next_dict_id
    std::uint32_t next_game_ord = 0;
    V1Rows rows;
    V1IdentityIndex identity;
    std::vector<std::pair<std::uint64_t, PosidxRun>> posidx_runs;  // by seg_id
    std::uint64_t next_run_id = 1;                                 // largest run_id + 1, at least 1
    std::vector<std::uint32_t> pending;
    std::unique_ptr<V1GamesCache> games = std::make_unique<V1GamesCache>();
    std::map<std::uint32_t, Bytes> replacements;  // game_ord -> GREC bytes that stand in for the stored ones
};

// Opens and checks a version-1 library read only. Container, frame, folder, DICT and
// identity failures come back unchanged; a failed open leaves nothing behind.
TsbResult<V1Library> open_v1_library(std::unique_ptr<ContainerStorage> storage, const OpenCredentials& creds,
                                     std::unique_ptr<EntropySource> entropy = nullptr);

// The game with this id (or alias id); NotFound without a message when the id, its row or
// its data (a purged row) is missing.
TsbResult<record::CanonicalRecord> read_v1_games_frame(V1Library& lib, const Uuid& game_id);

}  // namespace velqa::tsb
