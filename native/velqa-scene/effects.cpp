/*
 * Builds the pipelines of the board effects from one GLSL template and moves each frame's vertices
 * to the GPU. The template's placeholders are filled once for the surface format, then each stage
 * is cut from that text by a define, and the three pipelines share the result and one vertex
 * buffer. Per frame, the two vertex lists are trimmed to the buffer's capacity and written back to
 * back; the counts returned tell the caller what was uploaded.
 */
#include "velqa-scene/effects.hpp"

#include <algorithm>
#include <string_view>

#include "velqa-scene/shaders/board_vfx_glsl.hpp"
#include "velqa-scene/shaders/colour_glsl.hpp"

namespace velqa::scene {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the placeholder
// cannot loop. The placeholder itself must not be empty.
void replace_placeholder(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string board_vfx_glsl_source(gpu::TextureFormat surface) {
  std::string s(shaders::board_vfx);
  // An sRGB target encodes on write, so the shader must not encode as well or the curve would be
  // applied twice.
  const bool hw_encodes = surface == gpu::TextureFormat::Rgba8UnormSrgb ||
                          surface == gpu::TextureFormat::Bgra8UnormSrgb;
  replace_placeholder(s, "$OUTPUT", hw_encodes ? "" : "  res = vec4(srgb_encode(res.rgb), res.a);");
  replace_placeholder(s, "$CHECK_ROTATION", "2.4");
  replace_placeholder(s, "$HALO_OPACITY", "0.16");
  replace_placeholder(s, "$BODY_OPACITY", "0.95");
  replace_placeholder(s, "$HALO_EXP", "2420.0");  // GLSL wants a float literal
  return s;
}

// GLSL requires the version line ahead of all other code, and the define has to precede the source
// that tests it.
std::string board_vfx_glsl_stage(const std::string& source, const std::string& entry) {
  std::string s = "#version 450 core\n#define ENTRY_" + entry + "\n";
  return s + std::string(shaders::colour) + source;
}

BoardVfx create_board_vfx(gpu::Device& device, gpu::TextureFormat surface, const gpu::BindGroupLayout& global_layout,
                          uint32_t samples) {
  const std::string src = board_vfx_glsl_source(surface);
  // Stride and offsets mirror VfxVertex: 3, 4, 2, 1 and 1 floats start at bytes 0, 12, 28, 36 and
  // 40, 44 in total. A change to the struct has to be repeated here.
  gpu::VertexBufferLayout vl{44,
                             gpu::StepMode::Vertex,
                             {{0, gpu::VertexFormat::Float32x3, 0},
                              {1, gpu::VertexFormat::Float32x4, 12},
                              {2, gpu::VertexFormat::Float32x2, 28},
                              {3, gpu::VertexFormat::Float32, 36},
                              {4, gpu::VertexFormat::Float32, 40}}};
  using gpu::BlendFactor;
  // Alpha accumulates as coverage in both blend modes: 0.5 drawn over 0.5 gives 0.5 + 0.5 * 0.5 =
  // 0.75.
  const gpu::BlendComponent alpha{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add};
  const gpu::BlendState additive{{BlendFactor::SrcAlpha, BlendFactor::One, gpu::BlendOp::Add}, alpha};
  const gpu::BlendState blended{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add}, alpha};
  auto make = [&](const char* entry, gpu::TextureFormat target, gpu::BlendState blend, uint32_t n) {
    gpu::PipelineDesc d;
    d.label = "board-vfx";
    d.vertex_glsl = board_vfx_glsl_stage(src, "vs");
    d.fragment_glsl = board_vfx_glsl_stage(src, entry);
    d.layouts = {&global_layout};
    d.vertex_buffers = {vl};
    // Effects are tested against the scene's depth but do not write it, so they hide behind nearer
    // geometry without cutting each other out.
    d.depth = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::LessEqual};
    d.targets = {{target, blend, gpu::ColorWrite::All}};
    d.samples = n;
    auto p = device.create_pipeline(d);
    // A failed build leaves an empty Pipeline in the result.
    return p ? std::move(*p) : gpu::Pipeline{};
  };
  BoardVfx vfx;
  vfx.additive_vertices.reserve(VFX_VERTEX_CAPACITY);
  vfx.pipeline_additive = make("fs", surface, additive, samples);
  // The float target is built with one sample, whatever the surface uses.
  vfx.pipeline_linear = make("fs_linear", gpu::TextureFormat::Rgba16Float, additive, 1);
  vfx.pipeline_blended = make("fs", surface, blended, samples);
  vfx.vertex_buffer = device.create_buffer({"board-vfx", uint64_t(VFX_VERTEX_CAPACITY) * sizeof(VfxVertex),
                                            gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return vfx;
}

// The additive list has priority. With 8000 additive and 300 blended vertices the room is 192, so
// 192 blended ones are kept; with 9000 additive, 8190 are kept and the room of 2 holds no
// triangle.
VfxDrawCounts board_vfx_draw_counts(size_t additive, size_t blended) {
  const size_t cap = VFX_VERTEX_CAPACITY;
  size_t a = additive <= cap ? additive : cap / 3 * 3;
  size_t room = cap - a;
  size_t b = std::min(blended, room / 3 * 3);
  return {uint32_t(a), uint32_t(b)};
}

// Blended vertices start at index n.additive, so draws have to use the returned counts and not the
// list sizes. The lists are left as they are.
VfxDrawCounts upload_board_vfx(gpu::Device& device, BoardVfx& vfx) {
  auto n = board_vfx_draw_counts(vfx.additive_vertices.size(), vfx.blended_vertices.size());
  if (n.additive > 0)
    device.write_buffer(
        vfx.vertex_buffer, 0,
        {reinterpret_cast<const uint8_t*>(vfx.additive_vertices.data()), n.additive * sizeof(VfxVertex)});
  if (n.blended > 0)
    device.write_buffer(vfx.vertex_buffer, uint64_t(n.additive) * sizeof(VfxVertex),
                        {reinterpret_cast<const uint8_t*>(vfx.blended_vertices.data()), n.blended * sizeof(VfxVertex)});
  return n;
}

}  // namespace velqa::scene
