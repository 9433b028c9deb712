// Loading the optional sets on demand; each set is read at most once per scene.
#include <cstdio>

#include "velqa-scene/asset_sets.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-scene/textures.hpp"

namespace velqa::scene {
namespace {

// A string_view need not end in NUL, so each text is printed with an explicit length.
void log_unavailable(std::string_view set, std::string_view message) {
  std::fprintf(stderr, "[scene3d] %.*s set unavailable: %.*s\n", int(set.size()), set.data(), int(message.size()),
               message.data());
}

// The board, pieces, debris and bounds of a set whose models loaded.
std::expected<SceneAssetSet, std::string> build_set(Scene3d& scene, const std::optional<GlbModel>& board,
                                                    const GlbModel& pieces, const DebrisImages* debris,
                                                    const std::string& name, float y_offset) {
  SceneTables& t = scene.gpu->tables;
  SceneAssetSet set;
  auto piece = build_piece_mesh(t, pieces, name + "_piece");
  // Each failing step returns at once, so the caller stores a set only when every part was built.
  if (!piece) return std::unexpected(piece.error());
  set.piece = *piece;
  // Boxwood passes no board, which leaves its lists empty and its bounds absent.
  if (board) {
    auto lists = build_board_meshes(t, *board, name + "_board", y_offset);
    if (!lists) return std::unexpected(lists.error());
    set.board = std::move(*lists);
  }
  if (debris) {
    auto m = build_debris_materials(t, *debris);
    if (!m) return std::unexpected(m.error().message);
    set.debris = std::move(*m);
  }
  // Measured on the model's own positions. y_offset doesn't show here, because build_board_meshes
  // shifts only the vertices it expands.
  if (board) {
    set.reference_bounds = board_reference_bounds(board->primitives);
    set.half_extents = board_half_extents_of(board->primitives);
  }
  return set;
}

// Answers only for the sets in the kBoardSetRows loop. Classic, wood and boxwood give false here
// because the caller tests their requests itself.
bool requested_any(const RequestedStyles& r, AssetSetId id) {
  switch (id) {
    case AssetSetId::Cream: return r.cream_board || r.cream_pieces;
    case AssetSetId::Moss: return r.moss_board || r.moss_pieces;
    case AssetSetId::Imperial: return r.imperial_board || r.imperial_pieces;
    default: return false;
  }
}

}  // namespace

// Works in two phases: first it fills the slots for what is requested, then it derives the
// effective flags from what loaded. The second phase relies on the first having cleared
// `available` for each set that failed.
void load_scene_asset_set(Scene3d& scene, bool dark_board, bool jade_pieces, bool wood_board, bool wood_pieces) {
  SceneAssetSets& sets = scene.sets;
  const RequestedStyles& r = sets.requested;
  const std::string assets = scene.gpu->assets_dir.string();
  // Both helpers return references, so assigning through them changes the scene's own state.
  auto slot = [&](AssetSetId id) -> std::optional<SceneAssetSet>& { return sets.slots[size_t(id)]; };
  auto avail = [&](AssetSetId id) -> bool& { return sets.available[size_t(id)]; };

  // Classic and wood: board, pieces (and classic's debris), each failure logged with its text.
  auto load_named = [&](AssetSetId id, const std::string& name, const FitBox& box, bool debris) {
    // Clearing the availability flag is what stops a retry, since the conditions before each load
    // test it.
    auto fail = [&](const std::string& m) {
      log_unavailable(name, m);
      avail(id) = false;
    };
    auto board = load_fitted_glb(sets.model_dir, name + "-board-mobile.glb", box);
    if (!board) return fail(board.error());
    auto pieces = load_fitted_glb(sets.model_dir, name + "-piece-mobile.glb", kPieceBox);
    if (!pieces) return fail(pieces.error());
    std::optional<DebrisImages> images;
    // Wood passes false, so `images` stays empty and build_set gets a null pointer.
    if (debris) {
      auto d = load_debris_images(assets, name);
      if (!d) return fail(name + " debris images");
      images = std::move(*d);
    }
    auto set = build_set(scene, std::move(*board), *pieces, images ? &*images : nullptr, name, kBoardYOffset);
    if (!set) return fail(set.error());
    slot(id) = std::move(*set);
  };
  // Wanting either the board or the pieces loads the whole set. A filled slot or a cleared flag
  // skips the load, so repeated calls read no files for it.
  if ((r.classic_board || r.classic_pieces) && !slot(AssetSetId::Classic) && avail(AssetSetId::Classic))
    load_named(AssetSetId::Classic, "classic", kClassicBoardBox, true);
  if ((wood_board || wood_pieces) && !slot(AssetSetId::Wood) && avail(AssetSetId::Wood))
    load_named(AssetSetId::Wood, "wood", kWoodBoardBox, false);
  for (size_t i = 0; i < kBoardSetRows.size(); ++i) {
    const BoardSetRow& row = kBoardSetRows[i];
    // The table rows must keep the enum's order from Cream on: row 0 is Cream, row 1 Moss, row 2
    // Imperial. A row out of place would load its models into another set's slot.
    const auto id = AssetSetId(size_t(AssetSetId::Cream) + i);
    if (!requested_any(r, id) || slot(id) || !avail(id)) continue;
    const std::string name = row.name;
    auto board = load_fitted_glb(sets.model_dir, name + "-board-mobile.glb", row.box);
    auto pieces = load_fitted_glb(sets.model_dir, name + "-piece-mobile.glb", kPieceBox);
    auto debris = load_debris_images(assets, name);
    // All three loads are attempted before this check, and any failure or a model without
    // primitives gives the same message.
    if (!board || !pieces || !debris || board->primitives.empty() || pieces->primitives.empty()) {
      log_unavailable(name, "files do not load");
      avail(id) = false;
      // Moves on to the next row, so one broken set doesn't hold back the others.
      continue;
    }
    auto set = build_set(scene, std::move(*board), *pieces, &*debris, name, row.y_offset);
    if (!set) {
      log_unavailable(name, set.error());
      avail(id) = false;
      continue;
    }
    slot(id) = std::move(*set);
  }
  if (r.boxwood_pieces && !slot(AssetSetId::Boxwood) && avail(AssetSetId::Boxwood)) {
    auto pieces = load_fitted_glb(sets.model_dir, "boxwood-piece-mobile.glb", kPieceBox);
    auto debris = load_debris_images(assets, "boxwood");
    if (!pieces || !debris || pieces->primitives.empty()) {
      log_unavailable("boxwood", "files do not load");
      avail(AssetSetId::Boxwood) = false;
    } else if (auto set = build_set(scene, std::nullopt, *pieces, &*debris, "boxwood", kBoardYOffset); !set) {
      log_unavailable("boxwood", set.error());
      avail(AssetSetId::Boxwood) = false;
    } else {
      slot(AssetSetId::Boxwood) = std::move(*set);
    }
  }

  PieceFlags& p = sets.pieces;
  p.jade = jade_pieces;
  // Availability is enough here: a wanted set that is still available after the load step has its
  // slot filled. The same holds for classic.
  p.wood = wood_pieces && avail(AssetSetId::Wood);
  p.classic = r.classic_pieces && avail(AssetSetId::Classic);
  // These test the slot itself, so the flag is set only when the models are there to draw.
  p.cream = r.cream_pieces && slot(AssetSetId::Cream);
  p.moss = r.moss_pieces && slot(AssetSetId::Moss);
  p.imperial = r.imperial_pieces && slot(AssetSetId::Imperial);
  p.boxwood = r.boxwood_pieces && slot(AssetSetId::Boxwood);

  BoardFlags b;
  b.imperial = r.imperial_board && slot(AssetSetId::Imperial);
  // Each board yields to the ones above it. With imperial and moss both wanted and loaded, only
  // imperial is set; if imperial failed to load, moss is set instead.
  b.moss = r.moss_board && slot(AssetSetId::Moss) && !b.imperial;
  b.cream = r.cream_board && slot(AssetSetId::Cream) && !b.moss && !b.imperial;
  if (!b.imperial && !b.moss && !b.cream) {
    b.classic = r.classic_board && avail(AssetSetId::Classic);
    b.wood = wood_board && avail(AssetSetId::Wood);
  }
  b.dark = dark_board;
  // Passing false makes a repeated call with the same flags leave the board lists alone. The dark
  // flag is part of that comparison, so switching between light and dark does rebuild.
  apply_board_choice(scene, b, false);
}

}  // namespace velqa::scene
