/*
 * Assembles the GLSL for the glow passes and creates their GPU objects. energy_glow_glsl_stage
 * cuts one stage out of a shared source by defining an ENTRY_ macro, and create_energy_glow calls
 * it twice per pipeline, so the three pipelines share one vertex stage and one bind group layout
 * and differ in fragment entry, target format and blending.
 */
#include "velqa-scene/glow.hpp"

#include <string_view>

#include "velqa-scene/shaders/energy_glow_glsl.hpp"

namespace velqa::scene {

namespace {}  // namespace

std::string energy_glow_glsl_stage(const std::string& entry) {
  std::string s = "#version 450 core\n";
  // GL spells the vertex index gl_VertexID.
  s += "#define gl_VertexIndex gl_VertexID\n#define ENTRY_" + entry + "\n";
  // The body goes last because GLSL wants #version ahead of everything but comments and blanks,
  // and the macros must exist before the code that tests them.
  s += shaders::energy_glow;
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
    // Points into g, so the layout has to be created before make is first called.
    d.layouts = {&g.layout};
    d.targets = {{target, blend, gpu::ColorWrite::All}};
    auto p = device.create_pipeline(d);
    // A failed pipeline becomes a default-constructed one and the remaining objects are still
    // created.
    return p ? std::move(*p) : gpu::Pipeline{};
  };
  using gpu::BlendFactor;
  // Coverage accumulates: 0.5 over 0.5 gives 0.75.
  const gpu::BlendComponent alpha{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add};
  g.pipeline_blur = make("blur", gpu::TextureFormat::Rgba16Float, std::nullopt);
  g.pipeline_composite = make("composite", surface,
                              gpu::BlendState{{BlendFactor::One, BlendFactor::One, gpu::BlendOp::Add}, alpha});
  g.pipeline_overlay = make(
      "overlay", surface,
      gpu::BlendState{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add}, alpha});
  g.overlay_buffer = device.create_buffer(
      {"web_event_overlay", 16, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  const std::array<uint8_t, 16> zero{};
  device.write_buffer(g.overlay_buffer, 0, zero);
  g.sampler = device.create_sampler(gpu::SamplerDesc{});
  return g;
}

}  // namespace velqa::scene
