/*
 * Builds the pipelines for three full-screen passes: a blur step, an additive composite and a flat
 * colour overlay. They share one vertex stage, one bind group layout and one GLSL source, in which
 * the ENTRY_ define picks the stage. create_energy_glow compiles each pair through
 * energy_glow_glsl_stage and also makes the sampler and the overlay's uniform buffer.
 */
#include "velqa-render/scene/glow.hpp"

#include <string_view>

namespace velqa::render {

namespace {

// Vertex indices 0 to 2 give (-1,-1), (3,-1) and (-1,3), one triangle covering the screen, so no
// vertex buffer is needed; `v_uv` is flipped to put v = 0 at the top. The blur runs along
// `params.xy` only, so blurring both axes takes two passes. Its weights sum to about 1 (0.227027 +
// 2 * 0.316216 + 2 * 0.070270), which keeps the brightness.
constexpr std::string_view kSource = R"(
#ifdef ENTRY_vs
layout(location = 0) out vec2 v_uv;
void main() {
  vec2 p = vec2(gl_VertexIndex == 1 ? 3.0 : -1.0, gl_VertexIndex == 2 ? 3.0 : -1.0);
  gl_Position = vec4(p, 0.0, 1.0);
  v_uv = vec2(p.x * 0.5 + 0.5, 0.5 - p.y * 0.5);
}
#else
layout(binding = 0) uniform sampler2D image;
layout(std140, binding = 2) uniform Params { vec4 params; } u;
layout(location = 0) in vec2 v_uv;
layout(location = 0) out vec4 o_colour;
void main() {
#if defined(ENTRY_blur)
  vec2 s = u.params.xy;
  o_colour = 0.227027 * texture(image, v_uv) +
             0.316216 * (texture(image, v_uv + 1.384615 * s) + texture(image, v_uv - 1.384615 * s)) +
             0.070270 * (texture(image, v_uv + 3.230769 * s) + texture(image, v_uv - 3.230769 * s));
#elif defined(ENTRY_composite)
  o_colour = vec4(texture(image, v_uv).rgb * u.params.z, 1.0);
#else
  o_colour = u.params;
#endif
}
#endif
)";

}  // namespace

std::string energy_glow_glsl_stage(const std::string& entry) {
  std::string s = "#version 450 core\n";
  // GL spells the vertex index gl_VertexID.
  s += "#define gl_VertexIndex gl_VertexID\n#define ENTRY_" + entry + "\n";
  s += kSource;
  return s;
}

EnergyGlow create_energy_glow(gpu::Device& device, gpu::TextureFormat surface) {
  EnergyGlow g;
  using gpu::BindingKind;
  g.layout = device.create_bind_group_layout({"energy_glow",
                                              {{0, BindingKind::Texture, gpu::Stage::Fragment, 1},
                                               {1, BindingKind::Sampler, gpu::Stage::Fragment},
                                               {2, BindingKind::UniformBuffer, gpu::Stage::Fragment}}});
  auto make = [&](const std::string& entry, gpu::TextureFormat target, std::optional<gpu::BlendState> blend) {
    gpu::PipelineDesc d;
    d.label = entry;
    d.vertex_glsl = energy_glow_glsl_stage("vs");
    d.fragment_glsl = energy_glow_glsl_stage(entry);
    d.layouts = {&g.layout};
    d.targets = {{target, blend, gpu::ColorWrite::All}};
    auto p = device.create_pipeline(d);
    return p ? std::move(*p) : gpu::Pipeline{};
  };
  using gpu::BlendFactor;
  const gpu::BlendComponent alpha{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add};
  // No blending: a blur pass overwrites its target.
  g.pipeline_blur = make("blur", gpu::TextureFormat::Rgba16Float, std::nullopt);
  g.pipeline_composite =
      make("composite", surface, gpu::BlendState{{BlendFactor::One, BlendFactor::One, gpu::BlendOp::Add}, alpha});
  g.pipeline_overlay = make(
      "overlay", surface, gpu::BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add}, alpha});
  g.overlay_buffer =
      device.create_buffer({"web_event_overlay", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  // Zero alpha makes the overlay leave the picture unchanged until a colour is written.
  const std::array<uint8_t, 16> zero{};
  device.write_buffer(g.overlay_buffer, 0, zero);
  g.sampler = device.create_sampler(gpu::SamplerDesc{});
  return g;
}

}  // namespace velqa::render
