/*
 * Rasterises two short lines of text with FreeType into one transparent image. The first font that
 * opens is used for both lines; each line is measured first and then drawn centred on its own x
 * position. Code points come from a small UTF-8 decoder, and glyph coverage becomes alpha. The
 * font's file bytes have to stay in memory for as long as its face is in use.
 */
#include "velqa-scene/river_text.hpp"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <fstream>
#include <iterator>
#include <string>

namespace velqa::scene {

namespace {

constexpr float kPixelSize = 27.0f;
// Pixels from the top of the image down to the line on which the letters stand.
constexpr float kBaseline = 73.45f;
constexpr std::array<uint8_t, 3> kIvory{187, 170, 124};

struct Line {
  std::string_view text;
  float centre;
};
constexpr std::array<Line, 2> kLines{{{"S Ô N G   S Ở", 260.0f}, {"C Õ I   H Á N", 764.0f}}};

// Owns the library, the face and the file bytes the face reads from.
struct Font {
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  std::vector<unsigned char> bytes;
  Font() = default;
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;
  // The face goes before its library. The bytes member is released after this body, as FreeType
  // reads a memory face from the caller's buffer without copying it.
  ~Font() {
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
};

bool open_font(Font& f, std::string_view path) {
  std::ifstream in{std::string(path), std::ios::binary};
  if (!in) return false;
  f.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in.good() && !in.eof()) return false;
  if (f.bytes.empty()) return false;
  // Index 0 takes the first font of a collection such as a .ttc.
  if (FT_New_Memory_Face(f.lib, f.bytes.data(), FT_Long(f.bytes.size()), 0, &f.face) != 0) {
    f.face = nullptr;
    return false;
  }
  // A width of 0 means the same as the height. On failure the face stays open, and the caller
  // closes it.
  return FT_Set_Pixel_Sizes(f.face, 0, FT_UInt(kPixelSize)) == 0;
}

// Code points of UTF-8 text; the literals above are well formed.
std::vector<char32_t> decode(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    // The mask strips the length bits of the lead byte. Bytes C3 94 give n = 2, then C3 & 1F = 3,
    // then 3 << 6 | 14 = D4, the code point of Ô.
    char32_t cp = n == 1 ? c : c & (0x7F >> n);
    for (int k = 1; k < n && i + size_t(k) < s.size(); ++k)
      cp = (cp << 6) | (static_cast<unsigned char>(s[i + size_t(k)]) & 0x3F);
    out.push_back(cp);
    i += size_t(n);
  }
  return out;
}

float advance_of(FT_Face face, FT_UInt glyph) {
  // A glyph that fails to load counts as zero width, matching draw_line, which skips it without
  // moving the pen.
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING) != 0) return 0.0f;
  // FreeType gives advances in 1/64 pixel.
  return float(face->glyph->advance.x) / 64.0f;
}

void draw_line(FT_Face face, const Line& line, std::vector<uint8_t>& px) {
  std::vector<FT_UInt> glyphs;
  float w = 0;
  for (char32_t cp : decode(line.text)) {
    FT_UInt g = FT_Get_Char_Index(face, FT_ULong(cp));  // 0 when the font has none
    glyphs.push_back(g);
    w += advance_of(face, g);
  }
  float pen = line.centre - 0.5f * w;
  for (FT_UInt g : glyphs) {
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING | FT_LOAD_RENDER) != 0) continue;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    const float xmin = float(slot->bitmap_left);
    const float height = float(bm.rows);
    const float ymin = float(slot->bitmap_top) - height;
    for (unsigned r = 0; r < bm.rows; ++r) {
      // Image rows grow downwards while bitmap_top counts upwards from the baseline. With a top of
      // 20, row 0 lands at 73.45 - 20 = 53.45, so y = 53.
      int y = int(std::trunc(kBaseline - ymin - height + float(r)));
      if (y < 0 || y >= int(kRiverHeight)) continue;
      // Rows are pitch bytes apart, which may differ from the width.
      const unsigned char* row = bm.buffer + std::ptrdiff_t(r) * bm.pitch;
      for (unsigned c = 0; c < bm.width; ++c) {
        uint8_t k = row[c];
        // Skipping empty pixels keeps a glyph's box from erasing a neighbour it overlaps.
        if (k == 0) continue;
        int x = int(std::trunc(pen + xmin + float(c)));
        if (x < 0 || x >= int(kRiverWidth)) continue;
        uint8_t* p = &px[(size_t(y) * kRiverWidth + size_t(x)) * 4];
        p[0] = kIvory[0], p[1] = kIvory[1], p[2] = kIvory[2], p[3] = k;
      }
    }
    pen += float(slot->advance.x) / 64.0f;
  }
}

}  // namespace

std::optional<RiverImage> render_river_inscription_with(std::span<const std::string_view> font_paths) {
  Font font;
  if (FT_Init_FreeType(&font.lib) != 0) return std::nullopt;
  bool found = false;
  for (auto path : font_paths) {
    if (open_font(font, path)) {
      found = true;
      break;
    }
    // The face has to be closed before its bytes are cleared, and both reset so that the next path
    // starts afresh.
    if (font.face) FT_Done_Face(font.face), font.face = nullptr;
    font.bytes.clear();
  }
  if (!found) return std::nullopt;
  RiverImage img;
  img.pixels.assign(size_t(kRiverWidth) * kRiverHeight * 4, 0);
  for (const auto& line : kLines) draw_line(font.face, line, img.pixels);
  return img;
}

std::optional<RiverImage> render_river_inscription() { return render_river_inscription_with(RIVER_FONT_PATHS); }

}  // namespace velqa::scene
