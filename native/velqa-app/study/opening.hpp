// The user's opening trees: the store file opening-trees.json with its checks, its locked and
// change-checked save, the start-up load, the index of the positions the trees reach, the
// machine's opening moves (trees, then books, shaped by the level), and the tree editor's
// commands and queries.
//
// Everything runs on the main thread. Two windows coordinate only through the lock file
// (created exclusively; a crash's leftover blocks saves until removed by hand) and by
// comparing the file with the bytes each last read or wrote. Messages are Vietnamese texts
// for the opening screen; the catalog in memory changes only after the file was written.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-app/study/opening_store.hpp"
#include "velqa-record/record.hpp"
#include "velqa-record/session.hpp"

namespace velqa::app {

inline constexpr std::size_t kOpeningStoreMaxBytes = 32u * 1024u * 1024u;
inline constexpr std::size_t kOpeningStoreMaxTrees = 1024;

enum class BookMoveOrigin : std::uint8_t { FromOpeningTrees, FromLibraryBook, FromLibraryGames, FromPrivateBook };

// One move offered for a position.
struct BookMove {
    std::string uci;
    std::string notation;
    std::optional<std::int32_t> score;
    std::uint64_t weight = 0;
    BookMoveOrigin origin = BookMoveOrigin::FromOpeningTrees;
    friend bool operator==(const BookMove&, const BookMove&) = default;
};

// Normalised FEN -> the moves played from it, most trees first, then by coordinate text.
using TreeIndex = std::map<std::string, std::vector<BookMove>, std::less<>>;

std::expected<TreeIndex, std::string> index_tree_positions(std::span<const record::CanonicalRecord> records);
// The trees taken for play: every tree in mode All, else the selected ones, in catalog order.
std::expected<TreeIndex, std::string> index_battle_trees(const Catalog& catalog);

// The book moves of a position, best first (the shell's callback runs the book lookup).
using BookMoveSource = std::function<std::vector<BookMove>(std::string_view fen)>;

// A move the engine offers as a new branch of the current node: its coordinate text, its
// written form, its score (centipawns for the side to move, or mate in n) and whether the
// tree already holds it.
struct EngineBranchSuggestion {
    std::string uci;
    std::string text;
    std::optional<std::int32_t> score_cp;
    std::optional<std::int32_t> mate;
    bool in_tree = false;
    friend bool operator==(const EngineBranchSuggestion&, const EngineBranchSuggestion&) = default;
};

// The machine moves of the current game by where they came from.
struct BattleMoveCounts {
    std::uint32_t trees = 0;
    std::uint32_t book = 0;
    std::uint32_t engine = 0;
    friend bool operator==(const BattleMoveCounts&, const BattleMoveCounts&) = default;
};

struct OpeningWorkspace {
    std::optional<record::Session> open;
    std::optional<std::string> open_tree_id;
    Catalog catalog;
    std::optional<std::string> load_error;        // set: the store is never written this run
    std::optional<std::string> remembered_bytes;  // the file as last read or written; none: no file
    TreeIndex tree_index;
    std::optional<std::string> engine_suggestion;
    std::vector<EngineBranchSuggestion> engine_suggestions;  // for the current node
    BattleMoveCounts battle_move_counts;
    bool tree_view = true;
    bool dirty = false;
    std::map<std::string, std::vector<BookMove>, std::less<>> book_cache;  // by normalised FEN
    BookMoveSource book_source;
    std::map<std::string, std::vector<BookMove>, std::less<>> book_fallback;
};

// Checks the catalog, fills every node's coordinate text from the text first written, and
// switches battle off when the selection does not fit its mode.
std::expected<void, std::string> validate_opening_store(Catalog& catalog);
// The compact file text (no checks).
std::string write_opening_catalog_json(const Catalog& catalog);
std::expected<void, std::string> write_opening_store_file(const Catalog& catalog, const std::filesystem::path& store);
std::expected<void, std::string> save_opening_store(OpeningWorkspace& ws, const Catalog& catalog,
                                                    const std::filesystem::path& store);
// The start-up read: catalog, load error, tree index and remembered bytes of a fresh workspace.
OpeningWorkspace load_opening_store(const std::filesystem::path& store);

// The machine's opening move. The caller owns the call counter (one per process) and the clock.
struct BookMoveRandom {
    std::atomic<std::uint64_t> calls{0};
    std::function<std::optional<std::uint64_t>()> now_ns;  // none before 1970; unset: the system clock
};
std::optional<BookMove> choose_book_move(OpeningWorkspace& ws, std::string_view fen, int level, bool trees_at_any_level,
                                         BookMoveRandom& random);
std::vector<BookMove> book_moves_cached(OpeningWorkspace& ws, std::string_view fen);
void clear_book_moves_cache(OpeningWorkspace& ws);
std::optional<std::string> selected_battle_tree_title(const OpeningWorkspace& ws);
// A tree's name is its record's title (what the rename changes and a save
// requires); the description is a second line when set. The id stands in for
// a title that is blank, which only a store never saved through us can hold.
std::string opening_tree_name(const OpeningTree& tree);
// Whether a tree is found by the trimmed search text, case ignored, in its
// name or its description.
bool opening_tree_matches(const OpeningTree& tree, std::string_view search);

// The steps the choice is made of: the hashes, the level-shaped weights of several tree
// moves (their tree counts given) and of the ranks of n book moves.
std::uint64_t fnv1a64(std::string_view bytes);
std::uint64_t splitmix64_mix(std::uint64_t x);
std::vector<std::uint64_t> tree_move_weights(int level, const std::vector<std::uint64_t>& tree_counts);
std::vector<std::uint64_t> book_rank_weights(int level, std::size_t n);

// --- the editor ---------------------------------------------------------------------------

struct NewTree {};
struct OpenTree {
    std::string id;
};
struct GoToNode {
    record::NodeId id;
};
struct PlayMove {
    std::string text;
};
struct AddMoves {
    std::vector<std::string> texts;
};
struct SetTitle {
    std::string text;
};
struct SetComment {
    std::string text;
};
struct Undo {};
struct Redo {};
struct DeleteBranch {
    record::NodeId id;
};
struct Save {};
// Leaves the trainer: ends a run, else closes the open tree, else leaves the screen.
struct CloseTrees {};
struct SetTreeView {
    bool on = true;
};
struct SetBattle {
    BattleSettings settings;
};
struct SetHumanRed {
    bool red = true;
};
struct TreeHint {};             // the engine's branch suggestions for the current node
struct ImportDeviceRecords {};  // a record file of the device into the open tree
struct ImportBookFromTrees {};
struct OpenBooksLibrary {};
struct ListBookSources {};  // the books the battle settings list; opens that dialog
// Starts, steers or ends a run. Kinds: 0 practice, 1 test (flag 1: resume a saved run),
// 2 review (flag 0 today's due moves, 1 random positions), 3 leave (asks first while the run
// goes on), 4 stay, 5 end (flag 1 keeps an unfinished run saved), 6 and 7 a fresh run of the
// same kind.
struct TrainingCommand {
    std::uint8_t kind = 0;
    std::uint8_t flag = 0;
    friend bool operator==(const TrainingCommand&, const TrainingCommand&) = default;
};
// One request of the opening screen; the index is fixed, the shell and the store dispatch on
// it. 11 and 15-20 are the shell's: the store does nothing with them.
using OpeningTreeCommand =
    std::variant<NewTree, OpenTree, GoToNode, PlayMove, AddMoves, SetTitle, SetComment, Undo, Redo, DeleteBranch, Save,
                 CloseTrees, SetTreeView, SetBattle, SetHumanRed, TreeHint, ImportDeviceRecords, ImportBookFromTrees,
                 OpenBooksLibrary, ListBookSources, TrainingCommand>;
static_assert(std::variant_size_v<OpeningTreeCommand> == 21);

// The variant's index names the command: true for 11 and 15-20, which the shell handles.
bool shell_handles(const OpeningTreeCommand& command);

std::expected<void, std::string> apply_opening_tree_command(OpeningWorkspace& ws, const OpeningTreeCommand& command,
                                                            const std::filesystem::path& store);

std::expected<std::string, std::string> opening_tree_node_fen(const OpeningWorkspace& ws);

struct ChildMove {
    record::NodeId id;
    std::uint8_t from_file = 0, from_rank = 0, to_file = 0, to_rank = 0;
};
std::vector<ChildMove> opening_tree_child_moves(const OpeningWorkspace& ws);

struct ChildArrow {
    std::uint8_t from_file = 0, from_rank = 0, to_file = 0, to_rank = 0;
    std::uint16_t index = 0;
    float r = 0, g = 0, b = 0;
};
std::vector<ChildArrow> opening_tree_child_arrows(const OpeningWorkspace& ws);
// The same arrows for a record's node on its position; children marked invalid are skipped
// (and still counted for the index).
std::vector<ChildArrow> record_child_arrow_step(const record::RecordNode& node, std::string_view fen);

// The engine's hint lines at the open tree's current node as its branch suggestions: each
// resolved there (lines that name no legal move, or repeat one, are dropped), written in
// Vietnamese notation and marked when the node already has that child. Empty without an open
// tree or on a position that does not read.
struct EngineHint {
    std::string move_text;
    std::optional<std::int32_t> cp;
    std::optional<std::int32_t> mate;
};
std::vector<EngineBranchSuggestion> engine_branch_suggestions(const OpeningWorkspace& ws,
                                                              std::span<const EngineHint> hints);

void set_node_text_by_id(record::RecordNode& node, const record::NodeId& id, const std::string& text);
void remove_node_by_id(record::RecordNode& node, const record::NodeId& id);
void new_opening_tree(OpeningWorkspace& ws);

}  // namespace velqa::app
