/*
 * Composes the face images of the pieces by laying a glyph, loaded from a WebP file, over a
 * background. Wood faces use a generated 256 x 256 grain and take only the glyph's alpha; the
 * others use a 512 x 512 cloth image from the caller, with two gold rings, and keep the glyph's
 * own colours. The grain and the list of ring pixels are computed on first use and kept for later
 * faces. Load failures come back as a GlbError, which two helpers prefix with the face's side and
 * kind.
 */
#include "velqa-scene/face_textures.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace velqa::scene {

// The decoders' names, kept short in the compositing below.
using image::ImageCodec;
using image::RgbaImage;

namespace {

// Clamping has to come before the cast, since converting an out-of-range floating value to uint8_t
// is undefined. -3 becomes 0 and 300 becomes 255.
uint8_t nearest_clamped(double v) { return uint8_t(std::clamp(std::round(v), 0.0, 255.0)); }
uint8_t nearest_clamped(float v) { return uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

// The pixels of the two gold rings of a 512 x 512 face, the same on every face.
const std::vector<uint32_t>& ring_pixels() {
  static const std::vector<uint32_t> pixels = [] {
    std::vector<uint32_t> out;
    for (float ring : {231.0f, 242.0f})
      for (uint32_t l = 0; l < 512; ++l)
        for (uint32_t m = 0; m < 512; ++m) {
          // Distances run from pixel centres to the image centre at 256. The bands cover radii 229
          // to 233 and 240 to 244, so they never overlap and no pixel is listed twice.
          float dx = float(m) + 0.5f - 256.0f, dy = float(l) + 0.5f - 256.0f;
          if (std::fabs(std::sqrt(dx * dx + dy * dy) - ring) <= 2.0f) out.push_back(l * 512 + m);
        }
    return out;
  }();
  return pixels;
}

RgbaImage make_wood_texture() {
  constexpr uint32_t N = 256;
  RgbaImage img{N, N, std::vector<uint8_t>(size_t(N) * N * 4)};
  uint32_t c = 23819;
  for (uint32_t i = 0; i < N; ++i) {
    for (uint32_t j = 0; j < N; ++j) {
      // A linear congruential generator that relies on unsigned wrap-around; its fixed seed makes
      // the noise repeatable. The next line maps it to -3.5..3.5.
      c = c * 1664525u + 1013904223u;
      double n = (double(c) / 4294967296.0 - 0.5) * 7.0;
      double x = 512.0 * i / 256.0, y = 512.0 * j / 256.0;
      double angle = 2.2 * std::sin(0.018 * x) + 0.095 * y + 1.3 * std::sin(0.009 * x + 0.011 * y);
      double s = std::sin(angle / 2);
      // The even 18th power is near zero except where s approaches 1 or -1, which draws thin dark
      // lines. At angle pi with no noise g is -24, giving the pixel (114, 68, 33).
      double g = n + 12.0 * std::sin(angle) - 24.0 * std::pow(s, 18);
      uint8_t* p = &img.pixels[(size_t(i) * N + j) * 4];
      p[0] = nearest_clamped(g + 138);
      p[1] = nearest_clamped(0.72 * g + 85);
      p[2] = nearest_clamped(0.45 * g + 44);
      p[3] = 255;
    }
  }
  return img;
}

}  // namespace

// The same noise every time, and made for each of the fourteen wood faces: made once.
RgbaImage procedural_wood_texture() {
  static const RgbaImage wood = make_wood_texture();
  // Returns a copy, so callers can paint on it without touching the cached image.
  return wood;
}

std::expected<RgbaImage, GlbError> load_glyph_image(const std::filesystem::path& assets, char side, char kind) {
  const auto path = assets / fmt::format("zi3z-glyph-{}{}.webp", side, kind);
  auto fail = [&](const std::string& why) {
    return std::unexpected(GlbError{GlbError::Kind::FileRead, path.string() + ": " + why});
  };
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return fail("không mở được tệp");
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
  // fread returns 0 both at the end and on an error, so the two are told apart here, before fclose
  // makes the stream unusable.
  const bool bad = std::ferror(f) != 0;
  std::fclose(f);
  if (bad) return fail("lỗi đọc tệp");
  // The format follows the extension.
  auto decoded = image::decode_image(ImageCodec::Webp, bytes);
  if (!decoded) return fail(decoded.error());
  auto rgba = image::to_rgba8(*decoded);
  if (!rgba) return fail(rgba.error());
  return std::move(*rgba);
}

std::string face_error(char side, char kind, const GlbError& error) {
  return fmt::format("face {}{}: {}", side, kind, error.display());
}

std::string wood_face_error(char side, char kind, const GlbError& error) {
  return fmt::format("wood face {}{}: {}", side, kind, error.display());
}

// The glyph serves as a stencil: its alpha blends ivory over the grain and its colours are
// ignored. At 211 pixels and offset 22 it ends at 233, inside the 256. Alpha 128 over red 138
// gives 191 after truncation. The grain's own alpha of 255 is kept.
RgbaImage compose_wood_face(const RgbaImage& glyph) {
  RgbaImage base = procedural_wood_texture();
  const RgbaImage small = resize_rgba(glyph, 211, 211);
  constexpr float kIvory[3] = {245, 218, 160};
  for (uint32_t y = 0; y < 211; ++y)
    for (uint32_t x = 0; x < 211; ++x) {
      float a = float(small.pixels[(size_t(y) * 211 + x) * 4 + 3]) / 255.0f;
      uint8_t* p = &base.pixels[(size_t(22 + y) * 256 + 22 + x) * 4];
      for (int ch = 0; ch < 3; ++ch)
        p[ch] = uint8_t(std::min(255.0f, std::trunc(kIvory[ch] * a + (1 - a) * float(p[ch]))));
    }
  return base;
}

RgbaImage compose_face(const RgbaImage& glyph, const RgbaImage& cloth) {
  // The ring indices below assume this size and are not checked again. Only the byte count is
  // compared, not width and height.
  if (cloth.pixels.size() != size_t(512) * 512 * 4) {
    std::fprintf(stderr, "[scene] face base is not 512 x 512 RGBA8\n");
    std::abort();
  }
  RgbaImage base = cloth;
  // Rings go on before the glyph, so the glyph covers them where they meet.
  for (const uint32_t i : ring_pixels()) {
    uint8_t* p = &base.pixels[size_t(i) * 4];
    p[0] = 186, p[1] = 164, p[2] = 107, p[3] = 255;
  }
  const RgbaImage big = resize_rgba(glyph, 512, 512);
  for (size_t i = 0; i < base.pixels.size(); i += 4) {
    const uint8_t* g = &big.pixels[i];
    // Besides saving work, this avoids dividing by zero below when the cloth is fully transparent
    // too.
    if (g[3] == 0) continue;
    uint8_t* p = &base.pixels[i];
    float as = float(g[3]) / 255.0f, ad = float(p[3]) / 255.0f;
    float ao = as + (1 - as) * ad;
    // Source-over with straight alpha: the weighted sum is divided by the resulting alpha. A glyph
    // value of 200 at alpha 128 over opaque 100 gives 150. The old alpha was read into ad
    // beforehand, as the next line overwrites it.
    for (int ch = 0; ch < 3; ++ch) p[ch] = nearest_clamped((as * float(g[ch]) + (1 - as) * ad * float(p[ch])) / ao);
    p[3] = uint8_t(std::min(255.0f, std::round(255.0f * ao)));
  }
  return base;
}

}  // namespace velqa::scene
