// Uniform records of the scene shader, byte for byte as the shader reads them (std140).
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace velqa::scene {

using Mat4 = std::array<float, 16>;  // column-major
using Vec4 = std::array<float, 4>;

constexpr Mat4 kIdentity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// Per-frame record, group 0 binding 0.
struct Global {
  Mat4 view{};
  Mat4 proj{};
  Mat4 shadow_vp{};
  Vec4 cam{};
  Vec4 key_dir{};
  Vec4 key_color{};
  Vec4 rim_dir{};
  Vec4 rim_color{};
  Vec4 hemi_sky{};
  Vec4 hemi_ground{};
  Vec4 fog_color{};
  Vec4 event_color{};
  Vec4 event_params{};
  Vec4 cine_key{};
  Vec4 cine_key_color{};
  Vec4 cine_point{};
  Vec4 cine_point_color{};
  Vec4 cine_misc{};
  Vec4 screen_size{};
};
static_assert(sizeof(Global) == 448);

// Per-draw record, group 1 binding 0.
struct Mat {
  Mat4 model = kIdentity;
  Vec4 base_color{1, 1, 1, 1};
  Vec4 emis_metal{};
  Vec4 rough_uv{1, 1, 1, 0};
  std::array<uint32_t, 4> params{};  // flags, IBL gain bits, normal scale bits, glyph tile | mirror << 8
  bool operator==(const Mat& o) const { return std::memcmp(this, &o, sizeof(Mat)) == 0; }
};
static_assert(sizeof(Mat) == 128);

inline uint32_t f32_bits(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return u;
}
inline float bits_f32(uint32_t u) {
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}

// Flag bits of Mat::params[0].
constexpr uint32_t FLAG_BASE_TEX = 1;
constexpr uint32_t FLAG_MR_TEX = 2;
constexpr uint32_t FLAG_VCOLOR = 4;
constexpr uint32_t FLAG_RECEIVE = 8;
constexpr uint32_t FLAG_BOARD_SURFACE = 16;
constexpr uint32_t FLAG_UNLIT = 32;
constexpr uint32_t FLAG_DARK_STONE_SIDE = 64;
constexpr uint32_t FLAG_NORMAL_MAP = 128;
constexpr uint32_t FLAG_EVENT_GLOW = 256;
constexpr uint32_t FLAG_CLASSIC_REFERENCE = 1024;
constexpr uint32_t FLAG_PIECE_GLYPH = 2048;
constexpr uint32_t FLAG_GOLD_INK = 4096;
constexpr uint32_t FLAG_CLASSIC_ATLAS = 8192;
constexpr uint32_t FLAG_CREAM_INK = 16384;
constexpr uint32_t FLAG_BOXWOOD_INK = 32768;
constexpr uint32_t FLAG_STONE_INK = 65536;
constexpr uint32_t FLAG_IMPERIAL_INK = 131072;
constexpr uint32_t FLAG_EMISSIVE_MAP = 262144;
constexpr uint32_t FLAG_IBL_MR = 524288;

}  // namespace velqa::scene
