/*
 * Paints two pictures on the CPU, uploads each as an sRGB texture and builds the one pipeline that
 * draws either of them. Both bind groups refer to the same uniform buffer, which holds the
 * picture's rectangle and brightness. The build only creates that buffer, so a placement for the
 * chosen style has to be written to it before drawing, and again when the style changes, because
 * the two windows differ. The window table ties painting and placement together: a changed window
 * moves in both.
 */
#include "velqa-scene/scenic_backdrop.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velqa-scene/shaders/colour_glsl.hpp"
#include "velqa-scene/shaders/scenic_backdrop_fs_glsl.hpp"
#include "velqa-scene/shaders/scenic_backdrop_vs_glsl.hpp"

namespace velqa::scene {

// Scales the whole picture by viewport size over window size, then shifts it left and up by the
// scaled window offset, so the window's corner meets the viewport's. For style 0 and an 809 x 440
// viewport at (100, 400) the scale is 1 and the frame is (78, 45, 853, 1845): 78 + 22 = 100 and 45
// + 355 = 400. Without a viewport the window covers the unit square.
ScenicFrameUniform scenic_frame_placement(uint8_t style, const std::optional<BoardViewport>& viewport,
                                          float brightness) {
  // Masking with 1 keeps the index inside the two-entry table for whatever style arrives: even
  // values take window 0, odd ones window 1.
  const auto& win = kScenicWindows[style & 1];
  const float vx = viewport ? viewport->x : 0, vy = viewport ? viewport->y : 0;
  const float vw = viewport ? viewport->width : 1, vh = viewport ? viewport->height : 1;
  const float sx = vw * kScenicRefWidth / win[2], sy = vh * kScenicRefHeight / win[3];
  ScenicFrameUniform u;
  u.frame = {vx + win[0] * sx / -kScenicRefWidth, vy + win[1] * sy / -kScenicRefHeight, sx, sy};
  u.brightness = {brightness, 0, 0, 0};
  return u;
}

namespace {

// Clamping comes before the cast, because a value outside 0 to 255 would wrap around in a uint8_t;
// halves round up, so 25.5 gives 26.
uint8_t to_byte(double v) { return uint8_t(std::lround(std::clamp(v, 0.0, 255.0))); }

}  // namespace

// Works out each pixel from its centre, in layers where a later assignment replaces or darkens an
// earlier one: sky, hills, lake, wooden frame, window. The order of the tests is therefore the
// stacking order, and moving one changes what covers what.
image::RgbaImage scenic_picture(uint8_t style) {
  image::RgbaImage img{kScenicWidth, kScenicHeight, std::vector<uint8_t>(size_t(kScenicWidth) * kScenicHeight * 4)};
  const auto& win = kScenicWindows[style & 1];
  const double wx0 = win[0], wy0 = win[1], wx1 = win[0] + win[2], wy1 = win[1] + win[3];
  for (uint32_t y = 0; y < kScenicHeight; ++y) {
    for (uint32_t x = 0; x < kScenicWidth; ++x) {
      const double fx = x + 0.5, fy = y + 0.5;
      double r, g, b;
      // A night ink landscape in the dark theme's stone greens (only that theme draws the
      // frame): sky, a ridge of hills and a lake, all as dark as the border colour around.
      const double sky = fy / kScenicHeight;
      r = 12 + 14 * sky, g = 22 + 20 * sky, b = 19 + 17 * sky;
      // The ridge line lies around row 295 and sways by at most 58 rows; the style shifts the
      // phase of the slower wave, which gives the two pictures different hills.
      const double ridge = 0.16 * kScenicHeight + 40 * std::sin(fx * 0.011 + style) + 18 * std::sin(fx * 0.037);
      if (fy > ridge) r *= 0.8, g *= 0.85, b *= 0.82;
      const double lake = 0.78 * kScenicHeight + 12 * std::sin(fx * 0.02);
      if (fy > lake) r = 12 + 3 * std::sin(fy * 0.3), g = 26, b = 24;
      // Dark wooden frame around the window.
      const double d = std::min({fx - wx0, wx1 - fx, fy - wy0, wy1 - fy});
      if (d > -18 && d < 0) r = 70, g = 42, b = 26;
      if (d >= 0) r = 18, g = 30, b = 26;  // the board is drawn here
      uint8_t* p = &img.pixels[(size_t(y) * kScenicWidth + x) * 4];
      p[0] = to_byte(r), p[1] = to_byte(g), p[2] = to_byte(b), p[3] = 255;
    }
  }
  return img;
}

// The version line must stay first, as GLSL allows only comments and white space before it. The
// encode flag matters for the fragment stage alone.
std::string scenic_backdrop_glsl(bool fragment, bool encode) {
  std::string s = "#version 450 core\n";
  if (!fragment) return s + std::string(shaders::scenic_backdrop_vs);
  s += shaders::colour;
  std::string body(shaders::scenic_backdrop_fs);
  // The placeholder must be present in the shader text: if find returned npos, replace would throw
  // std::out_of_range. The 7 is the length of "$ENCODE".
  body.replace(body.find("$ENCODE"), 7, encode ? "  c = srgb_encode(clamp(c, 0.0, 1.0));" : "");
  return s + body;
}

std::expected<BackdropGroup, std::string> create_backdrop_bind_group(gpu::Device& device,
                                                                     const gpu::BindGroupLayout& layout,
                                                                     const gpu::Sampler& sampler,
                                                                     const gpu::Buffer& uniform,
                                                                     const image::RgbaImage& image) {
  BackdropGroup out;
  out.texture = device.create_texture({"mobile-backdrop", image.width, image.height, 1, 1,
                                       gpu::TextureFormat::Rgba8UnormSrgb,
                                       gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding});
  // Rows are tightly packed, four bytes per pixel with no padding, so image.pixels must hold width
  // * height * 4 bytes.
  gpu::TextureWrite w;
  w.width = image.width, w.height = image.height, w.bytes_per_row = 4 * image.width, w.rows_per_image = image.height;
  device.write_texture(out.texture, w, image.pixels);
  out.view = device.create_view(out.texture);
  auto group = device.create_bind_group(
      {"mobile-backdrop",
       &layout,
       {{0, nullptr, 0, 0, &out.view}, {1, nullptr, 0, 0, nullptr, &sampler}, {2, &uniform}}});
  if (!group) return std::unexpected(group.error().message);
  out.group = std::move(*group);
  return out;
}

std::expected<BackdropGroup, std::string> create_backdrop_bind_group(gpu::Device& device,
                                                                     const gpu::BindGroupLayout& layout,
                                                                     const gpu::Sampler& sampler,
                                                                     const gpu::Buffer& uniform,
                                                                     std::span<const uint8_t> encoded) {
  // The codec is recognised from the bytes themselves, and whatever it decodes to is brought to
  // RGBA8, the layout the upload in the other overload expects. Each step returns its own error
  // text.
  auto codec = image::sniff_codec(encoded);
  if (!codec) return std::unexpected(std::string("unknown image format"));
  auto decoded = image::decode_image(*codec, encoded);
  if (!decoded) return std::unexpected(decoded.error());
  auto rgba = image::to_rgba8(*decoded);
  if (!rgba) return std::unexpected(rgba.error());
  return create_backdrop_bind_group(device, layout, sampler, uniform, *rgba);
}

ScenicBackdrop build_scenic_backdrop(gpu::Device& device, gpu::TextureFormat format, uint32_t samples) {
  // A failed bind group ends the program with the same message as a failed pipeline, so callers
  // get a complete backdrop or none.
  auto fatal = [] {
    std::fprintf(stderr, "compiled scenic backdrop\n");
    std::abort();
  };
  using gpu::BindingKind;
  ScenicBackdrop s;
  s.format = format, s.samples = samples;
  // The binding numbers must match the entries in create_backdrop_bind_group, which builds its
  // groups against this layout.
  s.layout = device.create_bind_group_layout({"mobile-scenic-background",
                                              {{0, BindingKind::Texture, gpu::Stage::Fragment, 1},
                                               {1, BindingKind::Sampler, gpu::Stage::Fragment},
                                               {2, BindingKind::UniformBuffer, gpu::Stage::Fragment}}});
  s.uniform = device.create_buffer(
      {"mobile-scenic-frame", sizeof(ScenicFrameUniform), gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
  s.sampler = device.create_sampler(gpu::SamplerDesc{"mobile-scenic-background"});
  for (uint8_t i = 0; i < 2; ++i) {
    auto g = create_backdrop_bind_group(device, s.layout, s.sampler, s.uniform, scenic_picture(i));
    if (!g) fatal();
    s.textures[i] = std::move(g->texture), s.views[i] = std::move(g->view), s.groups[i] = std::move(g->group);
  }
  gpu::PipelineDesc d;
  d.label = "mobile-scenic-background";
  d.vertex_glsl = scenic_backdrop_glsl(false, false);
  // An sRGB target encodes on store, so the shader encodes only for other formats; doing both
  // would apply the curve twice and wash the picture out.
  d.fragment_glsl = scenic_backdrop_glsl(true, !gpu::is_srgb(format));
  d.layouts = {&s.layout};
  d.targets = {{format, std::nullopt, gpu::ColorWrite::All}};
  d.samples = samples;
  auto p = device.create_pipeline(d);
  if (!p) fatal();
  s.pipeline = std::move(*p);
  return s;
}

}  // namespace velqa::scene
