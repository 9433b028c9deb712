/*
 * Turns a parsed GLB material into one Mat: the textures present become flag bits, the material's
 * name selects board flags and light adjustments, and the glTF factors are packed beside them.
 * Names are compared as text, exactly or by prefix, so a renamed asset material falls back to its
 * own colour and an ibl of 1.
 */
#include "velqa-scene/materials.hpp"

#include <string_view>

namespace velqa::scene {
namespace {

// A name shorter than the prefix compares unequal, since substr clamps its length.
bool starts(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct Tone {
  float colour, ibl;
};

// At most one row applies; equal names first, then the prefixes, in the table's order.
std::optional<Tone> tone_for(std::string_view n) {
  if (n == "Cream_Canonical_Body") return Tone{0.8f, 0.6f};
  if (n == "Boxwood_Canonical_Body") return Tone{0.74f, 0.4f};
  if (n == "Moss_Stone_Canonical_Body") return Tone{0.8f, 0.35f};
  if (n == "Imperial_Jade_Canonical_Body") return Tone{0.85f, 0.6f};
  if (starts(n, "Imperial_Zitan_Board_Side") || starts(n, "Rectified_Imperial_Zitan_Surface"))
    return Tone{0.85f, 0.35f};
  if (starts(n, "Moss_Stone_Board_Side") || starts(n, "Rectified_Moss_Stone_Surface")) return Tone{0.78f, 0.3f};
  if (starts(n, "Cream_Honey_Board_Side") || starts(n, "Rectified_Cream_Honey_Surface")) return Tone{0.64f, 0.3f};
  return std::nullopt;
}

}  // namespace

Mat material_uniform_for(const GlbMaterial& m) {
  uint32_t flags = 0;
  if (m.base_color_texture) flags |= FLAG_BASE_TEX;
  if (m.metallic_roughness_texture) flags |= FLAG_MR_TEX;
  if (m.normal_texture) flags |= FLAG_NORMAL_MAP;
  float ibl = 1.0f;
  std::array<float, 4> base = m.base_color_factor;
  // Scales red, green and blue; alpha keeps the material's own value.
  auto tint = [&](float k) {
    for (int i = 0; i < 3; ++i) base[size_t(i)] *= k;
  };
  if (m.name) {
    std::string_view n = *m.name;
    if (n == "Stone_4K_Project" || starts(n, "Rectified_Stone_Gold_Surface") ||
        starts(n, "Rectified_Classic_Gold_Surface") || starts(n, "Rectified_Cream_Honey_Surface") ||
        starts(n, "Rectified_Moss_Stone_Surface") || starts(n, "Rectified_Imperial_Zitan_Surface"))
      flags |= FLAG_BOARD_SURFACE;
    if (starts(n, "Rectified_Dark_Stone_Side")) flags |= FLAG_DARK_STONE_SIDE;
    if (n == "Classic_Canonical_Reference" || n == "Rectified_Classic_Gold_Surface") {
      flags |= FLAG_CLASSIC_REFERENCE;
      ibl = 0.3f;
      tint(0.65f);
    }
    // The tint multiplies the asset's colour while ibl is replaced outright. A red of 0.5 in
    // Rectified_Cream_Honey_Surface becomes 0.32 with ibl 0.3, and the board flag set above stays.
    if (auto t = tone_for(n)) {
      tint(t->colour);
      ibl = t->ibl;
    }
  }
  Mat out;
  out.model = kIdentity;
  out.base_color = base;
  out.emis_metal = {m.emissive_factor[0], m.emissive_factor[1], m.emissive_factor[2], m.metallic_factor};
  out.rough_uv = {m.roughness_factor, 1.0f, 1.0f, 0.0f};
  // The vector holds integers, so the two floats go in through f32_bits next to the flag word.
  out.params = {flags, f32_bits(ibl), f32_bits(m.normal_scale), 0};
  return out;
}

}  // namespace velqa::scene
