// The optional board and piece sets of the 3D scene (classic, wood, cream, moss, imperial,
// boxwood): GLB models read from the assets directory, fitted into fixed boxes, turned into
// meshes, draw items and materials the first time a style needs them, and the choice of
// the active board and pieces. A set that fails to load is marked unavailable for the
// rest of the scene's life and never retried. The GLB loader with fitting is the scene
// build's. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velqa-scene/glb.hpp"
#include "velqa-scene/scene_build.hpp"
#include "velqa-scene/shard_meshes.hpp"
#include "velqa-scene/tables.hpp"

namespace velqa::scene {

struct Scene3d;

// Half width, half depth and top height of the playing surface: the upward faces of the
// "Reference_Gold" materials, else every vertex; absent unless both halves are above 0.
struct BoardBounds {
  float half_width = 0, half_depth = 0, top = 0;
};
std::optional<BoardBounds> board_reference_bounds(std::span<const GlbPrimitive> primitives);
// Largest |x| and |z| over all vertices, each taken after the y offset; absent unless both > 0.
std::optional<std::array<float, 2>> board_half_extents_of(std::span<const GlbPrimitive> primitives);

struct PieceMesh {
  uint32_t mesh = 0;
  Mat mat;  // the piece template
  uint32_t material = 0;
};
// One mesh of every primitive, lifted so the base sits at y = 0; "{label}: GLB has no mesh".
std::expected<PieceMesh, std::string> build_piece_mesh(SceneTables& tables, const GlbModel& model,
                                                       const std::string& label);
struct BoardLists {
  std::vector<DrawCommand> opaque;
  std::vector<DrawCommand> blended;
};
// One mesh "{label}_{i}" and one draw item per primitive; blended primitives are listed twice.
std::expected<BoardLists, std::string> build_board_meshes(SceneTables& tables, const GlbModel& model,
                                                          const std::string& label, float y_offset);

enum class AssetSetId : uint8_t { Classic, Wood, Cream, Moss, Imperial, Boxwood };
inline constexpr std::array<const char*, 6> kAssetSetNames{"classic", "wood", "cream", "moss", "imperial", "boxwood"};

struct SceneAssetSet {
  BoardLists board;
  std::optional<BoardBounds> reference_bounds;
  std::optional<std::array<float, 2>> half_extents;
  PieceMesh piece;
  std::optional<DebrisMaterials> debris;  // absent for wood
};

// What the user asked for (copied from the settings before each load call).
struct RequestedStyles {
  bool classic_board = false, classic_pieces = false;
  bool cream_board = false, cream_pieces = false;
  bool moss_board = false, moss_pieces = false;
  bool imperial_board = false, imperial_pieces = false;
  bool boxwood_pieces = false;
};

struct BoardFlags {
  bool dark = false, wood = false, classic = false, cream = false, moss = false, imperial = false;
  bool operator==(const BoardFlags&) const = default;
  bool any_set() const { return wood || classic || cream || moss || imperial; }
};
struct PieceFlags {
  bool jade = false, wood = false, classic = false, cream = false, moss = false, imperial = false, boxwood = false;
};

// The sets and the style choice kept in the scene.
struct SceneAssetSets {
  std::filesystem::path model_dir;
  std::array<bool, 6> available{};                    // by AssetSetId; from the build's file checks
  std::array<std::optional<SceneAssetSet>, 6> slots;  // filled = loaded
  RequestedStyles requested;
  BoardFlags board;
  PieceFlags pieces;
  bool board_chosen = false;  // false until the first choice is stored
  const SceneAssetSet* set(AssetSetId id) const {
    auto& s = slots[size_t(id)];
    return s ? &*s : nullptr;
  }
};

// Loads the sets that the request needs and that are not loaded yet, then stores the
// effective choice; when the board choice changed, rebuilds the scene's board lists and the
// grid and river materials and asks for a new shadow map. All failures are logged.
// Stores the board flags and, when they changed (or `force`), rebuilds the board lists,
// the grid and river materials and the board bounds, and asks for a new shadow map.
void apply_board_choice(Scene3d& scene, const BoardFlags& flags, bool force);
void load_scene_asset_set(Scene3d& scene, bool dark_board, bool jade_pieces, bool wood_board, bool wood_pieces);

}  // namespace velqa::scene
