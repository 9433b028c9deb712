// Helpers of the board world tests: pieces by hand and a frame loop that
// plays moves the way the shell does (command, then 1/60 s frames until the
// animation has ended).
#pragma once
#include <gtest/gtest.h>

#include <filesystem>

#include "velqa-world/shards.hpp"
#include "velqa-world/world_commands.hpp"
#include "velqa-world/world_update.hpp"

namespace velqa::world::test {

inline constexpr float kFrame = 1.0f / 60.0f;

inline core::Piece pc(core::Side s, core::PieceKind k, int id, int file, int rank) {
    return core::Piece{s, k, static_cast<std::uint8_t>(id), static_cast<std::uint8_t>(file),
                       static_cast<std::uint8_t>(rank)};
}

inline const core::Piece* by_id(const BoardWorld& w, int id) {
    for (const core::Piece& p : w.pieces)
        if (p.id == id) return &p;
    return nullptr;
}

// Steps frames until the world has no motion; false when the move was refused
// or never completes.
inline bool play_move(BoardWorld& w, int id, int file, int rank) {
    board_world_apply(w, WorldCommand::move(core::Move{std::uint8_t(file), std::uint8_t(rank), std::uint8_t(id)}));
    if (!w.motion) return false;
    for (int frame = 0; frame < 600 && w.motion; ++frame) board_world_update(w, kFrame);
    return !w.motion;
}

inline const std::vector<ShardSpec>& asset_shard_specs() {
    static const std::vector<ShardSpec> specs = [] {
        auto r = load_shard_specs(std::filesystem::path(VELQA_SOURCE_DIR) / "native" / "assets");
        return r ? *r : std::vector<ShardSpec>{};
    }();
    return specs;
}

}  // namespace velqa::world::test
