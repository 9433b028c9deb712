/*
 * Measures board models, turns GLB primitives into meshes, draw items and materials, and applies
 * the chosen board to the scene. The two build functions fill the shared SceneTables and hand back
 * indices into them, which end up in draw commands. apply_board_choice takes those stored lists,
 * or the built-in board when no chosen set is loaded, and rewrites the scene's draw lists, shadow
 * casters, grid and river looks, surface bounds and camera extents together.
 */
#include "velqa-scene/asset_sets.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "velqa-scene/materials.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-scene/textures.hpp"

namespace velqa::scene {

// Gathers bounds from triangles, not loose vertices, so the sides and undersides of the gold parts
// don't widen the surface. Extents are taken as absolute values, which treats the board as centred
// on the origin.
std::optional<BoardBounds> board_reference_bounds(std::span<const GlbPrimitive> primitives) {
  float mx = 0, mz = 0, my = 0;
  auto take = [&](const std::array<float, 3>& p) {
    mx = std::max(mx, std::abs(p[0]));
    mz = std::max(mz, std::abs(p[2]));
    // The height is measured from 0.031, so a vertex at y = 0.05 gives 0.019. Starting from 0
    // means that the top is never negative.
    my = std::max(my, p[1] - 0.031f);
  };
  for (const auto& prim : primitives) {
    if (!prim.name || !prim.name->starts_with("Reference_Gold")) continue;
    const auto& pos = prim.positions;
    // The bound i + 3 <= size drops an incomplete last triangle, and triangles with an index past
    // the positions are skipped below.
    for (size_t i = 0; i + 3 <= prim.indices.size(); i += 3) {
      const uint32_t a = prim.indices[i], b = prim.indices[i + 1], c = prim.indices[i + 2];
      if (a >= pos.size() || b >= pos.size() || c >= pos.size()) continue;
      const std::array<float, 3> u{pos[b][0] - pos[a][0], pos[b][1] - pos[a][1], pos[b][2] - pos[a][2]};
      const std::array<float, 3> v{pos[c][0] - pos[a][0], pos[c][1] - pos[a][1], pos[c][2] - pos[a][2]};
      // The cross product points up for triangles wound counterclockwise seen from above: u =
      // (0,0,1) and v = (1,0,0) give (0,1,0).
      const std::array<float, 3> n{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
      const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // The length test comes first so that a degenerate triangle never reaches the division. A
      // unit normal with y of at least 0.9 leans at most about 26 degrees from vertical.
      if (len > 1e-8f && n[1] / len >= 0.9f) {
        take(pos[a]);
        take(pos[b]);
        take(pos[c]);
      }
    }
  }
  // One zero extent is enough to bring in every vertex of the model. The maxima gathered so far
  // are kept and can only grow.
  if (mx == 0 || mz == 0)
    for (const auto& prim : primitives)
      for (const auto& p : prim.positions) take(p);
  if (!(mx > 0 && mz > 0)) return std::nullopt;
  return BoardBounds{mx, mz, my};
}

// Takes in the frame and everything else around the playing surface, whatever the material name or
// facing. apply_board_choice uses it to widen the camera's extents.
std::optional<std::array<float, 2>> board_half_extents_of(std::span<const GlbPrimitive> primitives) {
  float mx = 0, mz = 0;
  for (const auto& prim : primitives)
    for (const auto& p : prim.positions) {
      mx = std::max(mx, std::abs(p[0]));
      mz = std::max(mz, std::abs(p[2]));
    }
  if (!(mx > 0 && mz > 0)) return std::nullopt;
  return std::array<float, 2>{mx, mz};
}

// Merges all primitives into a single mesh, so one material has to serve the whole piece and the
// first primitive supplies it.
std::expected<PieceMesh, std::string> build_piece_mesh(SceneTables& tables, const GlbModel& model,
                                                       const std::string& label) {
  if (model.primitives.empty()) return std::unexpected(fmt::format("{}: GLB has no mesh", label));
  const GlbImageViews views = glb_image_views(tables, model);
  std::vector<SceneVertex> vertices;
  for (const auto& p : model.primitives) expand_primitive_vertices(p, vertices);
  for (auto& v : vertices) v.position[1] += kPieceRaise;
  PieceMesh out;
  out.mesh = upload_scene_mesh(tables, label, vertices);
  const GlbMaterial& first = model.primitives.front();
  out.mat = material_uniform_for(first);
  out.mat.params[0] |= FLAG_RECEIVE;
  auto material = texture_set_for_glb_material(tables, first, views);
  if (!material) return std::unexpected(material.error().message);
  out.material = *material;
  return out;
}

std::expected<BoardLists, std::string> build_board_meshes(SceneTables& tables, const GlbModel& model,
                                                          const std::string& label, float y_offset) {
  const GlbImageViews views = glb_image_views(tables, model);
  BoardLists out;
  for (size_t i = 0; i < model.primitives.size(); ++i) {
    const GlbPrimitive& p = model.primitives[i];
    std::vector<SceneVertex> vertices;
    expand_primitive_vertices(p, vertices);
    for (auto& v : vertices) v.position[1] += y_offset;
    const uint32_t mesh = upload_scene_mesh(tables, fmt::format("{}_{}", label, i), vertices);
    Mat mat = material_uniform_for(p);
    mat.params[0] |= FLAG_RECEIVE;
    auto item = add_scene_draw_item(tables, mat);
    if (!item) return std::unexpected(item.error().message);
    auto material = texture_set_for_glb_material(tables, p, views);
    if (!material) return std::unexpected(material.error().message);
    // The command ties together three indices made in this pass. The slot is the primitive's own,
    // so its look can be updated later without touching the others.
    const DrawCommand cmd{mesh, *item, *material};
    out.opaque.push_back(cmd);
    // The same command goes into both lists, so the opaque list stays complete. apply_board_choice
    // later takes the blended meshes out of it.
    if (p.alpha_mode == 2) out.blended.push_back(cmd);
  }
  return out;
}

}  // namespace velqa::scene

// ---- loading and choosing -------------------------------------------------------------

namespace velqa::scene {
void apply_board_choice(Scene3d& scene, const BoardFlags& flags, bool force) {
  SceneAssetSets& sets = scene.sets;
  // board_chosen lets the first call through even when the flags equal their defaults. Otherwise
  // the lists would never be filled for the plain light board.
  if (!force && sets.board_chosen && flags == sets.board) return;
  sets.board = flags;
  sets.board_chosen = true;
  scene.shadow_dirty = true;
  Scene3dGpu& g = *scene.gpu;

  const SceneAssetSet* source = nullptr;
  // The first flag set in this order wins. A set whose slot is empty yields null, which selects
  // the built-in board.
  if (flags.imperial)
    source = sets.set(AssetSetId::Imperial);
  else if (flags.moss)
    source = sets.set(AssetSetId::Moss);
  else if (flags.cream)
    source = sets.set(AssetSetId::Cream);
  else if (flags.classic)
    source = sets.set(AssetSetId::Classic);
  else if (flags.wood)
    source = sets.set(AssetSetId::Wood);
  // These are copies, so the material swap below leaves the stored lists as they were.
  std::vector<DrawCommand> opaque = source ? source->board.opaque : g.board_opaque;
  std::vector<DrawCommand> blended = source ? source->board.blended : g.board_blended;
  // The built-in board is the light or the dark stone board by the look of its top.
  if (!source && g.stone_top && g.stone_top->primitive < g.slots.board.size()) {
    const StoneTopLooks& top = *g.stone_top;
    const uint32_t slot = g.slots.board[top.primitive];
    // Both lists are patched because a blended primitive appears in each of them.
    for (auto* list : {&opaque, &blended})
      for (DrawCommand& c : *list)
        if (c.slot == slot) c.material = flags.dark ? top.dark_material : top.light_material;
    if (update_scene_draw_item(g.tables, slot, flags.dark ? top.dark_mat : top.light_mat)) scene.shadow_dirty = true;
  }

  Mat grid;
  if (flags.wood) {
    grid.base_color = {0.1171002f, 0.051908545f, 0.04518254f, 1};
    grid.emis_metal = {0, 0, 0, 0};
    grid.rough_uv = {0.9f, 1, 1, 0};
    grid.params = {FLAG_VCOLOR | FLAG_UNLIT, f32_bits(1), f32_bits(1), 0};
  } else {
    grid.base_color = {1, 1, 1, 1};
    grid.emis_metal = {0, 0, 0, 0.72f};
    grid.rough_uv = {0.45f, 1, 1, 0};
    grid.params = {FLAG_VCOLOR, f32_bits(1), f32_bits(1), 0};
  }
  if (update_scene_draw_item(g.tables, g.slots.grid, grid)) scene.shadow_dirty = true;
  if (g.slots.river < g.tables.draw_items.size()) {
    // Starts from the river's current values so that only the colour and the flag word change.
    Mat river = g.tables.draw_items[g.slots.river].mat;
    if (flags.wood) {
      river.base_color = {0.11294981f, 0.04602298f, 0.03230905f, 1};
      river.params[0] = FLAG_BASE_TEX | FLAG_UNLIT;
    } else {
      river.base_color = {1, 1, 1, 1};
      river.params[0] = FLAG_BASE_TEX;
    }
    if (update_scene_draw_item(g.tables, g.slots.river, river)) scene.shadow_dirty = true;
  }

  // The ground leads the list (the main pass decides whether it is drawn).
  scene.board_opaque.clear();
  scene.board_opaque.push_back({g.meshes.ground, g.slots.ground, g.materials.green});
  for (const DrawCommand& c : opaque) {
    // Matching by mesh index is enough, since the builder gives both entries the same command.
    // Without this test a blended primitive would be drawn in both passes.
    const bool in_blended = std::any_of(blended.begin(), blended.end(),
                                        [&](const DrawCommand& b) { return b.mesh == c.mesh; });
    if (!in_blended) scene.board_opaque.push_back(c);
  }
  // Must run while the ground is still first and before the grid is added: skipping one entry then
  // leaves both of them out of the shadow map. Blended primitives were already left out above.
  scene.shadow_casters.assign(scene.board_opaque.begin() + 1, scene.board_opaque.end());
  scene.board_opaque.push_back({g.meshes.grid, g.slots.grid, 0});
  scene.board_blended = blended;

  const std::optional<BoardBounds> builtin = board_reference_bounds(g.board_model.primitives);
  std::optional<BoardBounds> bounds = source ? source->reference_bounds : builtin;
  if (!bounds) bounds = builtin;
  // With no bounds from either source, the scene keeps its earlier ones.
  if (bounds) scene.board_surface_bounds = *bounds;
  scene.base_half_extents = {scene.board_surface_bounds.half_width, scene.board_surface_bounds.half_depth};
  const auto whole = source ? source->half_extents : board_half_extents_of(g.board_model.primitives);
  scene.camera.board_half_extents = scene.base_half_extents;
  // The camera never gets less than the playing surface: a surface half width of 0.30 with a whole
  // board of 0.35 gives 0.35.
  if (whole)
    scene.camera.board_half_extents = {std::max(scene.base_half_extents[0], (*whole)[0]),
                                       std::max(scene.base_half_extents[1], (*whole)[1])};
}

}  // namespace velqa::scene
