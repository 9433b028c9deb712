// The position index "positions": one posting per (position, move played from it, game),
// key = k1 (8) ‖ k2 (2) of the position key, big-endian, ‖ packed move (2) ‖ game id (16),
// value = is_var byte ‖ LEB128 index generation. Postings are never deleted one by one: a
// posting whose generation differs from its record's is stale and ignored.
#pragma once

#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/query.hpp"
#include "velqa-tsb/stored_record.hpp"

#include "velqa-record/record.hpp"

#include <array>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqa::tsb {

inline constexpr std::string_view kPositionsTree = "positions";
inline constexpr std::size_t kPostingBatch = 1024;
// Pending postings beyond this many are put at once, whether or not a commit comes.
inline constexpr std::size_t kMaxPendingPostings = 262'144;
// Held postings (an import's) beyond this many are put in one pass and the hold goes on:
// about 240 MB of postings, some 130,000 games at the default depth of 40 plies.
inline constexpr std::size_t kHeldPostingsRun = 6'000'000;

struct PositionFilter {
    std::vector<std::string> mover_names;   // the player to move must be one of them
    std::vector<std::string> player_names;  // red or black must be one of them
    std::optional<std::uint32_t> date_from;
    std::optional<std::uint32_t> date_to;
    std::optional<FolderScope> folder;
};

struct PositionGame {
    std::string player;  // the name of the player to move, as stored
    Uuid game_id{};
    std::array<std::uint8_t, 16> record_hash{};
    std::uint32_t date = 0;
    bool is_var = false;
    std::uint8_t result_rank = 0;  // 1 red, 2 black, 3 draw, 0 unknown
    bool operator==(const PositionGame&) const = default;
};

struct MoveGames {
    std::string move_uci;  // in the orientation of the searched position
    std::vector<PositionGame> games;
    bool operator==(const MoveGames&) const = default;
};

// Indexing skips purged records and those marked "validation.root_error"; trashed ones are
// indexed too, so a restore finds them without indexing again (the search skips them).
// A tree's position postings without the game's id and index generation, made on any
// thread: each key's 12 leading bytes (position and move) in order, and whether the move is
// met off the main line only; for the library settings named.
struct PostingHeads {
    std::uint8_t max_ply = 0;
    bool mirror = false;
    std::vector<std::pair<std::array<std::uint8_t, 12>, bool>> heads;
};
TsbResult<PostingHeads> record_posting_heads(const record::CanonicalRecord& tree, std::uint8_t max_ply, bool mirror);
// `ahead`: the tree's heads made before, taken when made for the library's settings.
TsbStatus index_record_positions(TsbLibrary& lib, const StoredRecord& stored, const record::CanonicalRecord& tree,
                                 const PostingHeads* ahead = nullptr);
TsbStatus index_record_positions_paged(TsbLibrary& lib, const StoredRecord& stored);
TsbResult<std::vector<MoveGames>> search_games_by_position(TsbLibrary& lib, std::string_view fen,
                                                           const PositionFilter& filter);
// Drops "positions" once every record to index is listed, then indexes them again.
TsbStatus rebuild_position_index(TsbLibrary& lib);
// A first index's leaves (an import into a new library) cut and packed from the pending
// postings on a thread of their own while the caller goes on; the pending postings are that
// thread's until apply_pending_postings takes the leaves. None for postings put otherwise.
using PackedPostings = std::future<TsbResult<std::vector<PackedLeaf>>>;
PackedPostings pack_pending_postings_ahead(TsbLibrary& lib);
// Puts the library's pending postings into "positions", in key order (the leaves packed
// ahead, when given, written as they are); those not put stay pending after a failure.
TsbStatus apply_pending_postings(TsbLibrary& lib, PackedPostings* ahead = nullptr);

// (is_var, current against the record's extra).
TsbResult<std::pair<bool, bool>> decode_position_posting(ByteView value, const record::JsonMap& extra);
// The index generation of a posting of today's form (current when it equals the record's
// "tsb.index_gen"); none for the older form, which names a record hash instead, or a bad value.
std::optional<std::uint64_t> posting_index_gen(ByteView value);
// The postings under the position of `fen` in key order, pending ones in place of the stored
// ones under the same keys; keys are checked to hold a game id.
TsbResult<std::vector<KeyValue>> position_postings(TsbLibrary& lib, std::string_view fen);
bool has_root_error_mark(const StoredRecord& stored);
std::optional<std::array<std::uint8_t, 16>> record_hash_bytes(std::string_view text);

}  // namespace velqa::tsb
