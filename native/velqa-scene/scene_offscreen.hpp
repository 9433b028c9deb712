// The scene drawn without the program's window: a surface record on a device that is
// already current, one colour target of the requested size, and a readback of the frame.
// Used by the scene-shot tool, the frame benchmark and the offscreen scene tests.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "velqa-scene/frame.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-world/piece_scene.hpp"

namespace velqa::scene {

struct OffscreenScene {
  SceneSurface surface;
  gpu::Texture target;  // Rgba8UnormSrgb, the render size
  gpu::TextureView view;
  std::vector<velqa::world::ShardSpec> shards;
};

// Builds the scene for width x height (tier 0, single-sampled). The error is the build's
// message, or the shard file's when it cannot be read.
std::expected<OffscreenScene, std::string> open_offscreen_scene(gpu::Device& device, uint32_t width, uint32_t height,
                                                                const std::filesystem::path& assets_dir);

// One frame of the piece scene, with the caller's arrows, into the target.
void render_offscreen(OffscreenScene& o, const velqa::world::PieceScene& scene, CameraInstant now = CameraClock::now(),
                      std::span<const SceneArrow> arrows = {});
// The target's pixels, RGBA8 sRGB-encoded, top row first.
std::expected<std::vector<uint8_t>, std::string> read_offscreen(OffscreenScene& o);

}  // namespace velqa::scene
