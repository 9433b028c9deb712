/*
 * Draws coloured effect vertices whose style number selects a procedural pattern in the fragment
 * shader. create_board_vfx fills one GLSL template for the surface format and builds three
 * pipelines from it, two for the surface and one for a half-float target that takes linear colour.
 * upload_board_vfx then copies the additive and blended vertex lists into one shared buffer, cut
 * to fit by board_vfx_draw_counts, and returns the counts to draw with.
 */
#include "velqa-render/scene/effects.hpp"

#include <algorithm>
#include <string_view>

namespace velqa::render {

namespace {

constexpr std::string_view kTemplate = R"(
layout(std140, binding = 0) uniform Global { mat4 view; mat4 proj; } g;

#ifdef ENTRY_vs
layout(location = 0) in vec3 in_pos;
layout(location = 1) in vec4 in_colour;
layout(location = 2) in vec2 in_uv;
layout(location = 3) in float in_style;
layout(location = 4) in float in_time;
layout(location = 0) out vec4 v_colour;
layout(location = 1) out vec2 v_uv;
layout(location = 2) out float v_style;
layout(location = 3) out float v_time;
void main() {
  gl_Position = g.proj * g.view * vec4(in_pos, 1.0);
  v_colour = in_colour;
  v_uv = in_uv;
  v_style = in_style;
  v_time = in_time;
}
#else
layout(location = 0) in vec4 v_colour;
layout(location = 1) in vec2 v_uv;
layout(location = 2) in float v_style;
layout(location = 3) in float v_time;
layout(location = 0) out vec4 o_colour;

float srgb_channel(float v) { return v <= 0.0031308 ? 12.92 * v : 1.055 * pow(v, 1.0 / 2.4) - 0.055; }

vec4 effect_colour() {
  vec2 q = v_uv * 2.0 - 1.0;
  float r = length(q);
  float s = v_style;
  vec3 c = v_colour.rgb;
  float a = 1.0;
  if (s > 8.5) {
    a = exp(-2.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
    c = mix(c, vec3(1.0), 0.38 * exp(-18.0 * q.y * q.y));
  } else if (s > 7.5) {
    a = exp(-5.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
  } else if (s > 6.5) {
    float th = atan(q.y, q.x) - v_time * $CHECK_ROTATION;
    a = pow(max(0.0, 1.0 - r), 2.5) * (0.72 + 0.28 * sin(3.0 * th + 9.0 * r));
  } else if (s > 5.5) {
    a = (0.38 * exp(-7.0 * r * r) + 1.6 * exp(-32.0 * r * r)) * (1.0 - smoothstep(0.65, 1.0, r));
    c = mix(c, mix(c, vec3(1.0), 0.88), 0.92 * exp(-32.0 * r * r));
  } else if (s > 4.5) {
    a = ($HALO_OPACITY * exp(-5.0 * q.y * q.y) + $BODY_OPACITY * exp(-$HALO_EXP * q.y * q.y)) *
        (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
    c = mix(c, mix(c, vec3(1.0), 0.82), 0.75 * exp(-1800.0 * q.y * q.y));
  } else if (s > 3.5) {
    float ax = max(0.0, 1.0 - abs(q.x)), ay = max(0.0, 1.0 - abs(q.y));
    float star = pow(ax, 20.0) * ay * ay + pow(ay, 20.0) * ax * ax;
    a = max(star, pow(max(0.0, 1.0 - r), 4.0));
  } else if (s > 2.5) {
    float u = v_uv.x, v = v_uv.y;
    a = pow(max(0.0, 1.0 - abs(q.y)), 0.55) * (0.7 + 0.3 * sin(75.398224 * u - 3.0 * v_time + sin(15.0 * v)));
    c = mix(c, vec3(0.20, 0.48, 0.26), 0.3 * pow(max(0.0, sin(26.0 * v + 12.566371 * u - v_time)), 12.0));
  } else if (s > 1.5) {
    a = pow(max(0.0, 1.0 - r), 2.5);
  } else if (s > 0.5) {
    a = exp(-5.0 * q.y * q.y) * (1.0 - smoothstep(0.72, 1.0, abs(q.y)));
  }
  float k = s > 4.5 ? 1.65 : 1.0;
  return vec4(c * k, v_colour.a * a);
}

void main() {
  vec4 res = effect_colour();
#ifdef ENTRY_fs
$OUTPUT
#endif
  o_colour = res;
}
#endif
)";

// The search goes on after the inserted text, so a replacement is not scanned itself. `from` must
// not be empty, because an empty string matches everywhere and the loop would not end.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
}

}  // namespace

std::string board_vfx_glsl_source(gpu::TextureFormat surface) {
  std::string s(kTemplate);
  const bool hw_encodes = surface == gpu::TextureFormat::Rgba8UnormSrgb || surface == gpu::TextureFormat::Bgra8UnormSrgb;
  // An sRGB surface encodes on write, so encoding in the shader as well would apply the curve
  // twice. Other formats get the conversion here, but only inside `ENTRY_fs`; `fs_linear` keeps
  // linear values.
  replace_all(s, "$OUTPUT",
              hw_encodes ? "" : "  res = vec4(srgb_channel(res.r), srgb_channel(res.g), srgb_channel(res.b), res.a);");
  replace_all(s, "$CHECK_ROTATION", "2.4");
  replace_all(s, "$HALO_OPACITY", "0.16");
  replace_all(s, "$BODY_OPACITY", "0.95");
  replace_all(s, "$HALO_EXP", "2420.0");  // GLSL wants a float literal
  return s;
}

std::string board_vfx_glsl_stage(const std::string& source, const std::string& entry) {
  // GLSL wants #version ahead of other code, hence the prefix. The entry "fs_linear" defines
  // ENTRY_fs_linear, which matches neither #ifdef and so gives the fragment stage without the
  // output step.
  std::string s = "#version 450 core\n#define ENTRY_" + entry + "\n";
  return s + source;
}

BoardVfx create_board_vfx(gpu::Device& device, gpu::TextureFormat surface, const gpu::BindGroupLayout& global_layout,
                          uint32_t samples) {
  const std::string src = board_vfx_glsl_source(surface);
  // Offsets add up from the field sizes: 12 + 16 + 8 + 4 + 4 = 44 bytes. VfxVertex must have
  // exactly this layout, since its bytes are uploaded unchanged.
  gpu::VertexBufferLayout vl{44, gpu::StepMode::Vertex,
                             {{0, gpu::VertexFormat::Float32x3, 0},
                              {1, gpu::VertexFormat::Float32x4, 12},
                              {2, gpu::VertexFormat::Float32x2, 28},
                              {3, gpu::VertexFormat::Float32, 36},
                              {4, gpu::VertexFormat::Float32, 40}}};
  using gpu::BlendFactor;
  const gpu::BlendComponent alpha{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add};
  // Adds the alpha-weighted colour to what is there, so drawing order doesn't matter for colour,
  // unlike `blended`, where later triangles cover earlier ones.
  const gpu::BlendState additive{{BlendFactor::SrcAlpha, BlendFactor::One, gpu::BlendOp::Add}, alpha};
  const gpu::BlendState blended{{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, gpu::BlendOp::Add}, alpha};
  auto make = [&](const char* entry, gpu::TextureFormat target, gpu::BlendState blend, uint32_t n) {
    gpu::PipelineDesc d;
    d.label = "board-vfx";
    d.vertex_glsl = board_vfx_glsl_stage(src, "vs");
    d.fragment_glsl = board_vfx_glsl_stage(src, entry);
    d.layouts = {&global_layout};
    d.vertex_buffers = {vl};
    // Effects are tested against the depth buffer but don't write it, so nearer surfaces hide them
    // while they never hide each other.
    d.depth = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::LessEqual};
    d.targets = {{target, blend, gpu::ColorWrite::All}};
    d.samples = n;
    auto p = device.create_pipeline(d);
    return p ? std::move(*p) : gpu::Pipeline{};
  };
  BoardVfx vfx;
  vfx.additive_vertices.reserve(VFX_VERTEX_CAPACITY);
  vfx.pipeline_additive = make("fs", surface, additive, samples);
  vfx.pipeline_linear = make("fs_linear", gpu::TextureFormat::Rgba16Float, additive, 1);
  vfx.pipeline_blended = make("fs", surface, blended, samples);
  vfx.vertex_buffer = device.create_buffer(
      {"board-vfx", uint64_t(VFX_VERTEX_CAPACITY) * sizeof(VfxVertex), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  return vfx;
}

VfxDrawCounts board_vfx_draw_counts(size_t additive, size_t blended) {
  const size_t cap = VFX_VERTEX_CAPACITY;
  // Additive vertices take precedence and blended ones get the rest, cut to whole triangles. If
  // the capacity were 10, 12 additive vertices would give 9 and leave no room for blended; 4
  // additive and 8 blended would give 4 and 6.
  size_t a = additive <= cap ? additive : cap / 3 * 3;
  size_t room = cap - a;
  size_t b = std::min(blended, room / 3 * 3);
  return {uint32_t(a), uint32_t(b)};
}

VfxDrawCounts upload_board_vfx(gpu::Device& device, BoardVfx& vfx) {
  auto n = board_vfx_draw_counts(vfx.additive_vertices.size(), vfx.blended_vertices.size());
  if (n.additive > 0)
    device.write_buffer(vfx.vertex_buffer, 0,
                        {reinterpret_cast<const uint8_t*>(vfx.additive_vertices.data()), n.additive * sizeof(VfxVertex)});
  // Blended vertices start right behind the uploaded additive ones, so their draw has to begin at
  // vertex `n.additive`.
  if (n.blended > 0)
    device.write_buffer(vfx.vertex_buffer, uint64_t(n.additive) * sizeof(VfxVertex),
                        {reinterpret_cast<const uint8_t*>(vfx.blended_vertices.data()), n.blended * sizeof(VfxVertex)});
  return n;
}

}  // namespace velqa::render
