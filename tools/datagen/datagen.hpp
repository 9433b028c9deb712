// Training data and network export for the built-in networks.
//
// Games come from tools/nnue-train/gen_games.py, one per line:
//   R|B|D move:score move:score ...
// with our move text, the teacher's score of the position before the move from the side
// to move's point of view, 'x' for unscored (random opening) moves and m+N / m-N for mates.
// Positions are written as fixed records plus the active feature indices of both
// perspectives, taken from the engine's own feature extraction so that training sees
// exactly what the evaluator will.
//
// The trainer hands back float weights (see FloatNetwork); quantise_network turns them
// into a network file of the engine's format.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model-runtime/nnue.hpp"

namespace velqa::datagen {

// Index space of the trainer's feature table: position features first, then relations.
inline constexpr std::uint32_t kRelationBase = 16'536;
inline constexpr std::uint32_t kFeatureCount = 16'536 + 45'547;

struct Ply {
    std::string move;
    std::optional<int> score;  // none: unscored
    bool mate = false;         // score is then +1 or -1
};

struct GameRecord {
    char result = 'D';  // R, B or D
    std::vector<Ply> plies;
};

std::expected<GameRecord, std::string> parse_game_line(std::string_view line);

// Flags of a record.
inline constexpr std::uint8_t kScored = 1;  // the teacher's score is a centipawn value
inline constexpr std::uint8_t kMate = 2;    // the teacher saw a mate (score +-1)

#pragma pack(push, 1)
struct PositionRecord {
    std::int16_t score;  // teacher, side to move's view (clamped to +-30000)
    std::int8_t result;  // +1 win, 0 draw, -1 loss for the side to move
    std::uint8_t stack;  // layer stack the evaluator will use
    std::uint16_t n_us;  // feature counts that follow in the feature stream
    std::uint16_t n_them;
    std::uint8_t stm;
    std::uint8_t halfmove;  // capped at 120
    std::uint8_t reps;      // repetition count of the policy input, 0..3
    std::uint8_t in_check;
    std::uint8_t from, to;  // teacher's move, engine squares
    std::uint8_t capture;   // the teacher's move takes a piece
    std::uint8_t flags;
    std::int16_t material;  // the engine's material evaluation
    std::uint8_t mailbox[90];
};
#pragma pack(pop)
static_assert(sizeof(PositionRecord) == 108);

// A network with the feature catalogues and zero weights: enough to extract features.
std::unique_ptr<modelrt::NnueNetwork> catalogue_network();

struct Converted {
    std::vector<PositionRecord> records;
    std::vector<std::uint16_t> features;  // per record: n_us indices, then n_them
    std::size_t skipped = 0;              // scored positions the feature set refuses
};

// Replays one game from the start position and appends a record for every scored ply.
// Fails on an illegal or unreadable move (records of that game are not appended).
std::expected<void, std::string> convert_game(const modelrt::NnueNetwork& catalogue, const GameRecord& game,
                                              Converted& out);

// Float weights from the trainer, in its units (see quantise_network for the scales).
// H accumulator pairs are used: trainer column j < H is accumulator dimension j, column
// H + j is dimension 512 + j; fc0 column j < H is input j (side to move), H + j is input
// 512 + j (other side). All other weights of the file are zero.
struct FloatStack {
    std::vector<float> fc0_w, fc0_b, fc1_w, fc1_b, fc2_w, fc2_b;  // 32x2H, 32, 32x64, 32, 128, 1
};
struct FloatNetwork {
    std::uint32_t pairs = 0;
    std::vector<float> ft_b;         // 2H
    std::vector<float> ft_w;         // kFeatureCount x 2H
    std::vector<float> psqt;         // kFeatureCount, engine score units, all 16 buckets alike
    std::vector<FloatStack> stacks;  // 1 (used for every stack) or 16
};

// Reads the trainer's dump: "TSNF0001", u32 pairs, u32 stacks, then the f32 arrays in
// FloatNetwork order.
std::expected<FloatNetwork, std::string> read_float_network(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> write_float_network(const FloatNetwork& net);

// The network file of the engine's format.
std::expected<std::vector<std::uint8_t>, std::string> quantise_network(const FloatNetwork& net,
                                                                       const std::string& description);

// The float weights of a network file, so that training can go on from it: the used
// pairs (count_active_pairs), and one stack when all 16 are alike. Quantising the result
// with the file's description gives the file's bytes again. Refuses a file whose PSQT
// buckets differ or whose fc0 reads lanes past the used pairs (no float network has them).
std::expected<FloatNetwork, std::string> unquantise_network(std::span<const std::uint8_t> file);

// The trainer's float evaluation of one record's features, in engine score units: the
// reference the quantised network must follow.
double float_evaluate(const FloatNetwork& net, int stack, std::span<const std::uint16_t> us,
                      std::span<const std::uint16_t> them);

}  // namespace velqa::datagen
