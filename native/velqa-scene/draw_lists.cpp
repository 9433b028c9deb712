// The per-frame draw lists of what the board world shows.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "velqa-base/colour.hpp"
#include "velqa-scene/frame.hpp"

namespace velqa::scene {
namespace {

// The index of a letter in this string goes into params[3] of the piece, so reordering it changes
// the number the shader receives for every kind.
constexpr std::string_view kKinds = "kaehrcp";
// 0.2443461 radians is 14 degrees.
constexpr float kLeanAngle = 0.2443461f;

// Matrices here are column-major: elements 12 to 14 are the last column, so the translation sits
// there and a product applies its right-hand factor first.
Mat4 translation(float x, float y, float z) {
  Mat4 m = kIdentity;
  m[12] = x, m[13] = y, m[14] = z;
  return m;
}
Mat4 rot_x(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}
Mat4 rot_y(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}
Mat4 rot_z(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}
Mat4 uniform_scale(float k) { return {k, 0, 0, 0, 0, k, 0, 0, 0, 0, k, 0, 0, 0, 0, 1}; }

// The formula gives a pure rotation only for a unit quaternion; nothing here normalises it. (0, 0,
// 0, 1) yields the identity with p in the last column.
Mat4 quat_model(const velqa::world::Quatf& q, const velqa::world::Vec3f& p) {
  const float x = q.x, y = q.y, z = q.z, w = q.w;
  return {1 - 2 * (y * y + z * z),
          2 * (x * y + z * w),
          2 * (x * z - y * w),
          0,
          2 * (x * y - z * w),
          1 - 2 * (x * x + z * z),
          2 * (y * z + x * w),
          0,
          2 * (x * z + y * w),
          2 * (y * z - x * w),
          1 - 2 * (x * x + y * y),
          0,
          p.x,
          p.y,
          p.z,
          1};
}

float srgb_to_linear(float c) { return base::srgb_to_linear(c / 255.0f); }
// Colour channels are given as 0..255 sRGB and converted to linear, while a is already 0..1 and
// passes through unchanged.
Vec4 srgb(float r, float g, float b, float a = 1) {
  return {srgb_to_linear(r), srgb_to_linear(g), srgb_to_linear(b), a};
}

// Look remembered for a shard or puff: 0 none, else the memory (classic, wood, sets) set.
enum Look : uint8_t { LookNone, LookClassic, LookWood, LookBoxwood, LookMoss, LookImperial, LookCream };

// Writes of draw items in this file go through here, so that an update that returns true also
// marks the shadows dirty. The flag is only ever raised here. A slot outside the table aborts
// rather than writing out of bounds.
void put_mat(Scene3d& s, uint32_t slot, const Mat& m) {
  auto& items = s.gpu->tables.draw_items;
  if (slot >= items.size()) std::abort();  // the build sizes the tables for every slot
  if (update_scene_draw_item(s.gpu->tables, slot, m)) s.shadow_dirty = true;
}

// What a piece is drawn with before its pose is known. The glyph value is OR-ed into params[0]
// later by the draw list build, and jade asks for a second draw with the rims mesh.
struct PieceLook {
  uint32_t mesh, material;
  Mat mat;
  uint32_t glyph;
  bool jade = false;
};

// The active set of pieces, in priority order.
const SceneAssetSet* active_piece_set(const SceneAssetSets& sets, uint32_t& glyph) {
  struct Row {
    bool on;
    AssetSetId id;
    uint32_t glyph;
  };
  const Row rows[] = {{sets.pieces.boxwood, AssetSetId::Boxwood, 43008},
                      {sets.pieces.moss, AssetSetId::Moss, 75776},
                      {sets.pieces.imperial, AssetSetId::Imperial, 141312},
                      {sets.pieces.cream, AssetSetId::Cream, 26624}};
  // A set that is switched on but not loaded is passed over, so the next row still gets its
  // chance. With no match glyph keeps the caller's value.
  for (const Row& r : rows)
    if (r.on && sets.set(r.id)) {
      glyph = r.glyph;
      return sets.set(r.id);
    }
  return nullptr;
}

// Tries the four sets above, then classic, wood and jade, and falls back to the template mesh.
// Classic and wood need their set loaded as well as the flag; jade uses built-in meshes and needs
// only the flag. The side changes the colour for wood and jade alone.
PieceLook piece_look(const Scene3d& s, uint8_t side) {
  const Scene3dGpu& g = *s.gpu;
  uint32_t glyph = 0;
  if (const SceneAssetSet* set = active_piece_set(s.sets, glyph))
    return {set->piece.mesh, set->piece.material, set->piece.mat, glyph};
  if (s.sets.pieces.classic && s.sets.set(AssetSetId::Classic)) {
    const auto& p = s.sets.set(AssetSetId::Classic)->piece;
    return {p.mesh, p.material, p.mat, 10240};
  }
  if (s.sets.pieces.wood && s.sets.set(AssetSetId::Wood)) {
    const auto& p = s.sets.set(AssetSetId::Wood)->piece;
    PieceLook l{p.mesh, p.material, p.mat, 6144};
    l.mat.base_color = side == 0 ? Vec4{0.6f, 0.27f, 0.18f, 1} : Vec4{0.45f, 0.39f, 0.33f, 1};
    return l;
  }
  if (s.sets.pieces.jade) {
    PieceLook l{g.meshes.jade_son, 0, g.piece_template, 6144, true};
    // The hues of (71, 9, 7) and (2, 43, 53) made 1.8 times as light: at those values both sides
    // read as near-black discs under the board's light (the camera sees their unlit sides).
    l.mat.base_color = side == 0 ? srgb(128, 16, 13) : srgb(4, 77, 95);
    l.mat.emis_metal[3] = 0;
    l.mat.rough_uv[0] = 0.65f;
    // Assigned rather than OR-ed, so flags from the template are dropped; the glyph bits are added
    // afterwards by the caller.
    l.mat.params[0] = FLAG_RECEIVE;
    // The params are integers, so a float travels in them as its bit pattern.
    l.mat.params[1] = f32_bits(0.15f);
    return l;
  }
  return {g.meshes.template_mesh, g.materials.piece, g.piece_template, 2048};
}

// Takes a shard serial or a puff tag, as both are looked up in the same maps. Several memories can
// hold the same id, because classic and wood are recorded even while another set is active; the
// order of the tests then decides, and matches the priority in piece_look. An unknown id gives
// LookNone.
uint8_t shard_look(const Scene3d& s, uint32_t id) {
  auto has = [&](StyleMemory m) {
    auto& f = s.style_memory[size_t(m)].flags;
    auto it = f.find(id);
    return it != f.end() && it->second;
  };
  if (has(StyleMemory::Boxwood)) return LookBoxwood;
  if (has(StyleMemory::Moss)) return LookMoss;
  if (has(StyleMemory::Imperial)) return LookImperial;
  if (has(StyleMemory::Cream)) return LookCream;
  if (has(StyleMemory::Classic)) return LookClassic;
  if (has(StyleMemory::Wood)) return LookWood;
  return LookNone;
}

}  // namespace

// Refills the frame's lists, whose entries hold a mesh, a draw item slot and a material. The order
// of the steps matters: marks fill selected_pieces before the piece loop reads it, the style
// memory is updated before shards and dust look themselves up, and the shadow list comes last
// because it copies finished lists.
void build_scene_draw_lists(Scene3d& s, const SceneFrameInput& in) {
  Scene3dGpu& g = *s.gpu;
  s.piece_list.clear(), s.highlight_list.clear(), s.shard_list.clear(), s.dust_list.clear(), s.mark_list.clear();

  // Marks: the selected pieces are remembered, each destination becomes a dot.
  s.selected_pieces.clear();
  // Only destinations count towards kMaxMarks; selected marks are still collected once the dots
  // run out.
  uint32_t dots = 0;
  for (const auto& m : in.marks) {
    if (const auto* sel = std::get_if<world::SelectedMark>(&m)) {
      s.selected_pieces.push_back(sel->piece_id);
    } else if (const auto* dest = std::get_if<world::DestinationMark>(&m); dest && dots < kMaxMarks) {
      Mat mat = s.dot_mat;
      // Squares are 0.06 apart and the board is centred on the origin at file 4, rank 4.5, so file
      // 8, rank 9 lands at x = 0.24, z = 0.27.
      mat.model = translation(0.06f * (float(dest->at.file) - 4), 0.0015f, 0.06f * (float(dest->at.rank) - 4.5f));
      put_mat(s, g.slots.dots + dots, mat);
      s.mark_list.push_back({g.meshes.dot, g.slots.dots + dots, 0});
      ++dots;
    }
  }

  // Pieces.
  const bool lean = s.lean_mode != 255;
  // The sign follows the view: flipped, a piece's up axis tips towards +z, otherwise towards -z.
  const Mat4 lean_rot = lean ? rot_x(s.camera.flip_view ? kLeanAngle : -kLeanAngle) : kIdentity;
  for (size_t i = 0; i < in.bodies.size() && i < kMaxBodies; ++i) {
    const auto& b = in.bodies[i];
    if (b.hidden) continue;
    // Three consecutive slots per body: piece, marker, rim. Body 5 owns offsets 15, 16 and 17. The
    // index counts hidden bodies too, so hiding one does not shift the slots of the others.
    const uint32_t slot = g.slots.pieces + uint32_t(3 * i);
    const Mat4 body = (b.rx == 0 && b.ry == 0 && b.rz == 0)
                          ? rot_y(b.yaw)
                          : mat4_mul(rot_x(b.rx), mat4_mul(rot_y(b.ry), rot_z(b.rz + b.yaw)));
    // Read from the right: scale, turn, lean, then move. Leaning before the move tilts a piece
    // about its own origin, and leaning after the turn keeps the tilt direction the same whatever
    // the yaw.
    const Mat4 model = mat4_mul(translation(b.x, b.y, b.z),
                                mat4_mul(lean_rot, mat4_mul(body, uniform_scale(b.scale * (lean ? 1.15f : 1.0f)))));
    PieceLook look = piece_look(s, b.side);
    look.mat.model = model;
    look.mat.params[0] |= look.glyph;
    const size_t kind = kKinds.find(char(b.mesh));
    // Packs kind, side and view into one number: kind 0..6, plus 7 for side 0, plus 256 when seen
    // from side 1. A 'c' (index 5) of side 0 seen from side 1 gives 5 + 7 + 256 = 268. An unknown
    // letter counts as index 0, like 'k'.
    look.mat.params[3] = uint32_t(kind == std::string_view::npos ? 0 : kind) + (b.side == 0 ? 7 : 0) +
                         (in.view_side == 1 ? 256 : 0);
    put_mat(s, slot, look.mat);
    // The marker and the inlay keep their own colours and follow the piece.
    Mat sel = s.selection_mat, rim = s.rim_mat;
    // Both are written for every visible piece, even when neither is drawn, so their slots already
    // hold the current pose once a selection or the jade look needs them.
    sel.model = model, rim.model = model;
    put_mat(s, slot + 1, sel);
    put_mat(s, slot + 2, rim);
    s.piece_list.push_back({look.mesh, slot, look.material});
    if (look.jade) s.piece_list.push_back({g.meshes.jade_rims, slot + 2, 0});
    if (std::find(s.selected_pieces.begin(), s.selected_pieces.end(), b.id) != s.selected_pieces.end())
      s.highlight_list.push_back({g.meshes.marker, slot + 1, 0});
  }

  // Style memory of shards and puffs: the look each had when it appeared.
  std::vector<uint32_t> shard_ids, puff_ids;
  for (const auto& sh : in.shards) shard_ids.push_back(sh.serial);
  for (const auto& d : in.dust) puff_ids.push_back(d.tag);
  {
    uint32_t glyph = 0;
    const SceneAssetSet* active = active_piece_set(s.sets, glyph);
    auto is = [&](AssetSetId id) { return active && active == s.sets.set(id); };
    // Entry k feeds style_memory[k], which shard_look indexes by StyleMemory, so this order has to
    // stay in step with that enum. The last four follow the active set, while classic and wood can
    // be set beside it.
    const bool flags[6] = {s.sets.pieces.classic && s.sets.set(AssetSetId::Classic) != nullptr,
                           s.sets.pieces.wood && s.sets.set(AssetSetId::Wood) != nullptr,
                           is(AssetSetId::Boxwood),
                           is(AssetSetId::Moss),
                           is(AssetSetId::Imperial),
                           is(AssetSetId::Cream)};
    for (size_t k = 0; k < 6; ++k)
      update_sticky_body_flags(s.style_memory[k], shard_ids, puff_ids, flags[k] ? 1 : 0, in.world_clock);
  }

  // Shards.
  for (size_t i = 0; i < in.shards.size() && i < kMaxShards; ++i) {
    const auto& sh = in.shards[i];
    // A shard with no mesh for its index is skipped and its slots stay unused, since slots follow
    // i and not the number drawn.
    if (sh.spec_index >= g.meshes.shard_side.size() || sh.spec_index >= g.meshes.shard_top.size()) continue;
    const uint8_t look = shard_look(s, sh.serial);
    const char side = sh.side == 0 ? 'r' : 'b', kind = char(sh.mesh);
    uint32_t side_mat = g.materials.green, top_mat = 0;
    // A face missing from the debris set is drawn with the interior material.
    auto from_debris = [&](const DebrisMaterials& d) {
      side_mat = d.interior;
      auto it = d.faces.find({side, kind});
      top_mat = it != d.faces.end() ? it->second : d.interior;
    };
    // A missing face leaves top_mat at material 0.
    auto from_map = [&](const std::map<std::pair<char, char>, uint32_t>& faces) {
      auto it = faces.find({side, kind});
      if (it != faces.end()) top_mat = it->second;
    };
    const SceneAssetSet* set = nullptr;
    switch (look) {
      case LookBoxwood: set = s.sets.set(AssetSetId::Boxwood); break;
      case LookMoss: set = s.sets.set(AssetSetId::Moss); break;
      case LookImperial: set = s.sets.set(AssetSetId::Imperial); break;
      case LookCream: set = s.sets.set(AssetSetId::Cream); break;
      case LookClassic: set = s.sets.set(AssetSetId::Classic); break;
      default: break;
    }
    // The remembered set may no longer be loaded; such a shard takes the plain faces in the last
    // branch.
    if (set && set->debris) {
      from_debris(*set->debris);
    } else if (look == LookWood) {
      side_mat = g.materials.wood;
      from_map(g.materials.wood_faces);
    } else {
      from_map(g.materials.faces);
    }
    // Rows are indexed by Look and must keep the enum's order. Columns are side metalness, side
    // roughness, top metalness, top roughness.
    static constexpr std::array<std::array<float, 4>, 7> kMetalRough{{
        {0.01f, 0.68f, 0.12f, 0.35f},  // none
        {0, 0.9f, 0, 0.85f},           // classic
        {0, 0.9f, 0, 0.85f},           // wood
        {0, 0.9f, 0, 0.75f},           // boxwood
        {0, 0.9f, 0, 0.85f},           // moss
        {0, 0.55f, 0, 0.4f},           // imperial
        {0, 0.45f, 0, 0.45f},          // cream
    }};
    const auto& mr = kMetalRough[look];
    Mat side_m;
    side_m.model = quat_model(sh.rotation, sh.position);
    side_m.base_color = look == LookNone ? srgb(162, 179, 165, sh.opacity) : Vec4{1, 1, 1, sh.opacity};
    side_m.emis_metal = {0, 0, 0, mr[0]};
    side_m.rough_uv = {mr[1], 1, 1, 0};
    side_m.params = {FLAG_BASE_TEX | FLAG_RECEIVE, f32_bits(1), f32_bits(1), 0};
    // The top starts as a copy so that it shares the side's pose and flags; only its colour,
    // metalness and roughness differ.
    Mat top_m = side_m;
    top_m.base_color = {1, 1, 1, 1};
    top_m.emis_metal[3] = mr[2];
    top_m.rough_uv[0] = mr[3];
    put_mat(s, g.slots.shard_sides + uint32_t(i), side_m);
    put_mat(s, g.slots.shard_tops + uint32_t(i), top_m);
    s.shard_list.push_back({g.meshes.shard_side[sh.spec_index], g.slots.shard_sides + uint32_t(i), side_mat});
    s.shard_list.push_back({g.meshes.shard_top[sh.spec_index], g.slots.shard_tops + uint32_t(i), top_mat});
  }

  // Dust.
  for (size_t i = 0; i < in.dust.size() && i < kMaxDust; ++i) {
    const auto& d = in.dust[i];
    const uint8_t look = shard_look(s, d.tag);
    // Boxwood and wood have their own dust colour; every other look shares the last one.
    Vec4 c = look == LookBoxwood ? srgb(220, 191, 140) : look == LookWood ? srgb(181, 138, 96) : srgb(185, 203, 167);
    c[3] = d.opacity;
    Mat m = s.dust_mat;
    m.model = translation(d.x, d.y, d.z);
    m.base_color = c;
    // The glow is half the linear base colour, and the template's metalness in the fourth element
    // is kept.
    m.emis_metal = {c[0] * 0.5f, c[1] * 0.5f, c[2] * 0.5f, m.emis_metal[3]};
    put_mat(s, g.slots.dust + uint32_t(i), m);
    s.dust_list.push_back({g.meshes.dust, g.slots.dust + uint32_t(i), 0});
  }

  // Shadow casters: shards, the board, pieces.
  s.shadow_list = s.shard_list;
  s.shadow_list.insert(s.shadow_list.end(), s.shadow_casters.begin(), s.shadow_casters.end());
  s.shadow_list.insert(s.shadow_list.end(), s.piece_list.begin(), s.piece_list.end());
}

}  // namespace velqa::scene
