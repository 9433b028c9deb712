/*
 * Runs the scene build and the frame render against a plain texture. Opening fills a surface
 * record, builds the scene into it and then makes the target; rendering draws one frame into that
 * target, and reading copies its pixels back. The calls share the one record, so opening must
 * succeed before the others are used, and a read returns what the last render left.
 */
#include "velqa-scene/scene_offscreen.hpp"

namespace velqa::scene {

std::expected<OffscreenScene, std::string> open_offscreen_scene(gpu::Device& device, uint32_t width, uint32_t height,
                                                                const std::filesystem::path& assets_dir) {
  OffscreenScene o;
  auto specs = velqa::world::load_shard_specs(assets_dir);
  if (specs) o.shards = std::move(*specs);  // without the file, captures simply do not fracture
  o.surface.device = &device;
  o.surface.colour_format = gpu::TextureFormat::Rgba8UnormSrgb;
  o.surface.scene_sample_count = 1;  // the OpenGL back end draws single-sampled
  o.surface.width = width, o.surface.height = height;
  scene3d_new(o.surface, assets_dir, o.shards);
  // The build's outcome is read from the surface record: no scene means failure, with the text in
  // last_scene_error if one was set.
  if (!o.surface.scene) return std::unexpected(o.surface.last_scene_error.value_or("scene build failed"));
  // The format has to agree with surface.colour_format above, which the scene was built for;
  // CopySrc is what lets read_offscreen copy the pixels out.
  o.target = device.create_texture(
      {"scene-shot", width, height, 1, 1, gpu::TextureFormat::Rgba8UnormSrgb,
       gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding});
  o.view = device.create_view(o.target);
  return o;
}

void render_offscreen(OffscreenScene& o, const velqa::world::PieceScene& scene, CameraInstant now,
                      std::span<const SceneArrow> arrows) {
  SceneFrameInput in = borrow_scene_frame_input(scene);
  in.arrows = arrows;
  scene3d_render_frame(*o.surface.scene, *o.surface.device, o.view, nullptr, in, std::nullopt, now);
}

std::expected<std::vector<uint8_t>, std::string> read_offscreen(OffscreenScene& o) {
  auto px = o.surface.device->read_texture(o.target, 0, {0, 0, o.surface.width, o.surface.height});
  if (!px) return std::unexpected(px.error().message);
  return std::move(*px);
}

}  // namespace velqa::scene
