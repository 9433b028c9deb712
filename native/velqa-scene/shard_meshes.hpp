// Meshes of the fracture shards a captured piece breaks into (one side and one top mesh per
// cell), and the small build-time records of the scene build: labelled draw items, the
// blended-command filter, and the snapshots the frame render starts from.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/meshes.hpp"
#include "velqa-scene/tables.hpp"
#include "velqa-scene/uniforms.hpp"
#include "velqa-world/shards.hpp"

namespace velqa::scene {

// Fitted piece body the shard faces are mapped onto.
inline constexpr float kShardPieceDiameter = 0.048f;
inline constexpr float kShardPieceHeight = 0.017f;

struct ShardMeshLists {
  SceneVertexList side;
  SceneVertexList top;
};

// Cell-local positions, area-weighted vertex normals over all the cell's faces; faces with
// an index outside the cell are left out. Top-marked faces go to `top`, the rest to `side`.
ShardMeshLists build_shard_meshes(const velqa::world::ShardSpec& spec);

// One draw of the board: mesh index, draw-item slot, material index.
struct DrawCommand {
  uint32_t mesh = 0;
  uint32_t slot = 0;
  uint32_t material = 0;
  bool operator==(const DrawCommand&) const = default;
};
static_assert(sizeof(DrawCommand) == 12);

// Labelled `Mat` uniform (128 bytes, written once) with its "scene3d_g1" bind group.
std::expected<uint32_t, gpu::Error> add_build_draw_item(gpu::Device& device, const gpu::BindGroupLayout& g1,
                                                        std::vector<SceneDrawItem>& items, const Mat& mat,
                                                        const std::string& label);

// The commands whose flag (one per command) is set, in order.
std::vector<DrawCommand> blended_commands(std::span<const DrawCommand> commands, std::span<const uint8_t> blends);

// Ends the scene build when the built-in piece model has no primitive.
std::string jade_mesh_error();

struct DrawSnapshot {
  Mat mat;
  uint32_t slot = 0;
  uint32_t material = 0;
};
// Per command its draw item's `Mat`; a slot outside `items` is a programming error.
std::vector<DrawSnapshot> draw_snapshot(std::span<const DrawCommand> commands, std::span<const SceneDrawItem> items);
// The base `Mat` values of all draw items, in order.
std::vector<Mat> mat_copy(std::span<const SceneDrawItem> items);

}  // namespace velqa::scene
