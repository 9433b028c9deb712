// The glass blur behind liquid-light panels: a Dual Kawase blur of the scene backdrop,
// made once per frame after the scene and its upscale and before the interface, so it
// never contains the interface itself. Down passes halve the image level by level, up
// passes come back to level 0 (half the source size), which the interface samples under
// one registered texture id. The chain's textures live across frames and are rebuilt
// only when the source size or the level count changes; jade-dark releases them.
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-ui/renderer.hpp"

namespace velqa::ui {

// One level of the chain, or the copy of the surface ("glass_copy").
struct GlassLevel {
    gpu::Texture texture;
    gpu::TextureView view;
    gpu::BindGroup bind_group;  // (view, sampler) for the passes that read it
    std::uint32_t width = 0, height = 0;
};

struct GlassChain {
    std::vector<GlassLevel> levels;  // empty, 2 or 3
    std::optional<GlassLevel> copy_target;
    std::array<std::uint32_t, 2> source_size{0, 0};
    gpu::BindGroupLayout layout;  // 2D texture at 0, its filtering sampler at 1
    gpu::Sampler sampler;
    gpu::Pipeline down_pipeline, up_pipeline;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
    std::optional<TextureId> texture_id;
};

// The "glass_blur" module (entries "vs", "down", "up"), GLSL 450.
std::string_view glass_blur_shader();
// The stage text of one entry of a module written with VERTEX_STAGE / FRAGMENT_STAGE and
// ENTRY selection (shared by "scene_upscale", "glass_blur" and "toolkit").
std::string glsl_module_stage(std::string_view module, bool vertex, const char* entry);

// The layout, the sampler and the pipelines "down" and "up" in `format`; an empty chain.
std::expected<GlassChain, gpu::Error> create_glass_resources(gpu::Device& device, gpu::TextureFormat format);
GlassLevel create_glass_target(const GlassChain& chain, gpu::Device& device, std::uint32_t width, std::uint32_t height,
                               const std::string& label, bool copy_destination);
// One "glass_blur" pass: target cleared to 0, one full-screen triangle reading `source`.
void run_glass_blur_pass(gpu::Device& device, const gpu::Pipeline& pipeline, const gpu::BindGroup& source,
                         const gpu::TextureView& target);

// Levels for the theme and quality tier: liquid-light 3, 2, 0, 0 for tiers 0..3; jade-dark 0.
std::size_t glass_level_count(bool liquid_light, std::uint8_t tier);
// Level sizes for a source: each half the one before (integer halving), at least 1.
std::vector<std::array<std::uint32_t, 2>> glass_level_sizes(std::uint32_t width, std::uint32_t height,
                                                            std::size_t levels);
// Drops every level and the copy; the registered id stays but names nothing until rebuilt.
void release_glass_chain(GlassChain& chain, UiRenderer& ui);

// What the backdrop comes from this frame: the offscreen scene target, else the frame's
// surface texture when it can be copied.
struct GlassFrame {
    const scene::SampledRenderTarget* offscreen = nullptr;
    const gpu::Texture* surface_texture = nullptr;
    std::uint32_t surface_width = 0, surface_height = 0;
    bool can_copy_frame = false;
};
// Runs the chain for one frame and returns the id the interface samples (none: glass off).
std::optional<TextureId> run_glass_chain(GlassChain& chain, gpu::Device& device, UiRenderer& ui, bool liquid_light,
                                         std::uint8_t tier, const GlassFrame& frame);

}  // namespace velqa::ui
