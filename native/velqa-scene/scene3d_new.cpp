// The scene operations that call into the scene build: creation and the size-dependent
// targets.
#include "velqa-scene/scene3d.hpp"

#include <algorithm>

namespace velqa::scene {

// A scene already on the surface stays in place while the new one is built. If the build fails it
// is dropped too, so the surface is left with an error text and nothing to draw.
void scene3d_new(SceneSurface& surface, const std::filesystem::path& assets_dir,
                 std::span<const velqa::world::ShardSpec> shards) {
  const auto size = scene_render_size(surface.width, surface.height, surface.quality_tier, surface.legible_short_side);
  Scene3dBuildInput in;
  in.device = surface.device;
  in.surface_format = surface.colour_format;
  in.width = size[0], in.height = size[1];
  in.assets_dir = assets_dir;
  in.shard_specs = shards;
  in.samples = surface.scene_sample_count;
  auto built = scene3d_build(in);
  if (!built) {
    surface.scene.reset();
    surface.last_scene_error = built.error();
    return;
  }
  scene3d_install(surface, std::move(*built));
}

void resize_scaled_scene_target(SceneSurface& surface) {
  const auto size = scene_render_size(surface.width, surface.height, surface.quality_tier, surface.legible_short_side);
  // Tier 0 leaves `scaled_scene` empty. `second_target` is dropped below and not made again here.
  surface.scaled_scene.reset();
  if (surface.quality_tier != 0)
    surface.scaled_scene = create_sampled_render_target(surface, size[0], size[1], "scaled_scene");
  surface.second_target.reset();
  if (!surface.scene) return;
  Scene3d& s = *surface.scene;
  if (size[0] != s.camera.render_width || size[1] != s.camera.render_height) {
    // The new size is stored before the refit, which is handed this same camera state. Depth and
    // coverage follow because attachments of one pass must agree in size.
    s.camera.render_width = size[0], s.camera.render_height = size[1];
    if (s.camera_lock == 0) s.camera.override_camera = scene_override_fit(s.camera), s.camera.override_fitted = true;
    s.gpu->depth = create_scene_depth_target(*surface.device, size[0], size[1], s.gpu->sample_count);
    recreate_coverage_target(s, *surface.device);
  }
  // Taken from the full surface width, not the tier's render size; the floor avoids a division by
  // zero.
  s.camera.logical_width = float(surface.width) / std::max(surface.pixels_per_point, 1e-6f);
}

}  // namespace velqa::scene
