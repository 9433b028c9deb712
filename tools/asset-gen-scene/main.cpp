// Writes the remaining images the 3D scene build loads, deterministically:
//   <out>/zi3z-piece-surface-legacy.webp, zi3z-piece-surface-classic.webp
//       1024 x 1024 atlases of 4 x 4 tiles: tile kind + 7 for red (kinds "kaehrcp"),
//       red = glyph coverage, green/blue = carved-relief slope (128 flat)
//   <out>/approved/dark-stone-texture.webp       1024 x 1024 dark stone
//   <out>/approved/tarsu-scene-wide.webp         1920 x 1080 painted mountains
//   <out>/approved/mountain-backdrop.png         1280 x 720, its fallback
//   <out>/theme/liquid-light/scene-wide.webp     1920 x 1080, light palette
//   <out>/theme/liquid-light/scene-tall.webp     1080 x 1920, light palette
//   <out>/zi3z-<set>-interior.webp, zi3z-<set>-face-<side><kind>.webp
//                                                256 x 256 debris images of the optional sets
//                                                (classic, cream, moss, imperial, boxwood)
//   <room-file>                                  768 x 1024 RGBA half floats: the prefiltered
//                                                room radiance in the cube-UV layout
// Usage: asset-gen-scene <assets-dir> <room-file>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <webp/encode.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "asset-kit/png.hpp"
#include "velqa-base/atomic_file.hpp"

namespace fs = std::filesystem;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An error from creating the folders is not reported here; if the folder is still missing, the
// write below fails and prints the reason.
bool write_bytes(const fs::path& path, const void* data, size_t n) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  auto r = velqa::base::write_file_atomic(path, std::string_view(static_cast<const char*>(data), n));
  if (!r) std::fprintf(stderr, "[asset-gen-scene] cannot write %s: %s\n", path.c_str(), r.error().c_str());
  return r.has_value();
}

struct Image {
  int w = 0, h = 0;
  std::vector<uint8_t> px;  // RGBA
  // The zero fill is transparent black, so painters must set alpha themselves. Widening to size_t
  // before multiplying keeps large sizes from overflowing int.
  Image(int width, int height) : w(width), h(height), px(size_t(width) * height * 4, 0) {}
  // There is no bounds check: x must lie in 0..w-1 and y in 0..h-1.
  uint8_t* at(int x, int y) { return &px[(size_t(y) * w + x) * 4]; }
};

// Lossless is for images whose exact values matter, such as the atlases that hold coverage and
// slopes; the lossy path uses quality 90. The encoder allocates the output and returns 0 on
// failure.
bool write_webp(const fs::path& path, const Image& img, bool lossless) {
  uint8_t* out = nullptr;
  size_t n = lossless ? WebPEncodeLosslessRGBA(img.px.data(), img.w, img.h, img.w * 4, &out)
                      : WebPEncodeRGBA(img.px.data(), img.w, img.h, img.w * 4, 90.0f, &out);
  bool ok = n > 0 && write_bytes(path, out, n);
  // The buffer belongs to libwebp, so it is released with its own function whether or not the
  // write worked.
  WebPFree(out);
  return ok;
}

bool write_png(const fs::path& path, const Image& img) {
  const std::vector<uint8_t> bytes = velqa::assetkit::encode_png(img.px, img.w, img.h, 4);
  return !bytes.empty() && write_bytes(path, bytes.data(), bytes.size());
}

// Expects a value already on the 0..255 scale. 127.5 rounds to 128, which is what makes a zero
// slope equal the flat fill in write_atlas.
uint8_t byte(double v) { return uint8_t(std::clamp(std::lround(v), 0L, 255L)); }

// ---- noise ------------------------------------------------------------------------------

uint32_t hash32(int x, int y, uint32_t seed) {
  // Unsigned arithmetic makes the overflow well defined, also for negative coordinates, so a given
  // point and seed hash alike on every run.
  uint32_t h = uint32_t(x) * 0x8da6b343u ^ uint32_t(y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// The low 24 bits divided by their largest value, so both 0 and 1 can occur.
double lattice(int x, int y, uint32_t seed) { return double(hash32(x, y, seed) & 0xFFFFFF) / double(0xFFFFFF); }

double value_noise(double x, double y, uint32_t seed) {
  // Floor, not truncation, keeps the fraction in 0..1 below zero too: -0.3 lies in cell -1 at
  // fraction 0.7.
  int x0 = int(std::floor(x)), y0 = int(std::floor(y));
  double fx = x - x0, fy = y - y0;
  // The smoothstep weights have zero slope at the lattice points, so neighbouring cells meet
  // without a visible crease.
  double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
  double a = lattice(x0, y0, seed), b = lattice(x0 + 1, y0, seed);
  double c = lattice(x0, y0 + 1, seed), d = lattice(x0 + 1, y0 + 1, seed);
  return (a + (b - a) * sx) + ((c + (d - c) * sx) - (a + (b - a) * sx)) * sy;
}

// Adds octaves of halving strength and divides by the total, so the result stays in 0..1; three
// octaves sum to a norm of 0.875. It needs at least one octave, or the division is 0 / 0. Each
// octave has its own seed, and the factor 2.03 keeps the lattices from lining up as an exact
// doubling would.
double fbm(double x, double y, uint32_t seed, int octaves) {
  double sum = 0, amp = 0.5, norm = 0;
  for (int i = 0; i < octaves; ++i) {
    sum += amp * value_noise(x, y, seed + uint32_t(i) * 101u);
    norm += amp;
    x *= 2.03;
    y *= 2.03;
    amp *= 0.5;
  }
  return sum / norm;
}

// ---- piece surface atlases --------------------------------------------------------------

constexpr int kTile = 256;
// Seven black characters, then the seven red ones in the same order of kinds. The index is both
// the atlas tile number and, in write_debris, kind + 7 * side, so this order must match "kaehrcp".
constexpr char32_t kGlyphs[14] = {U'將', U'士', U'象', U'馬', U'車', U'砲', U'卒',
                                  U'帥', U'仕', U'相', U'傌', U'俥', U'炮', U'兵'};

// Blurs the rows, then the columns of an n x n field. With r = 2 that takes 10 reads per pixel
// instead of 25. Reads past the border repeat the edge value, so the divisor stays 2r + 1
// everywhere.
std::vector<float> box_blur(const std::vector<float>& in, int n, int r) {
  std::vector<float> tmp(in.size()), out(in.size());
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double s = 0;
      for (int k = -r; k <= r; ++k) s += in[size_t(y) * n + std::clamp(x + k, 0, n - 1)];
      tmp[size_t(y) * n + x] = float(s / (2 * r + 1));
    }
  for (int y = 0; y < n; ++y)
    for (int x = 0; x < n; ++x) {
      double s = 0;
      for (int k = -r; k <= r; ++k) s += tmp[size_t(std::clamp(y + k, 0, n - 1)) * n + x];
      out[size_t(y) * n + x] = float(s / (2 * r + 1));
    }
  return out;
}

// Coverage of one tile: the character centred, and for the classic style an engraved ring.
bool tile_coverage(FT_Face face, char32_t glyph, bool ring, std::vector<float>& cov) {
  // Clears what the previous character left, since callers reuse one buffer for all tiles.
  cov.assign(size_t(kTile) * kTile, 0.0f);
  // A width of 0 means the same as the height. The smaller size leaves room for the ring: a 132
  // pixel square reaches about 93 from the centre, and the ring starts at 109.
  FT_Set_Pixel_Sizes(face, 0, ring ? 132 : 150);
  if (FT_Load_Char(face, FT_ULong(glyph), FT_LOAD_RENDER) != 0) return false;
  // The bitmap lives in the face's glyph slot and the next load replaces it, so the coverage is
  // copied out here.
  const FT_Bitmap& bm = face->glyph->bitmap;
  // Centres the drawn bitmap itself, not the character's advance box. A bitmap larger than the
  // tile gives negative offsets, which the bounds test below clips.
  const int x0 = (kTile - int(bm.width)) / 2, y0 = (kTile - int(bm.rows)) / 2;
  for (unsigned r = 0; r < bm.rows; ++r)
    for (unsigned c = 0; c < bm.width; ++c) {
      int x = x0 + int(c), y = y0 + int(r);
      if (x < 0 || y < 0 || x >= kTile || y >= kTile) continue;
      // Rows are pitch bytes apart, which can differ from the width and can be negative; the
      // signed cast keeps that product correct.
      cov[size_t(y) * kTile + x] = bm.buffer[std::ptrdiff_t(r) * bm.pitch + c] / 255.0f;
    }
  if (ring) {
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        double d = std::hypot(x + 0.5 - kTile / 2.0, y + 0.5 - kTile / 2.0);
        // Full strength within 2 pixels of radius 112, fading to nothing at 3: a distance of 114.5
        // gives 0.5.
        double a = std::clamp(3.0 - std::fabs(d - 112.0), 0.0, 1.0);
        float& c = cov[size_t(y) * kTile + x];
        // The maximum joins the ring to the character without lowering coverage already there.
        c = std::max(c, float(a));
      }
  }
  return true;
}

bool write_atlas(FT_Face face, bool classic, const fs::path& path) {
  Image img(1024, 1024);
  // Starts every tile as no ink and no slope. The 14 characters leave the last two of the 16 tiles
  // in this state.
  for (int i = 0; i < 1024 * 1024; ++i) {
    img.px[size_t(i) * 4 + 1] = 128;
    img.px[size_t(i) * 4 + 2] = 128;
    img.px[size_t(i) * 4 + 3] = 255;
  }
  std::vector<float> cov;
  for (int t = 0; t < 14; ++t) {
    if (!tile_coverage(face, kGlyphs[t], classic, cov)) return false;
    // Two passes of radius 2 spread an edge over up to 4 pixels each way, which turns the hard
    // stroke outline into a slanted wall. Only the slope uses this copy; red keeps the sharp
    // coverage.
    std::vector<float> soft = box_blur(box_blur(cov, kTile, 2), kTile, 2);
    // Tiles fill row by row: t = 9 is column 1, row 2, so it starts at (256, 512).
    const int tx = (t % 4) * kTile, ty = (t / 4) * kTile;
    for (int y = 0; y < kTile; ++y)
      for (int x = 0; x < kTile; ++x) {
        // Reads are clamped to the tile's own field, so a slope never depends on the neighbouring
        // tile.
        auto s = [&](int xx, int yy) {
          return soft[size_t(std::clamp(yy, 0, kTile - 1)) * kTile + std::clamp(xx, 0, kTile - 1)];
        };
        // Slope of the groove walls: the edge of the stroke tilts towards the stroke.
        double gx = (s(x + 1, y) - s(x - 1, y)) * 0.5 * 6.0;
        double gy = (s(x, y + 1) - s(x, y - 1)) * 0.5 * 6.0;
        double l = std::hypot(gx, gy);
        // Limits the slope's length to 0.7 and keeps its direction. gx = gy = 1 has length 1.41,
        // so both become 0.495 and are stored as 191. l is computed beforehand, so both parts get
        // the same factor.
        if (l > 0.7) gx *= 0.7 / l, gy *= 0.7 / l;
        uint8_t* p = img.at(tx + x, ty + y);
        p[0] = byte(cov[size_t(y) * kTile + x] * 255.0);
        p[1] = byte((gx * 0.5 + 0.5) * 255.0);
        p[2] = byte((gy * 0.5 + 0.5) * 255.0);
      }
  }
  return write_webp(path, img, true);
}

// ---- debris of the optional sets ----------------------------------------------------------

struct DebrisSet {
  // The name becomes part of the file names, so changing it renames the output. Colours are on the
  // 0..255 scale.
  const char* name;
  std::array<double, 3> body, red_ink, black_ink;
  bool grain;  // wood grain, else stone
};

constexpr DebrisSet kDebrisSets[] = {
    {"classic", {214, 176, 120}, {170, 30, 25}, {30, 28, 26}, true},
    {"cream", {236, 224, 196}, {190, 40, 30}, {30, 100, 60}, false},
    {"moss", {96, 122, 92}, {160, 40, 30}, {30, 28, 26}, false},
    {"imperial", {98, 42, 30}, {196, 150, 70}, {214, 178, 96}, true},
    {"boxwood", {222, 190, 120}, {180, 35, 25}, {30, 28, 26}, true},
};

// Returns a small offset around zero that callers add to a brightness factor. Coordinates are
// scaled for 256 x 256 images.
double material_pattern(const DebrisSet& set, int x, int y, uint32_t seed) {
  double u = x / 256.0, v = y / 256.0;
  if (set.grain) {
    // Bands down the image, 40 radians or a little over six periods, bent by up to 3 radians of
    // noise. The next line adds streaks that are fine across and long downwards.
    double a = 40.0 * v + 3.0 * fbm(u * 4, v * 4, seed, 4);
    return 0.06 * std::sin(a) + 0.04 * (fbm(u * 32, v * 2, seed + 5, 3) - 0.5);
  }
  // Mottling of at most 0.05 either way, plus a bright speck on about one pixel in 200.
  return 0.10 * (fbm(u * 8, v * 8, seed, 5) - 0.5) + (lattice(x, y, seed + 9) > 0.995 ? 0.05 : 0.0);
}

bool write_debris(FT_Face face, const fs::path& out) {
  // Position in kSides picks the character half, the ink and the file letter together. Side 1 with
  // kind 4 takes kGlyphs[11], red ink and a name ending in "-face-rr".
  constexpr char kSides[] = "br", kKinds[] = "kaehrcp";
  for (const DebrisSet& set : kDebrisSets) {
    Image interior(256, 256);
    for (int y = 0; y < 256; ++y)
      for (int x = 0; x < 256; ++x) {
        // The base of 0.82 makes the inside darker than the face, which uses 1.0, and the separate
        // seed gives it a different pattern.
        double k = 0.82 + material_pattern(set, x, y, 501);
        uint8_t* p = interior.at(x, y);
        for (int c = 0; c < 3; ++c) p[c] = byte(set.body[size_t(c)] * k);
        p[3] = 255;
      }
    if (!write_webp(out / (std::string("zi3z-") + set.name + "-interior.webp"), interior, true)) return false;
    std::vector<float> cov;
    for (int si = 0; si < 2; ++si)
      for (int ki = 0; ki < 7; ++ki) {
        // The face spans the piece's diameter: the character with an engraved ring round it.
        if (!tile_coverage(face, kGlyphs[ki + 7 * si], true, cov)) return false;
        const auto& ink = si == 1 ? set.red_ink : set.black_ink;
        Image img(256, 256);
        for (int y = 0; y < 256; ++y)
          for (int x = 0; x < 256; ++x) {
            // The literal 256 has to equal kTile, because cov is laid out with that row length.
            double a = cov[size_t(y) * 256 + x];
            double k = 1.0 + material_pattern(set, x, y, 77);
            uint8_t* p = img.at(x, y);
            // Blends by coverage: at a = 1 the pixel is plain ink without material pattern, at a =
            // 0 it is the shaded body.
            for (int c = 0; c < 3; ++c) p[c] = byte(set.body[size_t(c)] * k * (1 - a) + ink[size_t(c)] * a);
            p[3] = 255;
          }
        const std::string name = std::string("zi3z-") + set.name + "-face-" + kSides[si] + kKinds[ki] + ".webp";
        if (!write_webp(out / name, img, true)) return false;
      }
  }
  return true;
}

// ---- dark stone -------------------------------------------------------------------------

bool write_dark_stone(const fs::path& path) {
  Image img(1024, 1024);
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      // Tileable at the 1024 period by wrapping the lattice every 16 / 64 cells.
      double u = x / 1024.0, v = y / 1024.0;
      double n = fbm(u * 16, v * 16, 7, 5);
      // The sine is zero along slanted lines, and the noise inside it bends them into veins.
      double vein = std::fabs(std::sin((u * 3.0 + v * 1.7 + 0.9 * fbm(u * 6, v * 6, 19, 4)) * 2 * kPi));
      // The high power leaves only a thin line round each zero: a sine of 0.1 already drops to
      // 0.9^24, about 0.08.
      vein = std::pow(1.0 - vein, 24.0);
      double speck = lattice(x, y, 31) > 0.997 ? 0.08 : 0.0;
      // The terms add up to at most 0.38, about 97 of 255, so the stone stays dark and nothing
      // reaches the clamp.
      double g = 0.13 + 0.07 * n + 0.10 * vein + speck;
      uint8_t* p = img.at(x, y);
      p[0] = byte(g * 255 * 0.96);
      p[1] = byte(g * 255 * 1.00);
      p[2] = byte(g * 255 * 0.98);
      p[3] = 255;
    }
  return write_webp(path, img, false);
}

// ---- painted backdrops ------------------------------------------------------------------

struct Palette {
  // Colours on the 0..255 scale. The sky runs from sky_top to sky_low; ridges run from far to near
  // and are then mixed with mist.
  std::array<double, 3> sky_top, sky_low, far, near, mist;
};

Image paint_backdrop(int w, int h, const Palette& c, uint32_t seed, double grain_amount) {
  Image img(w, h);
  const double aspect = double(w) / h;
  // Each ridge's skyline depends on the column only.
  std::vector<std::array<double, 4>> ridges(static_cast<size_t>(w));
  for (int x = 0; x < w; ++x)
    for (int layer = 0; layer < 4; ++layer) {
      // Scaling by the aspect ratio measures u in image heights, so hills keep their proportions
      // in both wide and tall images.
      double u = double(x) / w * aspect;
      // Height of the skyline as a fraction from the top. The farthest layer lies between 0.21 and
      // 0.47 and each nearer one starts 0.12 lower. The row offset and seed step give every layer
      // its own noise.
      ridges[size_t(x)][size_t(layer)] = 0.42 + 0.12 * layer -
                                         0.16 * fbm(u * (1.6 + layer), layer * 3.7, seed + uint32_t(layer) * 13u, 5) +
                                         0.05 * std::sin(u * (2.0 + layer) + layer);
    }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double v = double(y) / h;  // grows downwards
      std::array<double, 3> col;
      for (int k = 0; k < 3; ++k)
        col[size_t(k)] = c.sky_top[size_t(k)] + (c.sky_low[size_t(k)] - c.sky_top[size_t(k)]) * v;
      // Four ridges, far to near, each a noisy skyline lower and darker than the last.
      for (int layer = 0; layer < 4; ++layer) {
        double ridge = ridges[size_t(x)][size_t(layer)];
        // Skip this layer only, as the skylines can cross and a nearer ridge may still cover the
        // pixel. Each covering layer replaces the colour outright, so the far-to-near order
        // decides what is seen.
        if (v < ridge) continue;
        double t = layer / 3.0;
        // Reaches 1 a quarter of the image height below the skyline. Mist on the farthest ridge
        // thins from 0.55 to 0.275 over that stretch; the nearest ridge has none.
        double depth = std::clamp((v - ridge) * 4.0, 0.0, 1.0);
        double mist = (1.0 - t) * 0.55 * (1.0 - depth * 0.5);
        for (int k = 0; k < 3; ++k) {
          double m = c.far[size_t(k)] + (c.near[size_t(k)] - c.far[size_t(k)]) * t;
          col[size_t(k)] = m + (c.mist[size_t(k)] - m) * mist;
        }
      }
      // One offset for all three channels, so grain changes brightness without tinting. An amount
      // of 4.0 moves a value by at most 2 levels, and 0 turns it off.
      double grain = (lattice(x, y, seed + 77) - 0.5) * grain_amount;
      uint8_t* p = img.at(x, y);
      for (int k = 0; k < 3; ++k) p[k] = byte(col[size_t(k)] + grain);
      p[3] = 255;
    }
  return img;
}

bool write_backdrop(const fs::path& path, int w, int h, const Palette& c, uint32_t seed) {
  return write_webp(path, paint_backdrop(w, h, c, seed, 4.0), false);
}

// ---- room environment -------------------------------------------------------------------

struct V3 {
  // Serves both as a direction and as a linear RGB radiance.
  double x, y, z;
};
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator*(V3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The floor on the length turns a zero vector into zero instead of dividing by zero.
V3 norm(V3 a) { return a * (1.0 / std::max(std::sqrt(dot(a, a)), 1e-12)); }

// Rises from 0 to 1 between e0 and e1 and is flat outside. The two edges must differ.
double smooth(double e0, double e1, double x) {
  double t = std::clamp((x - e0) / (e1 - e0), 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// Linear radiance of a warm room: floor, walls, ceiling, a wide window and two lamps.
V3 room(V3 d) {
  // d must be a unit vector with y up, because the thresholds below compare its components
  // directly.
  V3 c;
  if (d.y < 0) {
    double f = -d.y;
    c = V3{0.20, 0.14, 0.09} * (0.6 + 0.4 * f);
  } else {
    double wall = 1.0 - smooth(0.55, 0.9, d.y);
    V3 walls{0.42, 0.37, 0.30}, ceiling{0.55, 0.52, 0.47};
    c = walls * wall + ceiling * (1.0 - wall);
    c = c * (0.7 + 0.3 * d.y);
  }
  // Window towards -x, a little above the horizon.
  double wx = smooth(0.55, 0.62, -d.x), wy = smooth(-0.05, 0.02, d.y) * (1.0 - smooth(0.45, 0.52, d.y));
  double wz = 1.0 - smooth(0.55, 0.62, std::fabs(d.z));
  // The product of three soft edges is a rectangle: full where -x is above 0.62, y lies between
  // 0.02 and 0.45 and |z| is below 0.55.
  double win = wx * wy * wz;
  c = c + V3{2.6, 2.8, 3.1} * win;
  // Two warm lamps.
  for (V3 lamp : {norm(V3{0.5, 0.75, 0.45}), norm(V3{0.35, 0.6, -0.7})}) {
    double a = dot(d, lamp);
    // A bright core and a faint halo. The limits are cosines: the core is full within about 6
    // degrees of the lamp and gone by 10, the halo ends near 32. Results go well above 1 and are
    // not clamped, hence the half floats in the output.
    c = c + V3{5.0, 3.9, 2.6} * smooth(0.985, 0.995, a) + V3{0.35, 0.25, 0.15} * smooth(0.85, 1.0, a);
  }
  return c;
}

// Faces are ordered +x, +y, +z, -x, -y, -z, which write_room relies on for its two rows of three.
// u and v may go slightly outside 0..1; the direction then continues past the face's edge.
V3 face_dir(int face, double u, double v) {
  double s = 2 * u - 1, t = 2 * v - 1;
  switch (face) {
    case 0: return norm({1, t, s});
    case 1: return norm({-s, 1, -t});
    case 2: return norm({-s, t, 1});
    case 3: return norm({-1, t, -s});
    case 4: return norm({-s, -1, t});
    default: return norm({s, t, -1});
  }
}

// Mirrors the 32 bits by swapping ever smaller or larger groups, then reads them as a binary
// fraction: 1 gives 0.5, 2 gives 0.25, 3 gives 0.75. Successive indices thus spread evenly over
// 0..1.
double radical_inverse(uint32_t i) {
  i = (i << 16) | (i >> 16);
  i = ((i & 0x55555555u) << 1) | ((i & 0xAAAAAAAAu) >> 1);
  i = ((i & 0x33333333u) << 2) | ((i & 0xCCCCCCCCu) >> 2);
  i = ((i & 0x0F0F0F0Fu) << 4) | ((i & 0xF0F0F0F0u) >> 4);
  i = ((i & 0x00FF00FFu) << 8) | ((i & 0xFF00FF00u) >> 8);
  return double(i) / 4294967296.0;
}

// GGX-prefiltered radiance around n (view along n), Hammersley samples.
V3 prefilter(V3 n, double roughness, int samples) {
  // A single sample means a mirror: the room is read straight along n and roughness is ignored.
  if (samples <= 1) return room(n);
  // Near the poles the y axis is almost parallel to n and the cross product would vanish, so the x
  // axis takes over.
  V3 up = std::fabs(n.y) < 0.999 ? V3{0, 1, 0} : V3{1, 0, 0};
  V3 tx = norm(cross(up, n)), ty = cross(n, tx);
  double a = roughness * roughness;
  V3 sum{0, 0, 0};
  double weight = 0;
  for (int i = 0; i < samples; ++i) {
    // The half step keeps e1 strictly between 0 and 1, so the root below never divides by zero.
    double e1 = (i + 0.5) / samples, e2 = radical_inverse(uint32_t(i));
    double phi = 2 * kPi * e2;
    double cos_t = std::sqrt((1 - e1) / (1 + (a * a - 1) * e1));
    double sin_t = std::sqrt(1 - cos_t * cos_t);
    V3 hv = norm(tx * (sin_t * std::cos(phi)) + ty * (sin_t * std::sin(phi)) + n * cos_t);
    // Reflects the view direction, which is n itself, about the sampled half vector.
    V3 l = hv * (2 * dot(n, hv)) + n * -1.0;
    double nl = dot(n, l);
    // Directions below the surface add neither light nor weight, so they do not darken the mean.
    if (nl <= 0) continue;
    sum = sum + room(norm(l)) * nl;
    weight += nl;
  }
  return weight > 0 ? sum * (1.0 / weight) : room(n);
}

uint16_t half_bits(float f) {
  uint32_t x;
  // Copies the raw bits, which a pointer cast could not do without breaking the aliasing rules.
  std::memcpy(&x, &f, 4);
  uint32_t sign = (x >> 16) & 0x8000u;
  // Moves the exponent from the float bias of 127 to the half bias of 15. For 1.0f this gives 15,
  // and the result is 0x3C00.
  int32_t e = int32_t((x >> 23) & 0xFF) - 127 + 15;
  uint32_t m = x & 0x7FFFFFu;
  // Values too large for a half become infinity with their sign.
  if (e >= 31) return uint16_t(sign | 0x7C00u);
  if (e <= 0) {
    // Too small even to round up to the smallest subnormal, so only the sign remains.
    if (e < -10) return uint16_t(sign);
    // Subnormals have no implied leading one, so it is made explicit before the shift. The last
    // bit shifted out decides the rounding.
    m |= 0x800000u;
    uint32_t shift = uint32_t(14 - e);
    uint32_t h = m >> shift;
    if ((m >> (shift - 1)) & 1u) ++h;
    return uint16_t(sign | h);
  }
  uint32_t h = sign | (uint32_t(e) << 10) | (m >> 13);
  if (m & 0x1000u) ++h;  // round half up; a carry into the exponent is still correct
  return uint16_t(h);
}

// The roughness the shader maps to mip level `level` (inverse of its curve).
double roughness_for_level(double level) {
  // The tests run from high to low, each relying on the ones above having failed. Level 3 gives
  // 0.305, level 2 gives 0.4, level -1 gives 0.8 and level -2 gives 1.0.
  if (level >= 4) return std::exp2(-level / 2.0) / 1.16;
  if (level >= 3) return 0.305 - (level - 3) * 0.095;
  if (level >= 2) return 0.4 - (level - 2) * 0.095;
  if (level >= -1) return 0.8 - (level + 1) * 0.4 / 3.0;
  return 1.0 - (level + 2) * 0.2;
}

// The room at low resolution, each texel the mean over its area, with its direction and
// solid angle: the source of the wide lobes.
struct SourceTexel {
  V3 dir, radiance;
  double solid_angle;
};

std::vector<SourceTexel> small_cube(int n) {
  std::vector<SourceTexel> out;
  for (int face = 0; face < 6; ++face)
    for (int y = 0; y < n; ++y)
      for (int x = 0; x < n; ++x) {
        // Averages a 4 x 4 grid of directions inside the texel, so the small lamps are not missed
        // or overweighted.
        V3 sum{0, 0, 0};
        for (int sy = 0; sy < 4; ++sy)
          for (int sx = 0; sx < 4; ++sx)
            sum = sum + room(face_dir(face, (x + (sx + 0.5) / 4) / n, (y + (sy + 0.5) / 4) / n));
        double s = 2 * (x + 0.5) / n - 1, t = 2 * (y + 0.5) / n - 1;
        // The texel's area on the cube, (2 / n) squared, reduced for distance and slant. A texel
        // at a cube corner covers about 5.2 times less of the sphere than one at a face centre,
        // and without this the corners would count too much.
        double w = (4.0 / (n * n)) / std::pow(1 + s * s + t * t, 1.5);
        out.push_back({face_dir(face, (x + 0.5) / n, (y + 0.5) / n), sum * (1.0 / 16), w});
      }
  return out;
}

// GGX-weighted mean of the source around n, view along n: the half vector's cosine
// follows from n·l alone, sqrt((1 + n·l) / 2).
V3 convolve_ggx(const std::vector<SourceTexel>& src, V3 n, double roughness) {
  // The GGX width is roughness squared, and the formula needs its square.
  const double a2 = std::pow(roughness, 4);
  V3 sum{0, 0, 0};
  double weight = 0;
  for (const SourceTexel& t : src) {
    double c = dot(n, t.dir);
    if (c <= 0) continue;
    double nh2 = (1 + c) / 2;
    double q = nh2 * (a2 - 1) + 1;
    // GGX distribution times n·l times solid angle. Constant factors are left out because the
    // division by the total weight cancels them.
    double w = a2 / (q * q) * c * t.solid_angle;
    sum = sum + t.radiance * w;
    weight += w;
  }
  return weight > 0 ? sum * (1.0 / weight) : V3{0, 0, 0};
}

bool write_room(const fs::path& path) {
  constexpr int W = 768, H = 1024;
  // Built once and only read afterwards: 6 x 32 x 32 = 6144 texels, all visited for each output
  // texel of a wide lobe.
  const std::vector<SourceTexel> src = small_cube(32);
  std::vector<uint16_t> out(size_t(W) * H * 4, 0);
  // size is the edge of one face; the block covers 3 x size columns and 2 x size rows from (x0,
  // y0).
  struct Block {
    int x0, y0, size;
    double level;
  };
  std::vector<Block> blocks;
  for (int mip = 8; mip >= 4; --mip) {
    int fs_ = 1 << mip;
    // Stacks the blocks without overlap: size 256 starts at row 0, 128 at 512, 64 at 768, 32 at
    // 896 and 16 at 960.
    blocks.push_back({0, 4 * (256 - fs_), fs_, double(mip)});
  }
  // Six more blocks of size 16 sit to the right of the last one, 48 columns apart, for levels 3
  // down to -2. Whatever no block covers stays zero.
  for (int k = 1; k <= 6; ++k) blocks.push_back({k * 48, 4 * (256 - 16), 16, 4.0 - k});
  for (const Block& b : blocks) {
    double r = roughness_for_level(b.level);
    // Narrow lobes sample the room itself; wide ones integrate the small cube exactly.
    const bool convolve = b.level <= 5;
    // Only matters when convolve is false: one sample at level 8, 48 at level 7 and 96 at level 6.
    int samples = b.level >= 8 ? 1 : b.level >= 7 ? 48 : 96;
    const int rows = 2 * b.size;
    // Each thread gets its own range of rows and writes nothing else, and src is only read, so no
    // lock is needed.
    auto work = [&](int r0, int r1) {
      for (int ry = r0; ry < r1; ++ry)
        for (int col = 0; col < 3 * b.size; ++col) {
          // The upper half of a block holds faces 0 to 2, the lower half 3 to 5. With size 16, row
          // 20 and column 35 fall on face 5 at (3, 4).
          int face = col / b.size + (ry >= b.size ? 3 : 0);
          int px = col % b.size, py = ry % b.size;
          // One texel of border: texel centres map past the face edge by half a texel.
          double u = (px + 0.5 - 1.0) / (b.size - 2.0), v = (py + 0.5 - 1.0) / (b.size - 2.0);
          // With size 16, the border texels have coordinates -0.036 and 1.036, so they hold light
          // from just over the edge, and interpolation near the edge needs no neighbouring face.
          V3 n = face_dir(face, u, v);
          V3 c = convolve ? convolve_ggx(src, n, r) : prefilter(n, r, samples);
          uint16_t* o = &out[(size_t(b.y0 + ry) * W + size_t(b.x0 + col)) * 4];
          o[0] = half_bits(float(c.x));
          o[1] = half_bits(float(c.y));
          o[2] = half_bits(float(c.z));
          o[3] = half_bits(1.0f);
        }
    };
    const int threads = 4;
    std::vector<std::thread> pool;
    // Dividing after the multiplication makes the ranges meet without gap or overlap: 32 rows
    // split at 8, 16 and 24.
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, rows * t / threads, rows * (t + 1) / threads);
    // All threads must finish before the iteration ends, since the lambda refers to its local
    // variables.
    for (auto& th : pool) th.join();
  }
  // Little-endian bytes whatever the host.
  std::vector<uint8_t> bytes(out.size() * 2);
  for (size_t i = 0; i < out.size(); ++i) {
    bytes[2 * i] = uint8_t(out[i] & 0xFF);
    bytes[2 * i + 1] = uint8_t(out[i] >> 8);
  }
  return write_bytes(path, bytes.data(), bytes.size());
}

// Returns the first font that opens, using face 0 of the file, or null if none does. The caller
// has to release the face.
FT_Face open_font(FT_Library lib, const char* const* paths, size_t n) {
  FT_Face face = nullptr;
  for (size_t i = 0; i < n; ++i)
    if (FT_New_Face(lib, paths[i], 0, &face) == 0) return face;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "[asset-gen-scene] usage: asset-gen-scene <assets-dir> <room-file>\n");
    return 2;
  }
  const fs::path out = argv[1];
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return 1;
  const char* const sans[] = {"/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                              "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
  const char* const serif[] = {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc",
                               "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                               "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};
  FT_Face legacy = open_font(lib, sans, 2), classic = open_font(lib, serif, 3);
  if (!legacy || !classic) {
    std::fprintf(stderr, "[asset-gen-scene] no CJK font found (fonts-noto-cjk)\n");
    return 1;
  }
  // Everything that draws characters runs here, while the faces are open. The chain stops at the
  // first failure, but the releases below run either way.
  bool ok = write_atlas(legacy, false, out / "zi3z-piece-surface-legacy.webp") &&
            write_atlas(classic, true, out / "zi3z-piece-surface-classic.webp") && write_debris(classic, out);
  // Faces go before the library, which would otherwise destroy them itself and leave these handles
  // dangling.
  FT_Done_Face(legacy);
  FT_Done_Face(classic);
  FT_Done_FreeType(lib);
  if (!ok) return 1;

  const Palette ink{{170, 182, 188}, {222, 214, 196}, {128, 140, 146}, {46, 54, 52}, {214, 210, 198}};
  const Palette light{{206, 226, 240}, {246, 240, 228}, {168, 190, 204}, {104, 128, 124}, {240, 238, 232}};
  // None of these images needs a font. The PNG shares palette, seed and aspect ratio with the wide
  // scene, so it shows the same ridges at a smaller size, without grain.
  ok = write_dark_stone(out / "approved/dark-stone-texture.webp") &&
       write_backdrop(out / "approved/tarsu-scene-wide.webp", 1920, 1080, ink, 1234) &&
       write_png(out / "approved/mountain-backdrop.png", paint_backdrop(1280, 720, ink, 1234, 0.0)) &&
       write_backdrop(out / "theme/liquid-light/scene-wide.webp", 1920, 1080, light, 4321) &&
       write_backdrop(out / "theme/liquid-light/scene-tall.webp", 1080, 1920, light, 4321) && write_room(argv[2]);
  return ok ? 0 : 1;
}
