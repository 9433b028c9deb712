/*
 * Turns a device, a size and an asset folder into a filled `Scene3dGpu`. `scene3d_build` runs the
 * steps in a fixed order, because they share that one object and later steps read what earlier
 * ones stored: layouts before pipelines, the white default view before materials, meshes before
 * the draw commands that name them. A required asset or GPU object that fails ends the build with
 * an error text, while optional sets and pictures are just left unset. The helpers for model
 * fitting, procedural textures and the stone blend work on plain memory and touch no GPU state.
 * Depth and coverage targets and the lighting group have functions of their own, so they can be
 * made again without a rebuild.
 */
#include "velqa-scene/scene_build.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "velqa-base/colour.hpp"
#include "velqa-scene/backdrops.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-scene/face_textures.hpp"
#include "velqa-scene/materials.hpp"
#include "velqa-scene/meshes.hpp"
#include "velqa-scene/river_text.hpp"
#include "velqa-scene/shader.hpp"
#include "velqa-scene/textures.hpp"
#include "velqa-base/file_io.hpp"

namespace velqa::scene {

// Variant 1 is a plain grey cloth; other values give the green one with bright veins. The noise
// starts from a fixed value, so equal arguments give equal pixels in each run. One brightness
// offset is added to the three channels of a pixel.
image::RgbaImage procedural_cloth_texture(uint32_t size, uint32_t variant) {
  image::RgbaImage img{size, size, std::vector<uint8_t>(size_t(size) * size * 4)};
  uint32_t c = 23819;
  for (uint32_t y = 0; y < size; ++y) {
    for (uint32_t x = 0; x < size; ++x) {
      // Steps once per pixel and wraps at 32 bits by unsigned arithmetic. The value depends on the
      // visiting order, so swapping the loops would change the picture.
      c = c * 1664525u + 1013904223u;
      double g;
      std::array<double, 3> base;
      if (variant == 1) {
        g = 6.0 * std::sin(0.021 * y + 0.07 * x);
        base = {92, 95, 87};
      } else {
        double e = std::sin(0.018 * y);
        // `l` lies in 0..1 and the 15th power below keeps just its peaks, which makes thin veins:
        // l = 1 adds 52, but l = 0.9 adds about 10.7.
        double l = std::fabs(std::sin(3.0 * e + 0.017 * x + 0.6 * std::sin(0.03 * y + 0.04 * x)));
        g = 10.0 * std::sin(0.017 * y + 0.043 * x) + 52.0 * std::pow(l, 15);
        base = {32, 90, 63};
      }
      // The noise part runs from -9 to just under 9: c = 0 gives -9 and c = 2147483648 gives 0.
      double n = (double(c) / 4294967296.0 - 0.5) * 18.0 + g;
      uint8_t* p = &img.pixels[(size_t(y) * size + x) * 4];
      for (int ch = 0; ch < 3; ++ch) p[ch] = uint8_t(std::clamp(std::round(base[size_t(ch)] + n), 0.0, 255.0));
      p[3] = 255;
    }
  }
  return img;
}

// A set counts as present when its interior picture and one face per side and kind exist. Nothing
// is decoded, so a damaged picture still passes here.
bool probe_face_set(const std::filesystem::path& assets, std::string_view set) {
  auto regular = [&](const std::string& name) {
    // The overload with an error code returns false for a missing or unreadable path instead of
    // throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(assets / name, ec);
  };
  if (!regular(fmt::format("zi3z-{}-interior.webp", set))) return false;
  for (char side : std::string_view(kFaceSides))
    for (char kind : std::string_view(kFaceKinds))
      if (!regular(fmt::format("zi3z-{}-face-{}{}.webp", set, side, kind))) return false;
  return true;
}

// ---- GLB files with fitting -----------------------------------------------------------

std::expected<GlbModel, std::string> load_glb_file(const std::filesystem::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::unexpected(fmt::format("{}: {}", path.string(), base::system_error_text(errno)));
  std::vector<uint8_t> bytes;
  uint8_t chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.insert(bytes.end(), chunk, chunk + n);
  // The read loop ends on zero bytes both at the end of the file and on an error; `ferror` tells
  // the two apart.
  const bool failed = std::ferror(f) != 0;
  // Saved before `fclose`, which may overwrite `errno`.
  const int err = errno;
  std::fclose(f);
  if (failed) return std::unexpected(fmt::format("{}: {}", path.string(), base::system_error_text(err)));
  auto model = load_glb_model(bytes);
  // The parser sees bytes alone and cannot name the file; `load_fitted_glb` puts the file name in
  // front.
  if (!model) return std::unexpected(model.error().display());
  return std::move(*model);
}

// Centres the model on the origin and stretches each axis on its own to the box, so proportions
// may change. The bounds span the primitives together, which keeps the parts in place relative to
// one another.
void fit_model_to_box(GlbModel& model, const FitBox& box) {
  std::array<float, 3> lo{3.4028235e38f, 3.4028235e38f, 3.4028235e38f};
  std::array<float, 3> hi{-3.4028235e38f, -3.4028235e38f, -3.4028235e38f};
  for (const auto& p : model.primitives)
    for (const auto& v : p.positions)
      for (size_t a = 0; a < 3; ++a) {
        // NaN coordinates do not count towards the bounds, but the transform below still leaves
        // them NaN.
        if (std::isnan(v[a])) continue;
        lo[a] = std::min(lo[a], v[a]);
        hi[a] = std::max(hi[a], v[a]);
      }
  std::array<float, 3> scale{}, centre{};
  for (size_t a = 0; a < 3; ++a) {
    // Example: an axis from 2 to 6 with a box side of 1 gives scale 0.25 and centre 4, so 6
    // becomes 0.5 and 2 becomes -0.5. A flat axis keeps scale 1 instead of dividing by zero. With
    // no positions the size is negative, which also gives scale 1, and the centre is 0.
    float size = hi[a] - lo[a];
    scale[a] = size > 1e-9f ? box[a] / size : 1.0f;
    centre[a] = (lo[a] + hi[a]) * 0.5f;
  }
  for (auto& p : model.primitives) {
    for (auto& v : p.positions)
      for (size_t a = 0; a < 3; ++a) v[a] = (v[a] - centre[a]) * scale[a];
    for (auto& n : p.normals) {
      // Normals are divided by the scale where positions are multiplied, or they would tilt off
      // the surface under uneven scaling. With scale (2, 1, 1), the normal (0.7, 0.7, 0) becomes
      // (0.35, 0.7, 0), then about (0.447, 0.894, 0) once normalised.
      for (size_t a = 0; a < 3; ++a) n[a] /= scale[a];
      float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
      // A normal with almost no length has no direction to keep, so it points up rather than being
      // divided by nearly zero.
      if (l <= 1e-12f)
        n = {0, 1, 0};
      else
        for (auto& c : n) c /= l;
    }
  }
}

// Loads and fits in one step. The error begins with the file name, which is what tells the caller
// which model failed.
std::expected<GlbModel, std::string> load_fitted_glb(const std::filesystem::path& dir, std::string_view file,
                                                     const FitBox& box) {
  auto model = load_glb_file(dir / file);
  if (!model) return std::unexpected(fmt::format("{}: {}", file, model.error()));
  fit_model_to_box(*model, box);
  return model;
}

// ---- fixed state of the scene pipelines ------------------------------------------------

gpu::VertexBufferLayout scene_vertex_layout() {
  using gpu::VertexFormat;
  // The stride and offsets must match the vertices the meshes upload. The attribute at 24 ends at
  // 32 and the one at 32 ends at 44, so the last 4 of the 48 bytes are read by no attribute.
  return {48,
          gpu::StepMode::Vertex,
          {{0, VertexFormat::Float32x3, 0},
           {1, VertexFormat::Float32x3, 12},
           {2, VertexFormat::Float32x2, 24},
           {3, VertexFormat::Float32x3, 32}}};
}

// Nearer fragments win and write their depth. The format has to equal that of the depth target and
// the shadow map, as the main and shadow pipelines both start from this state.
gpu::DepthStencilState scene_depth_state() {
  return {gpu::TextureFormat::Depth32Float, true, gpu::CompareFunction::Less};
}

// An orthographic view along the light, in column-major order. It covers 0.7 to each side of the
// origin and depths 0.05 to 3, mapped to 0..1: view z = -0.05 gives 0 and z = -3 gives 1. Casters
// outside this box do not reach the shadow map.
Mat4 shadow_view_projection() {
  const float k = 1.0f / 0.7f, n = 0.05f, f = 3.0f;
  Mat4 proj{};
  proj[0] = k;
  proj[5] = k;
  proj[10] = -1.0f / (f - n);
  proj[14] = -n / (f - n);
  proj[15] = 1;
  float dx = -0.4f, dy = 1.2f, dz = -0.45f;
  // Normalising puts the eye exactly 1.5 from the origin, near (-0.447, 1.341, -0.503), so the
  // origin lands at depth 1.45 / 2.95, about 0.49.
  float l = std::sqrt(dx * dx + dy * dy + dz * dz);
  Vec3 eye{1.5f * dx / l, 1.5f * dy / l, 1.5f * dz / l};
  return mat4_mul(proj, look_at(eye, {0, 0, 0}, {0, 1, 0}));
}

// A side of zero becomes 1, since a texture cannot be empty. The sample count must equal that of
// the pipelines drawing into it and of the coverage target beside it.
SceneTarget create_scene_depth_target(gpu::Device& device, uint32_t width, uint32_t height, uint32_t samples) {
  SceneTarget t;
  t.texture = device.create_texture({"scene3d_depth", std::max(width, 1u), std::max(height, 1u), 1, samples,
                                     gpu::TextureFormat::Depth32Float, gpu::TextureUsage::RenderAttachment});
  t.view = device.create_view(t.texture, {"scene3d_depth"});
  return t;
}

// Takes the surface's colour format because the scene pipelines declare that format for their
// target. Its usage is attachment alone, so shaders cannot sample it.
SceneTarget create_scene_coverage_target(gpu::Device& device, gpu::TextureFormat format, uint32_t width,
                                         uint32_t height, uint32_t samples) {
  SceneTarget t;
  t.texture = device.create_texture({"scene_coverage_msaa", std::max(width, 1u), std::max(height, 1u), 1, samples,
                                     format, gpu::TextureUsage::RenderAttachment});
  t.view = device.create_view(t.texture, {"scene_coverage_msaa"});
  return t;
}

// Builds the opaque pipeline without a blend state and the blended one with it; the rest of the
// state comes from the shared context, so the two stay compatible with the same pass.
std::expected<gpu::Pipeline, std::string> create_scene_pipeline(const ScenePipelineContext& c,
                                                                std::optional<gpu::BlendState> blend) {
  if (!c.device || !c.source || !c.depth) return std::unexpected(c.label + ": incomplete build context");
  gpu::PipelineDesc d;
  d.label = c.label;
  d.vertex_glsl = scene_glsl_stage(*c.source, "vs_main");
  d.fragment_glsl = scene_glsl_stage(*c.source, "fs_main");
  d.layouts = c.layouts;
  d.vertex_buffers = {c.vertex_layout};
  d.depth = *c.depth;
  // Blended surfaces are still hidden by nearer opaque ones, but they write no depth, so one does
  // not cut out another drawn after it.
  if (blend) d.depth->depth_write = false;
  d.targets = {{c.surface_format, blend, gpu::ColorWrite::All}};
  d.samples = c.samples;
  auto p = c.device->create_pipeline(d);
  if (!p) return std::unexpected(fmt::format("{}: {}", c.label, p.error().message));
  return std::move(*p);
}

// ---- dark stone board top ---------------------------------------------------------------

namespace {

// Clamps before rounding, so the cast cannot overflow a byte; 0.5 becomes 127.5 and rounds to 128.
uint8_t unit_byte(double v) { return uint8_t(std::round(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

// Keeps the metal parts of the board top and replaces the rest with darkened stone, using
// metalness as the mixing weight. An empty `metallic_roughness` means the two factors apply evenly
// over the whole top. The second output holds the image-light scale in red, roughness in green and
// metalness in blue.
std::expected<StoneTopImages, std::string> blend_dark_stone_top(const image::RgbaImage& albedo,
                                                                const image::RgbaImage& metallic_roughness,
                                                                const image::RgbaImage& stone, float metallic,
                                                                float roughness) {
  const bool has_mr = !metallic_roughness.pixels.empty();
  // The images are read with one shared pixel index, so a different size would pair the wrong
  // texels or run past the end. The stone is resized instead, as it carries no layout to preserve.
  if (has_mr && (metallic_roughness.width != albedo.width || metallic_roughness.height != albedo.height))
    return std::unexpected(fmt::format("stone top MR {}x{} must match its albedo {}x{}", metallic_roughness.width,
                                       metallic_roughness.height, albedo.width, albedo.height));
  const image::RgbaImage s = (stone.width == albedo.width && stone.height == albedo.height)
                          ? stone
                          : resize_rgba(stone, albedo.width, albedo.height);
  // Decoding each byte once keeps a 4K top quick.
  std::array<double, 256> lin;
  for (int i = 0; i < 256; ++i) lin[size_t(i)] = base::srgb_to_linear(i / 255.0);
  StoneTopImages out;
  out.base = {albedo.width, albedo.height, std::vector<uint8_t>(albedo.pixels.size())};
  out.metallic_roughness = {albedo.width, albedo.height, std::vector<uint8_t>(albedo.pixels.size())};
  const size_t count = size_t(albedo.width) * albedo.height;
  // The second condition stops the loop if the albedo holds fewer bytes than its width and height
  // promise.
  for (size_t i = 0; i < count && i * 4 + 3 < albedo.pixels.size(); ++i) {
    const uint8_t* a = &albedo.pixels[i * 4];
    const uint8_t* st = &s.pixels[i * 4];
    double metal = metallic, rough = roughness;
    if (has_mr) {
      metal = double(metallic) * metallic_roughness.pixels[i * 4 + 2] / 255.0;
      rough = double(roughness) * metallic_roughness.pixels[i * 4 + 1] / 255.0;
    }
    // Metalness up to 0.12 is pure stone, from 0.88 pure original, with a straight ramp between:
    // 0.5 gives 0.38 / 0.76 = 0.5.
    double w = std::clamp((metal - 0.12) / 0.76, 0.0, 1.0);
    uint8_t* b = &out.base.pixels[i * 4];
    // The mix is done in linear light and encoded afterwards; mixing the stored sRGB bytes would
    // shift the brightness of the half-metal edges. Stone enters at 55 percent of its own
    // brightness.
    for (size_t c = 0; c < 3; ++c)
      b[c] = unit_byte(base::linear_to_srgb(std::clamp(w * lin[a[c]] + (1 - w) * 0.55 * lin[st[c]], 0.0, 1.0)));
    b[3] = a[3];
    uint8_t* m = &out.metallic_roughness.pixels[i * 4];
    // With w = 0.5, metal 0.5 and roughness 0.4 the texel is red 0.56 (143), green 0.2 + 0.425 =
    // 0.625 (159) and blue 0.25 (64). Pure stone ends at red 0.12, roughness 0.85 and no metal.
    m[0] = unit_byte(w + (1 - w) * 0.12);
    m[1] = unit_byte(rough * w + (1 - w) * 0.85);
    m[2] = unit_byte(metal * w);
    m[3] = 255;
  }
  return out;
}

// ---- the build ----------------------------------------------------------------------------

namespace {

using Build = Scene3dGpu;

// Uniform values for a surface that has no GLB material behind it. One `uv_scale` serves both
// directions, so textures tile evenly.
Mat plain_mat(Vec4 base, float metallic, float roughness, uint32_t flags, float uv_scale = 1.0f) {
  Mat m;
  m.base_color = base;
  m.emis_metal = {0, 0, 0, metallic};
  m.rough_uv = {roughness, uv_scale, uv_scale, 0};
  // `params` holds integers, so its two 1.0 values are stored as float bit patterns; writing a
  // plain 1 there would read back as almost zero.
  m.params = {flags, f32_bits(1.0f), f32_bits(1.0f), 0};
  return m;
}

std::string gpu_error(std::string_view what, const gpu::Error& e) { return fmt::format("{}: {}", what, e.message); }

bool regular_file(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_regular_file(p, ec);
}

// Shared ownership lets several materials and view lists hold one texture, which is freed with its
// last holder.
TextureRef share(SceneTexture&& t) { return std::make_shared<SceneTexture>(std::move(t)); }

// Fills the fixed GPU objects of the scene. The shadow view, the room picture and their samplers
// must exist before `scene_lighting_group`, which reads them from `b`.
std::expected<void, std::string> make_layouts_and_buffers(Build& b) {
  using gpu::BindingKind, gpu::Stage::Fragment;
  gpu::Device& d = *b.device;
  b.g0 = d.create_bind_group_layout({"scene3d_g0", {{0, BindingKind::UniformBuffer, gpu::Stage::Vertex | Fragment}}});
  b.g1 = d.create_bind_group_layout(scene_draw_item_layout_desc());
  b.g2 = d.create_bind_group_layout(scene_material_layout_desc());
  // These four slots are the ones `scene_lighting_group` fills; a change of binding or kind has to
  // be made in both places.
  b.g3 = d.create_bind_group_layout({"scene3d_g3",
                                     {{0, BindingKind::DepthTexture, Fragment, 1},
                                      {1, BindingKind::ComparisonSampler, Fragment},
                                      {2, BindingKind::Texture, Fragment, 3},
                                      {3, BindingKind::Sampler, Fragment}}});
  b.global = d.create_buffer({"scene3d_global", sizeof(Global), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  using gpu::AddressMode, gpu::FilterMode;
  // Repeat addressing is what lets a uv scale above 1 tile, such as the 5 used for the ground.
  b.sampler = d.create_sampler({"scene3d_samp", AddressMode::Repeat, AddressMode::Repeat, AddressMode::Repeat,
                                FilterMode::Linear, FilterMode::Linear, FilterMode::Linear, 0, 32, 8, std::nullopt});
  b.shadow_map = d.create_texture({"scene3d_shadowmap", kShadowMapSize, kShadowMapSize, 1, 1,
                                   gpu::TextureFormat::Depth32Float,
                                   gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
  b.shadow_view = d.create_view(b.shadow_map, {"scene3d_shadowmap"});
  // The comparison passes where the tested depth is not greater than the stored one, that is,
  // where nothing nearer to the light was recorded.
  b.shadow_cmp = d.create_sampler({"scene3d_shadow_cmp", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                   AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear,
                                   FilterMode::Nearest, 0, 32, 1, gpu::CompareFunction::LessEqual});
  auto bg0 = d.create_bind_group({"scene3d_bg0", &b.g0, {{0, &b.global}}});
  if (!bg0) return std::unexpected(gpu_error("scene3d_bg0", bg0.error()));
  b.bg0 = std::move(*bg0);

  // The upload below describes a picture of fixed size, so a byte count that differs is refused
  // before it can be read out of bounds.
  if (room_environment_bytes().size() != kRoomEnvBytes)
    return std::unexpected(std::string("room environment: not built into this program"));
  b.room_env = d.create_texture({"web_room_pmrem", kRoomEnvWidth, kRoomEnvHeight, 1, 1, gpu::TextureFormat::Rgba16Float,
                                 gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  // A row takes 8 bytes per texel: four channels of 16-bit floats.
  d.write_texture(b.room_env, {0, 0, 0, kRoomEnvWidth, kRoomEnvHeight, kRoomEnvWidth * 8, kRoomEnvHeight},
                  room_environment_bytes());
  b.room_env_view = d.create_view(b.room_env, {"web_room_pmrem"});
  b.room_env_sampler = d.create_sampler({"web_room_pmrem_sampler", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                         AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear,
                                         FilterMode::Nearest, 0, 32, 1, std::nullopt});
  auto bg3 = scene_lighting_group(b, "scene3d_bg_shadow");
  if (!bg3) return std::unexpected(gpu_error("scene3d_bg_shadow", bg3.error()));
  b.bg_shadow = std::move(*bg3);

  // Both targets take the same size and sample count from `b`, and the pipelines made next read
  // that same count.
  b.depth = create_scene_depth_target(d, b.width, b.height, b.sample_count);
  b.coverage = create_scene_coverage_target(d, b.colour_format, b.width, b.height, b.sample_count);
  b.shadow_vp = shadow_view_projection();
  return {};
}

// Needs the layouts and the shader source already in `b`. The first failure returns at once with
// the pipeline's label in the text.
std::expected<void, std::string> make_pipelines(Build& b) {
  gpu::Device& d = *b.device;
  gpu::PipelineDesc bd;
  bd.label = "screen_backdrop";
  bd.vertex_glsl = scene_glsl_stage(b.scene_glsl, "vs_background");
  bd.fragment_glsl = scene_glsl_stage(b.scene_glsl, "fs_background");
  bd.layouts = {&b.g0, &b.g1, &b.g2, &b.g3};
  // The backdrop passes whatever depth is stored and writes none, so geometry drawn after it is
  // not hidden by it.
  bd.depth = gpu::DepthStencilState{gpu::TextureFormat::Depth32Float, false, gpu::CompareFunction::Always};
  bd.targets = {{b.colour_format, std::nullopt, gpu::ColorWrite::All}};
  bd.samples = b.sample_count;
  auto backdrop = d.create_pipeline(bd);
  if (!backdrop) return std::unexpected(gpu_error("screen_backdrop", backdrop.error()));
  b.pipe_backdrop = std::move(*backdrop);

  // One context serves both scene pipelines; they differ in the blend state and in depth writing,
  // nothing else.
  ScenePipelineContext c{&d,
                         b.colour_format,
                         &b.scene_glsl,
                         scene_vertex_layout(),
                         scene_depth_state(),
                         {&b.g0, &b.g1, &b.g2, &b.g3},
                         b.sample_count};
  auto opaque = create_scene_pipeline(c, std::nullopt);
  if (!opaque) return std::unexpected(opaque.error());
  b.pipe_opaque = std::move(*opaque);
  auto blended = create_scene_pipeline(c, gpu::alpha_blend());
  if (!blended) return std::unexpected(blended.error());
  b.pipe_blended = std::move(*blended);

  // Depth is the sole output here, so there is no fragment stage and no colour target.
  gpu::PipelineDesc sd;
  sd.label = "scene3d_pipe";
  sd.vertex_glsl = scene_glsl_stage(b.scene_glsl, "vs_shadow");
  // Group 3 is left out because it binds the shadow map as a texture, and the shadow pass writes
  // that same map.
  sd.layouts = {&b.g0, &b.g1, &b.g2};
  sd.vertex_buffers = {scene_vertex_layout()};
  sd.depth = scene_depth_state();
  // The shadow map has one sample whatever the scene's count is.
  sd.samples = 1;
  auto shadow = d.create_pipeline(sd);
  if (!shadow) return std::unexpected(gpu_error("scene3d_pipe", shadow.error()));
  b.pipe_shadow = std::move(*shadow);
  return {};
}

// The atlases are required: a missing, undecodable or wrongly sized one fails the build. Their
// order in the table follows `kAtlasNames`.
std::expected<void, std::string> load_atlases(Build& b) {
  for (size_t i = 0; i < kAtlasNames.size(); ++i) {
    const auto path = b.assets_dir / fmt::format("zi3z-piece-surface-{}.webp", kAtlasNames[i]);
    auto img = image::load_image_file_rgba8(path.string());
    if (!img) return std::unexpected(fmt::format("piece surface atlas {}: {}", kAtlasNames[i], img.error()));
    if (img->width != kAtlasSize || img->height != kAtlasSize)
      return std::unexpected(std::string("piece surface atlas must be 1024 square"));
    b.tables.atlases[i] = share(upload_scene_texture(*b.device, img->width, img->height, img->pixels, false, false));
  }
  return {};
}

// Records which optional looks can be offered, by file presence alone. Models are looked up in the
// model folder and face pictures in the asset folder itself. Wood needs no face files here because
// `piece_faces` composes its faces, and boxwood has no board model to check.
void probe_sets(Build& b) {
  const auto dir = b.assets_dir / kModelDir;
  auto has = [&](const std::string& f) { return regular_file(dir / f); };
  b.available.wood = has("wood-board-mobile.glb") && has("wood-piece-mobile.glb");
  b.available.classic = has("classic-board-mobile.glb") && has("classic-piece-mobile.glb") &&
                        probe_face_set(b.assets_dir, "classic");
  // Paired by position with `kBoardSetRows`, so the flags must stand in the same order as its
  // rows; a longer table would index past this array.
  std::array<bool*, 3> rows{&b.available.cream, &b.available.moss, &b.available.imperial};
  for (size_t i = 0; i < kBoardSetRows.size(); ++i) {
    const std::string name = kBoardSetRows[i].name;
    *rows[i] = has(name + "-board-mobile.glb") && has(name + "-piece-mobile.glb") && probe_face_set(b.assets_dir, name);
  }
  b.available.boxwood = has("boxwood-piece-mobile.glb") && probe_face_set(b.assets_dir, "boxwood");
}

// The board model's first primitive with the board-surface flag gets a dark stone look;
// returns that primitive's index and the primitive as the dark look sees it (its images
// replaced). The model keeps its own top for the light board.
std::expected<std::optional<std::pair<size_t, GlbPrimitive>>, std::string> dark_stone_top(Build& b,
                                                                                          GlbImageViews& views) {
  auto stone = image::load_image_file_rgba8((b.assets_dir / kDarkStoneTexture).string());
  // The dark look is optional: a stone picture that is missing or does not decode gives an empty
  // result, not an error.
  if (!stone) return std::nullopt;
  for (size_t pi = 0; pi < b.board_model.primitives.size(); ++pi) {
    // A copy, so the new texture indices set below do not reach the board model.
    GlbPrimitive prim = b.board_model.primitives[pi];
    if (!(material_uniform_for(prim).params[0] & FLAG_BOARD_SURFACE)) continue;
    // Without a usable base picture there is nothing to blend. The search ends here and does not
    // try a later flagged primitive.
    if (!prim.base_color_texture || *prim.base_color_texture >= b.board_model.images.size()) return std::nullopt;
    const GlbImage& a = b.board_model.images[*prim.base_color_texture];
    image::RgbaImage albedo{a.width, a.height, a.pixels};
    image::RgbaImage mr;
    // When there is no such texture `mr` stays empty, which the blend reads as "use the factors
    // alone".
    if (prim.metallic_roughness_texture && *prim.metallic_roughness_texture < b.board_model.images.size()) {
      const GlbImage& m = b.board_model.images[*prim.metallic_roughness_texture];
      mr = {m.width, m.height, m.pixels};
    }
    auto top = blend_dark_stone_top(albedo, mr, *stone, prim.metallic_factor, prim.roughness_factor);
    if (!top) return std::unexpected(top.error());
    auto base = share(
        upload_scene_texture(*b.device, top->base.width, top->base.height, top->base.pixels, true, false));
    auto metal = share(upload_scene_texture(*b.device, top->metallic_roughness.width, top->metallic_roughness.height,
                                            top->metallic_roughness.pixels, false, false));
    // New view slots for this primitive alone: other primitives may share the old images.
    const uint32_t bi = uint32_t(views.srgb.size());
    // Each new slot is added to both lists, with the default view in the half that is not used, so
    // one index is valid in either. With four views before, the base gets slot 4 and the metal
    // texture slot 5. The index comes from `srgb`, so the lists must be equally long on entry.
    views.srgb.push_back(base);
    views.linear.push_back(b.tables.default_view);
    const uint32_t mi = uint32_t(views.srgb.size());
    views.srgb.push_back(b.tables.default_view);
    views.linear.push_back(metal);
    prim.base_color_texture = bi;
    prim.metallic_roughness_texture = mi;
    // The normal map keeps its old index, which still names the same view because slots were only
    // appended.
    TextureRef normal = prim.normal_texture && *prim.normal_texture < views.linear.size()
                            ? views.linear[*prim.normal_texture]
                            : b.tables.default_view;
    auto m = material_texture_set(b.tables, MaterialKey::single(kStoneTopKey), base, metal, normal);
    if (!m) return std::unexpected(gpu_error("stone top", m.error()));
    // `draw_items` checks this material before it records the two looks of the top.
    b.materials.stone_top = *m;
    return std::pair{pi, std::move(prim)};
  }
  return std::nullopt;
}

// Uploads a finished picture as the base texture of a material under the given key. The null views
// are for metallic-roughness and normal, which such pictures do not have.
std::expected<uint32_t, std::string> keyed_image_material(Build& b, uint32_t key, const image::RgbaImage& img) {
  auto tex = share(upload_scene_texture(*b.device, img.width, img.height, img.pixels, true, true));
  auto m = material_texture_set(b.tables, MaterialKey::single(key), tex, nullptr, nullptr);
  if (!m) return std::unexpected(gpu_error("material", m.error()));
  return *m;
}

std::expected<uint32_t, std::string> image_material(Build& b, const image::RgbaImage& img) {
  auto m = texture_set_from_image(b.tables, img.width, img.height, img.pixels);
  if (!m) return std::unexpected(gpu_error("material", m.error()));
  return *m;
}

// Makes two materials per side and kind: a wood face from the glyph alone and a face composed over
// the cloth. A glyph that does not load fails the build.
std::expected<void, std::string> piece_faces(Build& b, const image::RgbaImage& cloth) {
  // Each glyph is decoded once for both of its faces.
  std::map<std::pair<char, char>, image::RgbaImage> glyphs;
  for (char side : std::string_view(kFaceSides))
    for (char kind : std::string_view(kFaceKinds)) {
      auto glyph = load_glyph_image(b.assets_dir, side, kind);
      if (!glyph) return std::unexpected(wood_face_error(side, kind, glyph.error()));
      auto m = keyed_image_material(b, wood_face_key(side, kind), compose_wood_face(*glyph));
      if (!m) return std::unexpected(m.error());
      b.materials.wood_faces[{side, kind}] = *m;
      // Moved into the map after the wood face has been composed, since the move takes its pixels.
      glyphs.emplace(std::pair{side, kind}, std::move(*glyph));
    }
  for (char side : std::string_view(kFaceSides))
    for (char kind : std::string_view(kFaceKinds)) {
      // `at` cannot miss: the first pass either stored a glyph for each side and kind or returned.
      auto m = keyed_image_material(b, face_key(side, kind), compose_face(glyphs.at({side, kind}), cloth));
      if (!m) return std::unexpected(m.error());
      b.materials.faces[{side, kind}] = *m;
    }
  return {};
}

// Each picture is opened here, so a build without the approved one fails as it always did and
// a theme picture that does not decode is never offered; the pixels are dropped until drawn.
std::expected<void, std::string> backdrops(Build& b) {
  // Copied by value because the loader lambdas keep it and run after this function has returned.
  const std::filesystem::path assets = b.assets_dir;
  if (auto approved = open_approved_backdrop(assets); !approved) return std::unexpected(approved.error());
  auto m = lazy_backdrop_material(b.tables, b.backdrop_pictures, kApprovedBackdropKey,
                                  [assets] { return open_approved_backdrop(assets); });
  if (!m) return std::unexpected(gpu_error("approved backdrop", m.error()));
  b.materials.backdrop = *m;
  // Three outcomes: an error when the material cannot be made, an empty optional when the picture
  // does not open, else the material index. An absent theme picture therefore does not stop the
  // build.
  auto theme = [&](const char* file, uint32_t key) -> std::expected<std::optional<uint32_t>, std::string> {
    if (!open_backdrop_image(assets / file)) return std::nullopt;
    auto t = lazy_backdrop_material(b.tables, b.backdrop_pictures, key, [path = assets / file] {
      return open_backdrop_image(path);
    });
    if (!t) return std::unexpected(gpu_error("theme backdrop", t.error()));
    return std::optional(*t);
  };
  auto wide = theme(kThemeWideBackdrop, kThemeWideBackdropKey);
  if (!wide) return std::unexpected(wide.error());
  b.materials.theme_wide = *wide;
  b.theme_wide_loaded = wide->has_value();
  auto tall = theme(kThemeTallBackdrop, kThemeTallBackdropKey);
  if (!tall) return std::unexpected(tall.error());
  b.materials.theme_tall = *tall;
  b.theme_tall_loaded = tall->has_value();
  return {};
}

// Builds the meshes in CPU memory and uploads them one by one. `list` is reused and nothing here
// clears it between meshes, so an upload has to leave it empty for the next.
void furniture_meshes(Build& b, std::span<const velqa::world::ShardSpec> specs) {
  gpu::Device& d = *b.device;
  auto& meshes = b.tables.meshes;
  SceneFurnitureMeshes& m = b.meshes;
  SceneVertexList list;
  push_plane(list, kWhite, -0.062f, 200, 200);
  m.ground = upload_build_mesh(d, meshes, list, "ground");
  push_box(list, {0, -0.0005f, 0}, {0.535f, 0.0012f, 0.594f}, kWhite);
  m.slab = upload_build_mesh(d, meshes, list, "slab");
  m.setup_trays = build_setup_trays({kTrayA, kTrayB}, d, meshes);
  build_grid_mesh(list);
  m.grid = upload_build_mesh(d, meshes, list, "grid");
  push_plane(list, kWhite, 0.001f, 0.45f, 0.047f);
  m.river = upload_build_mesh(d, meshes, list, "river");
  // The piece's primitives are merged into one mesh, which is then drawn with a single material.
  // The raise moves positions alone; a shift does not alter normals.
  for (const auto& p : b.piece_model.primitives) expand_primitive_vertices(p, list);
  for (auto& v : list) v.position[1] += kPieceRaise;
  m.template_mesh = upload_build_mesh(d, meshes, list, "template");
  auto jade = build_jade_piece_meshes();
  m.jade_son = upload_build_mesh(d, meshes, jade.body, "jade_son");
  m.jade_rims = upload_build_mesh(d, meshes, jade.rims, "jade_rims");
  build_marker_mesh(list, kWhite);
  m.marker = upload_build_mesh(d, meshes, list, "marker");
  push_disc(list, 24, kWhite, 0.0015f, 0.00768f);
  m.dot = upload_build_mesh(d, meshes, list, "dot");
  // Side and top meshes are pushed in pairs, so index i in both lists belongs to shard spec i. No
  // specs leaves both lists empty.
  for (size_t i = 0; i < specs.size(); ++i) {
    auto lists = build_shard_meshes(specs[i]);
    m.shard_side.push_back(upload_build_mesh(d, meshes, lists.side, fmt::format("shard_side_{}", i)));
    m.shard_top.push_back(upload_build_mesh(d, meshes, lists.top, fmt::format("shard_top_{}", i)));
  }
  push_disc(list, 12, kWhite, 0, 0.001f);
  m.dust = upload_build_mesh(d, meshes, list, "dust");
  // The board keeps one mesh per primitive, in model order, because `draw_items` gives each its
  // own material and finds the mesh by the same index.
  for (size_t i = 0; i < b.board_model.primitives.size(); ++i) {
    expand_primitive_vertices(b.board_model.primitives[i], list);
    for (auto& v : list) v.position[1] += kBoardYOffset;
    m.board.push_back(upload_build_mesh(d, meshes, list, fmt::format("board_{}", i)));
  }
}

// Creates the uniform slots, the board's materials and its draw commands. Slots that repeat per
// instance are laid out as consecutive runs, and `slots` stores where each run begins, so adding
// an item inside a run moves those after it.
std::expected<void, std::string> draw_items(Build& b, const GlbImageViews& board_views,
                                            const GlbImageViews& piece_views,
                                            const std::optional<std::pair<size_t, GlbPrimitive>>& stone_top) {
  gpu::Device& d = *b.device;
  auto& items = b.tables.draw_items;
  std::optional<std::string> failed;
  // Remembers the first failure and returns 0 so the long list of calls below needs no check of
  // its own. The zero is a filler; the test at the end of the function keeps it from being used.
  auto add = [&](const Mat& m, const std::string& label) -> uint32_t {
    auto i = add_build_draw_item(d, b.g1, items, m, label);
    if (!i) {
      if (!failed) failed = gpu_error(label, i.error());
      return 0;
    }
    return *i;
  };
  SceneDrawSlots& s = b.slots;
  s.backdrop = add(plain_mat({1, 1, 1, 1}, 0, 0.5f, FLAG_BASE_TEX | FLAG_UNLIT), "approved-backdrop");
  s.ground = add(plain_mat({0.47932f, 0.467784f, 0.3564f, 1}, 0, 0.92f, FLAG_BASE_TEX | FLAG_RECEIVE, 5.0f),
                 "mt_ground");
  s.slab = add(plain_mat({0.783538f, 0.730461f, 0.584078f, 1}, 0, 0.82f, FLAG_BASE_TEX | FLAG_RECEIVE), "mt_slab");
  s.setup_tray = add(plain_mat({0.62f, 0.42f, 0.26f, 1}, 0, 0.58f, FLAG_BASE_TEX | FLAG_RECEIVE), "setup_tray_wood");
  s.grid = add(plain_mat({1, 1, 1, 1}, 0.72f, 0.45f, FLAG_VCOLOR), "mt_grid");
  s.river = add(plain_mat({1, 1, 1, 1}, 0.3f, 0.8f, FLAG_BASE_TEX), "mt_river");

  for (size_t i = 0; i < b.board_model.primitives.size(); ++i) {
    const GlbPrimitive& p = b.board_model.primitives[i];
    // Shared by the light and dark versions of a primitive, so both receive shadows and both glow
    // when the name starts with `Reference_Gold`.
    auto board_mat = [](const GlbPrimitive& q) {
      Mat m = material_uniform_for(q);
      m.params[0] |= FLAG_RECEIVE;
      if (q.name && q.name->starts_with("Reference_Gold")) m.params[0] |= FLAG_EVENT_GLOW;
      return m;
    };
    const Mat m = board_mat(p);
    s.board.push_back(add(m, fmt::format("mt_board_{}", i)));
    // Falls back to the default view when the index is absent, out of range or names an empty
    // entry.
    auto pick = [](const std::vector<TextureRef>& list, const std::optional<uint32_t>& idx, const TextureRef& dflt) {
      return idx && *idx < list.size() && list[*idx] ? list[*idx] : dflt;
    };
    MaterialKey key{1, {p.base_color_texture, p.metallic_roughness_texture, p.normal_texture}};
    auto mat = material_texture_set(b.tables, key, pick(board_views.srgb, p.base_color_texture, b.tables.default_view),
                                    pick(board_views.linear, p.metallic_roughness_texture, b.tables.default_view),
                                    pick(board_views.linear, p.normal_texture, b.tables.default_view));
    if (!mat) return std::unexpected(gpu_error("board material", mat.error()));
    b.materials.board.push_back(*mat);
    // Keeps the uniform values and material of both looks side by side, so a change of look can
    // swap them without loading anything. This happens for the one primitive that `dark_stone_top`
    // picked.
    if (stone_top && stone_top->first == i && b.materials.stone_top) {
      Mat dark = board_mat(stone_top->second);
      // The rebuilt metallic-roughness texture carries the image-light scale in red.
      dark.params[0] |= FLAG_IBL_MR;
      b.stone_top = StoneTopLooks{i, m, dark, *mat, *b.materials.stone_top};
    }
    b.board_blend.push_back(p.alpha_mode == 2 ? 1 : 0);
    DrawCommand cmd{b.meshes.board[i], s.board.back(), *mat};
    // `board_opaque` receives each primitive in model order, blended ones included; those are
    // listed again in `board_blended`, and `board_blend` tells them apart by index.
    b.board_opaque.push_back(cmd);
    if (p.alpha_mode == 2) b.board_blended.push_back(cmd);
  }

  // `front` is valid because `scene3d_build` has already refused a piece model without primitives.
  // This first primitive's material covers the whole merged piece mesh.
  const GlbPrimitive& first = b.piece_model.primitives.front();
  b.piece_template = material_uniform_for(first);
  b.piece_template.params[0] |= FLAG_RECEIVE;
  auto pm = texture_set_for_glb_material(b.tables, first, piece_views);
  if (!pm) return std::unexpected(gpu_error("piece material", pm.error()));
  b.materials.piece = *pm;

  // The run's start is read before its items are added.
  s.pieces = uint32_t(items.size());
  // Each piece takes three neighbouring items: body, selection and rim. Piece 4 has its body at
  // `pieces` + 12, its selection at + 13 and its rim at + 14.
  for (uint32_t i = 0; i < kPieceSlots; ++i) {
    add(b.piece_template, fmt::format("mt_tpl_{}", i));
    add(plain_mat({0.806952f, 0.603827f, 0.208637f, 0.88f}, 0.6f, 0.35f, 0), fmt::format("mt_sel_{}", i));
    add(plain_mat({0.665387f, 0.450786f, 0.144128f, 1}, 0.72f, 0.3f, FLAG_RECEIVE), fmt::format("mt_rim_{}", i));
  }
  s.dots = uint32_t(items.size());
  for (uint32_t i = 0; i < kDotSlots; ++i)
    add(plain_mat({0.822786f, 0.64448f, 0.291771f, 0.85f}, 0.6f, 0.35f, 0), fmt::format("mt_dot_{}", i));
  // Sides and tops form two separate runs, so shard slot i is at `shard_sides` + i and
  // `shard_tops` + i, unlike the interleaved piece items.
  s.shard_sides = uint32_t(items.size());
  for (uint32_t i = 0; i < kShardSlots; ++i)
    add(plain_mat({0.361307f, 0.450786f, 0.376262f, 1}, 0.01f, 0.68f, FLAG_BASE_TEX | FLAG_RECEIVE),
        fmt::format("mt_shard_side_{}", i));
  s.shard_tops = uint32_t(items.size());
  for (uint32_t i = 0; i < kShardSlots; ++i)
    add(plain_mat({1, 1, 1, 1}, 0.12f, 0.35f, FLAG_BASE_TEX | FLAG_RECEIVE), fmt::format("mt_shard_top_{}", i));
  s.dust = uint32_t(items.size());
  for (uint32_t i = 0; i < kDustSlots; ++i) add(plain_mat({1, 1, 1, 1}, 0, 0.5f, 0), fmt::format("mt_dust_{}", i));
  // Must stay after the last `add`, as this is where a failed item becomes an error.
  if (failed) return std::unexpected(*failed);
  return {};
}

}  // namespace

// Binds whatever shadow view and samplers `g` holds at the time of the call. After the shadow map
// is replaced the group has to be made again, or it would go on naming the old view.
std::expected<gpu::BindGroup, gpu::Error> scene_lighting_group(const Scene3dGpu& g, const std::string& label) {
  return g.device->create_bind_group({label,
                                      &g.g3,
                                      {{0, nullptr, 0, 0, &g.shadow_view},
                                       {1, nullptr, 0, 0, nullptr, &g.shadow_cmp},
                                       {2, nullptr, 0, 0, &g.room_env_view},
                                       {3, nullptr, 0, 0, nullptr, &g.room_env_sampler}}});
}

// Builds the scene or returns an error text. The object stays local until the end, so on failure
// what was made so far is released and the caller does not see a half-filled scene.
std::expected<std::unique_ptr<Scene3dGpu>, std::string> scene3d_build(const Scene3dBuildInput& in) {
  if (!in.device) return std::unexpected(std::string("scene build: no device"));
  auto out = std::make_unique<Scene3dGpu>();
  Build& b = *out;
  b.device = in.device;
  b.colour_format = in.surface_format;
  // A sample count or size of zero is raised to 1 before anything is created from it.
  b.sample_count = std::max(in.samples, 1u);
  b.width = std::max(in.width, 1u);
  b.height = std::max(in.height, 1u);
  b.assets_dir = in.assets_dir;
  gpu::Device& d = *in.device;

  // 1-6: shader, layouts, buffers, samplers, shadow map, environment, targets, pipelines.
  b.scene_glsl = scene_glsl_source(gpu::is_srgb(in.surface_format));
  if (auto r = make_layouts_and_buffers(b); !r) return std::unexpected(r.error());
  if (auto r = make_pipelines(b); !r) return std::unexpected(r.error());

  b.tables.device = &d;
  // The tables keep the addresses of members of `b`. They stay valid because the object lives on
  // the heap and returning the `unique_ptr` does not move it; moving or copying the object itself
  // would leave them pointing at the old one.
  b.tables.g1 = &b.g1;
  b.tables.g2 = &b.g2;
  b.tables.sampler = &b.sampler;

  // 8-9: the atlases come before any material; then the white default and material 0.
  if (auto r = load_atlases(b); !r) return std::unexpected(r.error());
  const uint8_t white[4] = {255, 255, 255, 255};
  // White leaves a factor unchanged when multiplied with it, so it can stand in for a texture that
  // a material does not have.
  b.tables.default_view = share(upload_scene_texture(d, 1, 1, white, true, true));
  auto m0 = create_texture_set(b.tables, nullptr, nullptr, nullptr);
  if (!m0) return std::unexpected(gpu_error("default material", m0.error()));
  b.materials.defaults = *m0;

  // 10-11: built-in models, then which optional sets exist.
  const auto model_dir = b.assets_dir / kModelDir;
  auto board = load_fitted_glb(model_dir, "stone-board-mobile.glb", kBuiltinBoardBox);
  if (!board) return std::unexpected(fmt::format("board GLB: {}", board.error()));
  b.board_model = std::move(*board);
  auto piece = load_fitted_glb(model_dir, "piece-body-mobile.glb", kPieceBox);
  if (!piece) return std::unexpected(fmt::format("jade GLB: {}", piece.error()));
  b.piece_model = std::move(*piece);
  // Checked here because `draw_items` takes the first piece primitive without looking.
  if (b.piece_model.primitives.empty()) return std::unexpected(jade_mesh_error());
  probe_sets(b);

  // 12-13: the models' images, and the dark stone top.
  GlbImageViews board_views = glb_image_views(b.tables, b.board_model);
  GlbImageViews piece_views = glb_image_views(b.tables, b.piece_model);
  // Has to run before `draw_items`: it appends to `board_views` and creates the stone top material
  // that the board loop looks for. An empty result is normal and leaves the board with its light
  // look.
  auto stone_top = dark_stone_top(b, board_views);
  if (!stone_top) return std::unexpected(stone_top.error());

  // 14-19: procedural textures, faces, river inscription, backdrops.
  const image::RgbaImage cloth = procedural_cloth_texture(512, 0);
  auto green = image_material(b, cloth);
  if (!green) return std::unexpected(green.error());
  b.materials.green = *green;
  auto wood = image_material(b, procedural_wood_texture());
  if (!wood) return std::unexpected(wood.error());
  b.materials.wood = *wood;
  if (auto r = piece_faces(b, cloth); !r) return std::unexpected(r.error());
  auto grey = image_material(b, procedural_cloth_texture(1024, 1));
  if (!grey) return std::unexpected(grey.error());
  b.materials.grey = *grey;
  // The inscription is optional. If it cannot be rendered, `materials.river` stays unset and the
  // build goes on, though a failed upload of a rendered one is an error.
  if (auto river = render_river_inscription()) {
    auto m = keyed_image_material(b, kRiverKey, image::RgbaImage{river->width, river->height, std::move(river->pixels)});
    if (!m) return std::unexpected(m.error());
    b.materials.river = *m;
  }
  if (auto r = backdrops(b); !r) return std::unexpected(r.error());

  // 20: meshes and draw items of the furniture and the per-instance slots.
  furniture_meshes(b, in.shard_specs);
  // Runs after `furniture_meshes`, since the board's draw commands copy the mesh entries made
  // there.
  if (auto r = draw_items(b, board_views, piece_views, *stone_top); !r) return std::unexpected(r.error());
  // The materials hold the model textures they bind; the views replaced by the stone top go.

  // 21-22: effect passes and the per-run seed.
  b.vfx = create_board_vfx(d, b.colour_format, b.g0, b.sample_count);
  b.glow = create_energy_glow(d, b.colour_format);
  // Mixing in the process id gives different processes different seeds, while scenes built within
  // one process share theirs.
  b.effects_seed = uint64_t(::getpid()) ^ 0x9E3779B97F8A83FBull;
  return out;
}

}  // namespace velqa::scene
