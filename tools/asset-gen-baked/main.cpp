// Writes the result cinematic's built-in images (RGBA PNG, 8 bits, not interlaced) into the
// given directory: soft.png, cloud.png, crack.png, shadow.png, the seven result cards (each
// with its banner text) and the launch logo, logo.png.
// Deterministic. The cards carry their title, rendered with FreeType from a Debian font.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "asset-kit/noise.hpp"
#include "asset-kit/png.hpp"
#include "asset-kit/random.hpp"

namespace fs = std::filesystem;
namespace assetkit = velqa::assetkit;
using assetkit::fbm;
using assetkit::Rng;

namespace {

struct Image {
  int w, h;
  std::vector<float> px;  // straight RGBA in 0..1
  Image(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0.0f) {}
  // Pixels are stored row by row from the top, so at(3, 2) in a 64-wide image starts at float (2 *
  // 64 + 3) * 4 = 524. There is no bounds check; callers clip first.
  float* at(int x, int y) { return &px[(size_t(y) * w + size_t(x)) * 4]; }
};

// The image is encoded in memory, written beside the target and then renamed over it, so the final
// name never holds a half-written image. An empty encoding, a failed write or a failed rename
// gives false.
bool write_png(const Image& im, const fs::path& path) {
  std::vector<uint8_t> bytes(im.px.size());
  // Clamping comes before the cast because a value outside 0..255 would not fit the byte. 0.5
  // becomes 127.5 and rounds to 128.
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(std::lround(std::clamp(im.px[i], 0.0f, 1.0f) * 255.0f));
  const std::vector<uint8_t> png = assetkit::encode_png(bytes, im.w, im.h, 4);
  if (png.empty()) return false;
  fs::path tmp = path;
  tmp += ".tmp";
  {
    // The inner scope closes the stream before the rename below.
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(png.data()), std::streamsize(png.size()));
    // Flushing here brings out errors such as a full disk while they can still be returned; the
    // destructor could not report them.
    if (!out.flush()) return false;
  }
  std::error_code ec;
  fs::rename(tmp, path, ec);
  return !ec;
}

Image soft_spot() {
  Image im(64, 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Sampling at pixel centres keeps the spot symmetric: x = 0 maps to -0.984 and x = 63 to
      // +0.984.
      double r = std::hypot((x + 0.5) / 32.0 - 1, (y + 0.5) / 32.0 - 1);
      // In the corners r reaches about 1.39. Without the max, squaring the negative 1 - r would
      // make them partly opaque again.
      double a = std::pow(std::max(0.0, 1 - r), 2.0);
      float* p = im.at(x, y);
      p[0] = p[1] = p[2] = 1, p[3] = float(a);
    }
  return im;
}

Image cloud() {
  Image im(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      double r = std::hypot((x + 0.5) / 64.0 - 1, (y + 0.5) / 64.0 - 1);
      double n = fbm(x / 24.0, y / 24.0, 11);
      // Noise up to 0.25 leaves holes, and from about 0.81 it counts in full. The second factor
      // fades the puff to nothing at r = 1; its max also keeps pow from taking a fractional power
      // of a negative number, which is NaN.
      double a = std::clamp((n - 0.25) * 1.8, 0.0, 1.0) * std::pow(std::max(0.0, 1 - r), 1.5);
      float* p = im.at(x, y);
      p[0] = p[1] = p[2] = float(0.85 + 0.15 * n), p[3] = float(a);
    }
  return im;
}

// Draws a white disc with an edge one pixel soft. For radius 1.6 the coverage is full up to
// distance 1.1, half at 1.6 and zero from 2.1.
void stamp(Image& im, double cx, double cy, double radius, float alpha) {
  int r = int(std::ceil(radius)) + 1;
  for (int y = int(cy) - r; y <= int(cy) + r; ++y)
    for (int x = int(cx) - r; x <= int(cx) + r; ++x) {
      if (x < 0 || y < 0 || x >= im.w || y >= im.h) continue;
      double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double a = std::clamp(radius + 0.5 - d, 0.0, 1.0) * alpha;
      float* p = im.at(x, y);
      p[0] = p[1] = p[2] = 1;
      // Taking the larger alpha rather than adding keeps overlapping stamps from building up dark
      // or bright joints along a line.
      p[3] = std::max(p[3], float(a));
    }
}

// Grows random walks from the centre, with a stack of branches still to be drawn. The picture
// depends on the exact sequence of rng draws, so adding, removing or reordering a draw changes
// everything after it.
Image crack() {
  Image im(512, 512);
  Rng rng{0xC4AC4ull};
  struct Branch {
    double x, y, angle, width;
    int steps;
  };
  std::vector<Branch> todo;
  // Before the jitter the seven directions lie 2 * pi / 7 = 0.898 rad apart.
  for (int i = 0; i < 7; ++i) todo.push_back({256, 256, i * 2 * 3.14159265 / 7 + rng.unit() * 0.5, 3.2, 90});
  while (!todo.empty()) {
    // The branch is copied out because push_back below may move or reuse the vector's storage.
    Branch b = todo.back();
    todo.pop_back();
    for (int s = 0; s < b.steps; ++s) {
      b.angle += (rng.unit() - 0.5) * 0.5;
      b.x += std::cos(b.angle) * 3;
      b.y += std::sin(b.angle) * 3;
      // A main branch thins from 3.2 to about 0.82 over its 90 steps, so the 0.6 floor matters
      // mainly for side branches, which start at 0.6 of their parent's current width.
      b.width = std::max(0.6, b.width * 0.985);
      stamp(im, b.x, b.y, b.width * 0.5, 1.0f);
      // The draw stands before the size test so that it happens on each step, whatever the stack
      // holds. A side branch gets half the steps (90, 45, 22, 11, 5, 2, 1, 0), which is what ends
      // the growth.
      if (rng.unit() < 0.025 && todo.size() < 64)
        todo.push_back({b.x, b.y, b.angle + (rng.unit() < 0.5 ? -0.7 : 0.7), b.width * 0.6, b.steps / 2});
    }
  }
  return im;
}

Image shadow() {
  Image im(128, 128);
  for (int y = 0; y < 128; ++y)
    for (int x = 0; x < 128; ++x) {
      double r = std::hypot((x + 0.5) / 64.0 - 1, (y + 0.5) / 64.0 - 1);
      float* p = im.at(x, y);
      // Alpha is 0.8 in the centre and 0.8 * exp(-4.5) = 0.009 at r = 1, about 2 of 255, so the
      // square border does not show.
      p[0] = p[1] = p[2] = 0, p[3] = float(0.8 * std::exp(-r * r * 4.5));
    }
  return im;
}

// Turns UTF-8 into the code points FT_Load_Char takes. The lead byte alone gives the length,
// nothing is validated, and a sequence cut off by the end of the string is not read past it.
std::vector<char32_t> utf32(const std::string& s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. For Đ, bytes C4 90: 0xC4 & 0x1F = 4, then
    // (4 << 6) | 0x10 = 0x110.
    char32_t v = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
      v = (v << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(v);
    i += size_t(n);
  }
  return out;
}

// Text centred across the image at a baseline, sizes as fractions of the image height;
// false when no font could be used.
bool draw_title(Image& im, FT_Face face, const std::string& text, std::array<float, 3> color, double size_frac = 0.26,
                double baseline_frac = 0.59, double max_width_frac = 0.72) {
  auto cps = utf32(text);
  // Besides adding up the advances, this sets the pixel size on the face, and the drawing loop
  // below relies on it. The last call must therefore be the one with the final size. It returns -1
  // when a character cannot be loaded.
  auto measure = [&](FT_UInt size) -> long {
    FT_Set_Pixel_Sizes(face, 0, size);
    long pen = 0;
    for (char32_t c : cps) {
      if (FT_Load_Char(face, c, FT_LOAD_DEFAULT)) return -1;
      // FreeType gives advances in 1/64 pixel, so the shift leaves whole pixels.
      pen += face->glyph->advance.x >> 6;
    }
    return pen;
  };
  FT_UInt size = FT_UInt(im.h * size_frac);
  long pen = measure(size);
  if (pen < 0) return false;
  if (pen > long(im.w * max_width_frac)) {  // keep the title inside the panel
    // On a 1024-wide card the limit is 737 pixels: a title measuring 1000 at size 149 drops to
    // size 109. The width is then measured again, because the centring below needs the new one.
    size = FT_UInt(double(size) * im.w * max_width_frac / double(pen));
    pen = measure(size);
  }
  long x = (im.w - pen) / 2;
  long baseline = long(im.h * baseline_frac);
  for (char32_t c : cps) {
    if (FT_Load_Char(face, c, FT_LOAD_RENDER)) return false;
    // The bitmap belongs to the face's single glyph slot and is valid only until the next load.
    const FT_Bitmap& bm = face->glyph->bitmap;
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned col = 0; col < bm.width; ++col) {
        // bitmap_top counts upwards from the baseline while image rows count downwards, hence the
        // subtraction.
        long px = x + face->glyph->bitmap_left + long(col), py = baseline - face->glyph->bitmap_top + long(r);
        if (px < 0 || py < 0 || px >= im.w || py >= im.h) continue;
        float a = bm.buffer[r * unsigned(bm.pitch) + col] / 255.0f;
        float* p = im.at(int(px), int(py));
        // The colour is blended by coverage, but alpha is only ever raised, so thin glyph edges do
        // not punch holes into the panel behind them.
        for (int k = 0; k < 3; ++k) p[k] = p[k] * (1 - a) + color[size_t(k)] * a;
        p[3] = std::max(p[3], a);
      }
    x += face->glyph->advance.x >> 6;
  }
  return true;
}

Image card(int w, int h, std::array<float, 3> tint, FT_Face face, const std::string& title, uint32_t seed) {
  Image im(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      double u = (x + 0.5) / w, v = (y + 0.5) / h;
      // A lacquered panel with rounded ends fading out at the sides.
      double edge = std::min({u, 1 - u}) * w / h;
      // edge is the distance to the nearer side in card heights, so the side fade is a sixth of
      // the height wide whatever the width: 96 pixels on a 576-high card. The top and bottom fade
      // over 1/14 of the height, about 41 pixels.
      double a = std::clamp(edge * 6.0, 0.0, 1.0) * std::clamp(std::min(v, 1 - v) * 14.0, 0.0, 1.0);
      double grain = 0.85 + 0.15 * fbm(u * 12, v * 4, seed);
      // abs mirrors the test, giving two thin lines, at v 0.11 to 0.14 and 0.86 to 0.89.
      double band = std::abs(v - 0.5) > 0.36 && std::abs(v - 0.5) < 0.39 ? 1.0 : 0.0;
      float* p = im.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = float(tint[size_t(k)] * grain * (1 - band) + band * 0.93);
      p[3] = float(a * 0.92);
    }
  draw_title(im, face, title, {0.98f, 0.9f, 0.62f});
  return im;
}

// The launch logo: a lacquered seal with a gold rim and a river band, over the name.
Image logo(FT_Face face) {
  Image im(1024, 640);
  // The seal covers y 42 to 462, which leaves room for the name with its baseline at 601.
  const double cx = 512, cy = 252, R = 210;
  for (int y = 0; y < im.h; ++y)
    for (int x = 0; x < im.w; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy, r = std::hypot(dx, dy);
      const double cover = std::clamp(R - r + 0.5, 0.0, 1.0);
      // Pixels outside the seal stay transparent and skip the noise.
      if (cover <= 0) continue;
      float* p = im.at(x, y);
      // The rim is the ring from radius 184 to 210. min gives the distance to its nearer edge:
      // half gold on the edge, full gold one pixel inside.
      const double rim = std::clamp(std::min(r - (R - 26), R - r) * 0.5 + 0.5, 0.0, 1.0);
      const double inner = std::clamp(1.0 - std::abs(r - (R - 44)) * 0.35, 0.0, 1.0);
      // The river: two waves across the seal.
      const double wave = 10 * std::sin(dx / 38.0);
      // The two curves run 18 pixels above and below the centre and fade out after about 4.5
      // pixels. The last factor ends them between radius 155 and 160, short of the thin ring at
      // 166.
      const double band = std::max(std::clamp(1.0 - std::abs(dy - 18 - wave) * 0.22, 0.0, 1.0),
                                   std::clamp(1.0 - std::abs(dy + 18 - wave) * 0.22, 0.0, 1.0)) *
                          std::clamp((R - 50 - r) * 0.2, 0.0, 1.0);
      const double grain = 0.88 + 0.12 * fbm(x / 60.0, y / 60.0, 77);
      const std::array<double, 3> lacquer{0.48 * grain, 0.07 * grain, 0.05 * grain}, gold{0.96, 0.78, 0.38};
      // The strongest of the gold parts wins, so where they overlap the mix stays within 0..1.
      const double g = std::max({rim, inner, band});
      for (int k = 0; k < 3; ++k) p[k] = float(lacquer[size_t(k)] * (1 - g) + gold[size_t(k)] * g);
      p[3] = float(cover);
    }
  draw_title(im, face, "TARSU", {0.97f, 0.82f, 0.42f}, 0.2, 0.94, 0.8);
  return im;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: asset-gen-baked <output directory>\n");
    return 2;
  }
  fs::path out = argv[1];
  fs::create_directories(out);
  FT_Library ft;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&ft)) return 1;
  // The first font that opens is used, and FT_New_Face returns 0 on success. Which font is
  // installed therefore changes the title pixels.
  for (const char* f :
       {"/usr/share/fonts/truetype/noto/NotoSerif-Bold.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"})
    if (!FT_New_Face(ft, f, 0, &face)) break;
  if (!face) {
    std::fprintf(stderr, "[asset-gen] no font for the result cards\n");
    return 1;
  }
  // The cards are all 1024 wide and differ in height. The colour in a file name is the side whose
  // win the title announces, on the defeat cards too.
  struct Card {
    const char* name;
    int h;
    std::array<float, 3> tint;
    const char* title;
  } cards[] = {
      {"card-victory.png", 576, {0.55f, 0.36f, 0.08f}, "CHIẾN THẮNG"},
      {"card-defeat.png", 409, {0.18f, 0.2f, 0.24f}, "THẤT BẠI"},
      {"card-draw.png", 512, {0.3f, 0.32f, 0.3f}, "HÒA CỜ"},
      {"card-victory-red.png", 576, {0.52f, 0.08f, 0.06f}, "ĐỎ CHIẾN THẮNG"},
      {"card-victory-green.png", 576, {0.08f, 0.34f, 0.2f}, "XANH CHIẾN THẮNG"},
      {"card-defeat-red.png", 409, {0.32f, 0.06f, 0.05f}, "ĐỎ CHIẾN THẮNG"},
      {"card-defeat-green.png", 409, {0.06f, 0.22f, 0.14f}, "XANH CHIẾN THẮNG"},
  };
  bool ok = write_png(soft_spot(), out / "soft.png") && write_png(cloud(), out / "cloud.png") &&
            write_png(crack(), out / "crack.png") && write_png(shadow(), out / "shadow.png");
  uint32_t seed = 40;
  // Seeds run from 40 in array order, so inserting a card changes the grain of those after it.
  // After a failure the && skips the remaining images.
  for (const auto& c : cards) ok = ok && write_png(card(1024, c.h, c.tint, face, c.title, seed++), out / c.name);
  ok = ok && write_png(logo(face), out / "logo.png");
  FT_Done_Face(face);
  FT_Done_FreeType(ft);
  if (!ok) std::fprintf(stderr, "[asset-gen] writing the baked images failed\n");
  return ok ? 0 : 1;
}
