// Energy glow: the additive board effects drawn again into a half-float target, blurred
// with a separable nine-tap Gaussian and added onto the frame; also a flat translucent
// overlay colour over the whole frame for board events. Created once per scene build;
// the frame render makes the targets and runs the passes (full-screen triangles).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::scene {

// A render target of the glow, keyed by its packed size.
struct GlowTarget {
  uint32_t size_key = 0xFFFFFFFFu;
  gpu::Texture texture;
  gpu::TextureView view;
};

struct EnergyGlow {
  std::array<std::vector<GlowTarget>, 2> target_lists;
  std::array<std::optional<GlowTarget>, 2> target_slots;
  gpu::BindGroupLayout layout;  // "energy_glow": 0 image, 1 sampler, 2 params (vec4)
  gpu::Pipeline pipeline_blur;
  gpu::Pipeline pipeline_composite;
  gpu::Pipeline pipeline_overlay;
  gpu::Buffer overlay_buffer;  // "web_event_overlay", 16 bytes, zero
  gpu::Sampler sampler;
  std::array<std::optional<gpu::BindGroup>, 2> bind_slots;
};

// Blur taps: centre weight and two bilinear pairs (offset in steps, weight of each side).
inline constexpr float kGlowCentreWeight = 0.227027f;
inline constexpr std::array<std::array<float, 2>, 2> kGlowPairs{{{1.384615f, 0.316216f}, {3.230769f, 0.070270f}}};

// One compilable stage: entry "vs", "blur", "composite" or "overlay".
std::string energy_glow_glsl_stage(const std::string& entry);

// Validation problems go through the device's own error path; this returns no error.
EnergyGlow create_energy_glow(gpu::Device& device, gpu::TextureFormat surface);

}  // namespace velqa::scene
