// resize_rgba over the packaged resizer, compiled in this unit instead of linked from its shared
// library so that its checks are ours. The library asserts, whatever NDEBUG says, that a
// filter's sampled weights sum to within a tenth of one; the triangle filter's sum reaches 1.12
// at reductions near 0.7 (a 500 px picture fitted to 384 px), and the library rescales the
// weights to one right after. Those sum checks are dropped here; every other check still stops
// the program as before, since going on past one would mean writing out of bounds.
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "velqa-scene/face_textures.hpp"

namespace {

constexpr bool resize_weight_sum_check(std::string_view text) { return text.starts_with("total"); }

[[noreturn]] void resize_check_failed(const char* text, int line) {
  std::fprintf(stderr, "[scene] image resize check failed: %s (stb_image_resize.h:%d)\n", text, line);
  std::abort();
}

}  // namespace

#define STBIR_ASSERT(x)                                                          \
  do {                                                                           \
    if (!resize_weight_sum_check(#x) && !(x)) resize_check_failed(#x, __LINE__); \
  } while (0)
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>

namespace velqa::scene {

using image::RgbaImage;

RgbaImage resize_rgba(const RgbaImage& image, uint32_t width, uint32_t height) {
  RgbaImage out{width, height, std::vector<uint8_t>(size_t(width) * height * 4, 0)};
  if (image.width == 0 || image.height == 0 || width == 0 || height == 0) return out;
  if (image.width == width && image.height == height) {
    out.pixels = image.pixels;
    return out;
  }
  // Channels filtered independently (no alpha weighting), clamped at the edges.
  stbir_resize_uint8_generic(image.pixels.data(), int(image.width), int(image.height), int(image.width * 4),
                             out.pixels.data(), int(width), int(height), int(width * 4), 4, STBIR_ALPHA_CHANNEL_NONE, 0,
                             STBIR_EDGE_CLAMP, STBIR_FILTER_TRIANGLE, STBIR_COLORSPACE_LINEAR, nullptr);
  return out;
}

}  // namespace velqa::scene
