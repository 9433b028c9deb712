/*
 * Halves RGBA8 images into mip levels and uploads the chain, decodes baked PNG images, loads a
 * debris image set from disk and splits quads into triangles. The upload creates the texture with
 * the level count from mip_level_count, then alternates between writing a level and halving it
 * with next_mip_level, so both must round down and stop at 1 in the same way. The image loaders
 * return the first failure as text, whereas the upload reports short input to the device and
 * continues.
 */
#include "velqa-scene/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

#include "velqa-scene/baked_images.hpp"

namespace velqa::scene {

// Only the longer side counts, since the shorter one stays at 1 once it gets there: 1024 x 576
// gives 11 levels. A size of zero gives one level.
uint32_t mip_level_count(uint32_t width, uint32_t height) {
  uint32_t m = std::max(width, height);
  uint32_t levels = 1;
  while (m > 1) m >>= 1, ++levels;
  return levels;
}

uint32_t upload_row_pitch(uint32_t width) { return (width * 4 + 255) / 256 * 256; }

// Averages the stored bytes of each 2 x 2 block per channel, truncating. The input must hold width
// * height * 4 bytes; this is not checked. An odd last column or row is dropped when that side is
// longer than 1: width 7 gives 3 texels, read from columns 0 to 5.
image::RgbaImage next_mip_level(const image::RgbaImage& in) {
  image::RgbaImage out;
  out.width = std::max(in.width / 2, 1u);
  out.height = std::max(in.height / 2, 1u);
  out.pixels.resize(size_t(out.width) * out.height * 4);
  // Every window builds its scene's mip chains at start-up: the texels with all four
  // sources in the image skip the per-sample edge checks.
  const uint32_t full_w = in.width / 2, full_h = in.height / 2;
  for (uint32_t y = 0; y < full_h; ++y) {
    const uint8_t* r0 = &in.pixels[size_t(2 * y) * in.width * 4];
    const uint8_t* r1 = r0 + size_t(in.width) * 4;
    uint8_t* o = &out.pixels[size_t(y) * out.width * 4];
    for (uint32_t x = 0; x < full_w; ++x, r0 += 8, r1 += 8, o += 4)
      for (int c = 0; c < 4; ++c) o[c] = uint8_t((uint32_t(r0[c]) + r0[c + 4] + r1[c] + r1[c + 4]) / 4);
  }
  // Picks up the texels the fast loop left out. With both sides at least 2 there are none, because
  // full_w and full_h then equal the output size. For 5 x 1, full_h is 0, so both output texels
  // are made here from two sources each.
  for (uint32_t y = 0; y < out.height; ++y)
    for (uint32_t x = y < full_h ? full_w : 0; x < out.width; ++x) {
      uint32_t sum[4] = {0, 0, 0, 0};
      uint32_t n = 0;
      for (uint32_t dy = 0; dy < 2; ++dy)
        for (uint32_t dx = 0; dx < 2; ++dx) {
          uint32_t sx = 2 * x + dx, sy = 2 * y + dy;
          if (sx >= in.width || sy >= in.height) continue;
          const uint8_t* p = &in.pixels[(size_t(sy) * in.width + sx) * 4];
          for (int c = 0; c < 4; ++c) sum[c] += p[c];
          ++n;
        }
      uint8_t* o = &out.pixels[(size_t(y) * out.width + x) * 4];
      // n is 0 only when the input has no texels; the test then writes 0 instead of dividing by
      // zero.
      for (int c = 0; c < 4; ++c) o[c] = uint8_t(n ? sum[c] / n : 0);
    }
  return out;
}

SceneTexture upload_scene_texture(gpu::Device& device, uint32_t width, uint32_t height, std::span<const uint8_t> pixels,
                                  bool srgb, bool flip) {
  width = std::max(width, 1u);
  height = std::max(height, 1u);
  const size_t row = size_t(width) * 4;
  // Starts zeroed, so whatever the caller's pixels do not cover stays transparent black.
  image::RgbaImage level{width, height, std::vector<uint8_t>(row * height, 0)};
  if (pixels.size() < level.pixels.size())
    device.report_error(fmt::format("scene3d_tex {}x{}: {} bytes of pixels, {} expected; padded", width, height,
                                    pixels.size(), level.pixels.size()));
  for (uint32_t y = 0; y < height; ++y) {
    // Flipping changes only which source row is read, so with short input the missing rows end up
    // at the top. In a 2 x 2 image given 12 bytes unflipped, row 1 starts at 8 and copies the 4
    // bytes that remain.
    size_t src = size_t(flip ? height - 1 - y : y) * row;
    if (src >= pixels.size()) continue;
    std::memcpy(&level.pixels[size_t(y) * row], pixels.data() + src, std::min(row, pixels.size() - src));
  }
  const uint32_t levels = mip_level_count(width, height);
  gpu::TextureDesc d;
  d.label = "scene3d_tex";
  d.width = width;
  d.height = height;
  d.mip_levels = levels;
  d.format = srgb ? gpu::TextureFormat::Rgba8UnormSrgb : gpu::TextureFormat::Rgba8Unorm;
  d.usage = gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst;
  SceneTexture out;
  out.texture = device.create_texture(d);
  std::vector<uint8_t> padded;
  for (uint32_t mip = 0; mip < levels; ++mip) {
    const uint32_t pitch = upload_row_pitch(level.width);
    const size_t lrow = size_t(level.width) * 4;
    for (uint32_t first = 0; first < level.height; first += kUploadChunkRows) {
      uint32_t rows = std::min(kUploadChunkRows, level.height - first);
      std::span<const uint8_t> chunk;
      // Holds when the level's width is a multiple of 64.
      if (pitch == lrow) {  // rows already on the pitch: no copy
        chunk = std::span<const uint8_t>(level.pixels).subspan(size_t(first) * lrow, size_t(rows) * lrow);
      } else {
        padded.resize(size_t(pitch) * rows);
        for (uint32_t r = 0; r < rows; ++r) {
          std::memcpy(&padded[size_t(r) * pitch], &level.pixels[size_t(first + r) * lrow], lrow);
          // padded is reused between chunks and levels, and resize keeps old contents, so without
          // this the row tails could carry bytes of an earlier chunk.
          std::memset(&padded[size_t(r) * pitch + lrow], 0, pitch - lrow);
        }
        chunk = std::span<const uint8_t>(padded.data(), size_t(pitch) * rows);
      }
      // chunk points into level.pixels or padded, and later passes of these loops overwrite both.
      device.write_texture(out.texture, {mip, 0, first, level.width, rows, pitch, rows}, chunk);
    }
    // Halving must wait until all chunks of this level are written. The last level has no
    // successor, so it is not halved.
    if (mip + 1 < levels) level = next_mip_level(level);
  }
  out.view = device.create_view(out.texture);
  return out;
}

std::expected<image::RgbaImage, std::string> baked_texture(std::string_view name) {
  auto bytes = baked_image_bytes(name);
  if (!bytes) return std::unexpected(fmt::format("baked texture {} missing", name));
  auto decoded = image::decode_image(image::ImageCodec::Png, *bytes);
  if (!decoded) return std::unexpected(fmt::format("{}: {}", name, decoded.error()));
  auto rgba = image::to_rgba8(*decoded);
  if (!rgba) return std::unexpected(fmt::format("{}: {}", name, rgba.error()));
  return rgba;
}

// Reads the interior and then 2 x 7 faces, and gives up at the first file that fails, so a
// returned set is always complete. A face's index is its place in kaehrcp, plus 7 for side r.
std::expected<DebrisImages, std::string> load_debris_images(const std::string& assets_dir, std::string_view set) {
  DebrisImages out;
  auto interior = image::load_image_file_rgba8(fmt::format("{}/zi3z-{}-interior.webp", assets_dir, set));
  if (!interior) return std::unexpected(interior.error());
  out.interior = std::move(*interior);
  for (char side : {'b', 'r'})
    for (char kind : std::string_view("kaehrcp")) {
      auto face = image::load_image_file_rgba8(fmt::format("{}/zi3z-{}-face-{}{}.webp", assets_dir, set, side, kind));
      if (!face) return std::unexpected(face.error());
      out.faces.push_back({side, kind, std::move(*face)});
    }
  return out;
}

void push_textured_quad(std::vector<CineVertex>& out, const std::array<std::array<double, 3>, 4>& c,
                        const std::array<std::array<float, 2>, 4>& t, const std::array<float, 4>& color) {
  auto v = [&](int i) {
    const auto& p = c[size_t(i)];
    return CineVertex{{float(p[0]), float(p[1]), float(p[2])}, t[size_t(i)], color};
  };
  // The triangles share the edge from c1 to c2 and wind the same way, provided c3 lies opposite
  // c0. Corners given in order around the outline would not form a quad.
  for (int i : {0, 2, 1, 2, 3, 1}) out.push_back(v(i));
}

}  // namespace velqa::scene
