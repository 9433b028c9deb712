// Writes the fourteen piece glyph images: 512 x 512 RGBA, the character centred in the
// side's ink colour, alpha carrying the coverage, lossless WebP. Deterministic.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <fmt/format.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "velqa-base/atomic_file.hpp"

namespace {

constexpr int kSize = 512;
// An em of 380 pixels leaves about 66 pixels of margin on each side of the 512-pixel image.
constexpr int kPixelSize = 380;
// Tried in order until one opens. These are font collections, and the face used is number 0 of the
// file.
const char* const kFonts[] = {"/usr/share/fonts/opentype/noto/NotoSerifCJK-Bold.ttc",
                              "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
                              "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"};

// The two letters make up the file name, as in zi3z-glyph-bk.webp for side b and kind k, and side
// 'r' selects the red ink.
struct Piece {
  char side, kind;
  char32_t glyph;
};
// Kinds in the order "kaehrcp": general, advisor, elephant, horse, chariot, cannon, soldier.
const Piece kPieces[] = {
    {'b', 'k', U'將'}, {'b', 'a', U'士'}, {'b', 'e', U'象'}, {'b', 'h', U'馬'}, {'b', 'r', U'車'},
    {'b', 'c', U'砲'}, {'b', 'p', U'卒'}, {'r', 'k', U'帥'}, {'r', 'a', U'仕'}, {'r', 'e', U'相'},
    {'r', 'h', U'傌'}, {'r', 'r', U'俥'}, {'r', 'c', U'炮'}, {'r', 'p', U'兵'},
};

// Passes the bytes on as a view, without copying them, and reduces the result to success or
// failure.
bool write_file(const std::filesystem::path& path, const uint8_t* data, size_t n) {
  return velqa::base::write_file_atomic(path, std::string_view(reinterpret_cast<const char*>(data), n)).has_value();
}

}  // namespace

// Returns 2 for wrong usage and 1 at the first failure; images written before that stay in place.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "[asset-gen-glyphs] usage: asset-gen-glyphs <assets-dir>\n");
    return 2;
  }
  const std::filesystem::path out = argv[1];
  std::error_code ec;
  std::filesystem::create_directories(out, ec);
  FT_Library lib;
  if (FT_Init_FreeType(&lib) != 0) return 1;
  FT_Face face = nullptr;
  for (const char* path : kFonts)
    if (FT_New_Face(lib, path, 0, &face) == 0) break;
  if (!face) {
    std::fprintf(stderr, "[asset-gen-glyphs] no CJK font found (fonts-noto-cjk)\n");
    return 1;
  }
  FT_Set_Pixel_Sizes(face, 0, kPixelSize);
  for (const Piece& p : kPieces) {
    if (FT_Load_Char(face, FT_ULong(p.glyph), FT_LOAD_RENDER) != 0) {
      std::fprintf(stderr, "[asset-gen-glyphs] cannot render %c%c\n", p.side, p.kind);
      return 1;
    }
    const FT_Bitmap& bm = face->glyph->bitmap;
    std::vector<uint8_t> px(size_t(kSize) * kSize * 4, 0);
    const uint8_t ink[3] = {uint8_t(p.side == 'r' ? 176 : 34), uint8_t(p.side == 'r' ? 32 : 30),
                            uint8_t(p.side == 'r' ? 26 : 28)};
    // Each pixel gets the ink colour up front, so the glyph loop has only the alpha byte to set
    // and soft edges carry the full ink colour rather than a darkened one.
    for (size_t i = 0; i < px.size(); i += 4) std::copy(ink, ink + 3, &px[i]);
    // Centre the ink box, not the advance box.
    const int x0 = (kSize - int(bm.width)) / 2, y0 = (kSize - int(bm.rows)) / 2;
    // A 360-wide bitmap starts at x0 = (512 - 360) / 2 = 76. One larger than the image gives a
    // negative start, and the range check below then crops it.
    for (unsigned r = 0; r < bm.rows; ++r)
      for (unsigned c = 0; c < bm.width; ++c) {
        int x = x0 + int(c), y = y0 + int(r);
        if (x < 0 || y < 0 || x >= kSize || y >= kSize) continue;
        // Offset 3 is the alpha byte. Rows are stepped by pitch, which may be larger than the
        // width and is signed, hence the signed index.
        px[(size_t(y) * kSize + size_t(x)) * 4 + 3] = bm.buffer[std::ptrdiff_t(r) * bm.pitch + c];
      }
    uint8_t* webp = nullptr;
    // The encoder allocates the output itself and returns 0 on failure, so n is tested before
    // anything is written.
    size_t n = WebPEncodeLosslessRGBA(px.data(), kSize, kSize, kSize * 4, &webp);
    // Formatted: with the shared precompiled header GCC 12 misreads the chained string + as out of bounds.
    const auto path = out / fmt::format("zi3z-glyph-{}{}.webp", p.side, p.kind);
    const bool ok = n > 0 && write_file(path, webp, n);
    // Freed before ok is tested, so the failure path releases the buffer as well.
    WebPFree(webp);
    if (!ok) {
      std::fprintf(stderr, "[asset-gen-glyphs] cannot write %s\n", path.c_str());
      return 1;
    }
  }
  // The face goes first, since it belongs to the library released next.
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
  return 0;
}
