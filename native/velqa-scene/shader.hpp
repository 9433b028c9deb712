// The scene shader: one GLSL 450 template holding the uniform layouts (uniforms.hpp), the
// vertex stages of the scene, shadow and backdrop pipelines and the fragment stages of the
// scene and backdrop. Named placeholders are replaced by text before compiling.
//
// Bindings follow the GPU layer's rule (GLSL binding = 8·group + binding): `Global` 0,
// `Mat` 8, group 2 textures 16, 17, 19, 20, 21 (sampler entry 18), group 3 shadow map 24
// (comparison sampler 25) and room environment 26 (sampler 27).
#pragma once

#include <string>
#include <string_view>

namespace velqa::scene {

// The template with every placeholder replaced, for an sRGB target or a linear one.
std::string scene_glsl_source(bool surface_is_srgb);

// A GLSL array constructor of the 32 points of the shadow disk, six decimals each.
std::string poisson_disk_glsl();

// One compilable stage of the source: entry is vs_main, vs_shadow, vs_background, fs_main
// or fs_background.
std::string scene_glsl_stage(std::string_view source, std::string_view entry);

// The raw template (placeholders intact), for tests.
std::string_view scene_glsl_template();

}  // namespace velqa::scene
