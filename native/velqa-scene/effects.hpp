// The board effects pass: bands, dots, halos, sparkles, ribbons and the check ring, all as
// plain triangles whose vertices carry a style code the fragment shader turns into a shape.
// One shader, three pipelines (additive, additive into the linear glow target, blended) and
// one vertex buffer of 8192 vertices; the board-effect generator fills the two lists.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::scene {

// 44 bytes, no padding.
struct VfxVertex {
  std::array<float, 3> position;
  std::array<float, 4> colour;  // linear, with opacity
  std::array<float, 2> uv;      // 0..1 inside the effect's quad
  float style = 0;
  float time = 0;
};
static_assert(sizeof(VfxVertex) == 44);

inline constexpr uint32_t VFX_VERTEX_CAPACITY = 8192;

struct BoardVfxSlot {
  uint32_t tag = 0;  // 0: absent
  std::array<uint8_t, 32> bytes{};
};

struct BoardVfx {
  std::vector<VfxVertex> additive_vertices;
  std::vector<VfxVertex> blended_vertices;
  BoardVfxSlot generator_slot;
  std::array<float, 3> view_right{1, 0, 0};
  std::array<float, 3> view_up{0, 1, 0};
  std::array<float, 3> view_forward{0, 0, -1};
  float generator_clock = 0;
  std::array<float, 2> extent{0.305f, 0.344f};
  uint32_t extent_extra = 0;
  gpu::Pipeline pipeline_additive;
  gpu::Pipeline pipeline_linear;
  gpu::Pipeline pipeline_blended;
  gpu::Buffer vertex_buffer;
};

// The shader template with its placeholders filled for the surface format.
std::string board_vfx_glsl_source(gpu::TextureFormat surface);
// One compilable stage: entry "vs", "fs" or "fs_linear".
std::string board_vfx_glsl_stage(const std::string& source, const std::string& entry);

// Pipeline errors go through the device's own error path; this returns no error.
BoardVfx create_board_vfx(gpu::Device& device, gpu::TextureFormat surface, const gpu::BindGroupLayout& global_layout,
                          uint32_t samples);

// How many vertices of each list a frame draws. The additive list is capped at the buffer
// (whole triangles), the blended list cut to the room behind it, also whole triangles.
struct VfxDrawCounts {
  uint32_t additive = 0;
  uint32_t blended = 0;
};
VfxDrawCounts board_vfx_draw_counts(size_t additive, size_t blended);

// Writes the additive list at byte 0 and the blended list behind it, within the counts.
VfxDrawCounts upload_board_vfx(gpu::Device& device, BoardVfx& vfx);

}  // namespace velqa::scene
