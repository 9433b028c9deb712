// The material table: a GLB material becomes the scene shader's `Mat`, with texture flags
// and the per-name adjustments that tune how each asset set's surfaces take light.
#pragma once

#include "velqa-scene/glb.hpp"
#include "velqa-scene/uniforms.hpp"

namespace velqa::scene {

// Pure; the caller sets the model matrix.
Mat material_uniform_for(const GlbMaterial& material);

}  // namespace velqa::scene
