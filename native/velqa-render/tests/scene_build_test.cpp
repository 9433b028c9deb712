/*
 * Checks procedural cloth textures and the file probe for a face set. The cloth test works out the
 * first pixel by hand and then averages over the whole image. The probe test builds a scratch
 * folder under the build directory and changes one entry at a time, so each answer hangs on that
 * entry.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "velqa-render/scene/scene_build.hpp"

using namespace velqa::render;
namespace fs = std::filesystem;

namespace {

std::string fmt_name(char s, char k) { return std::string("zi3z-classic-face-") + s + k + ".webp"; }

TEST(SceneBuild, ClothIsDeterministicWithItsVariantBase) {
  auto a = procedural_cloth_texture(512, 0), b = procedural_cloth_texture(512, 0);
  ASSERT_EQ(a.pixels.size(), 512u * 512u * 4u);
  EXPECT_EQ(a.pixels, b.pixels);
  // First pixel: x = y = 0 gives g = 52 * |sin 0|^15 = 0 for green and 0 for grey.
  uint32_t c = 23819u * 1664525u + 1013904223u;
  // c wraps modulo 2^32 to 2006519534, about 0.4672 of the range, so n is about -0.59: green byte
  // 89 here, grey byte 91 below.
  double n = (double(c) / 4294967296.0 - 0.5) * 18.0;
  EXPECT_EQ(a.pixels[1], uint8_t(std::round(90 + n)));
  auto grey = procedural_cloth_texture(1024, 1);
  ASSERT_EQ(grey.pixels.size(), 1024u * 1024u * 4u);
  EXPECT_EQ(grey.pixels[0], uint8_t(std::round(92 + n)));
  double green = 0;
  // The bytes promote to int before subtracting, so a pixel with less green than red counts as
  // negative and doesn't wrap.
  for (size_t i = 0; i < a.pixels.size(); i += 4) green += a.pixels[i + 1] - a.pixels[i];
  EXPECT_GT(green / (512.0 * 512.0), 40.0) << "variant 0 is green";
}

TEST(SceneBuild, FaceSetNeedsTheInteriorAndAllFourteenFaces) {
  const fs::path dir = fs::path(VELQA_BINARY_DIR) / "scene_build_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto touch = [&](const std::string& n) { std::ofstream(dir / n) << "x"; };
  touch("zi3z-classic-interior.webp");
  // A string_view leaves out the literal's closing NUL, which a loop over the bare literal would
  // visit too. The pairs make 14 names, and skipping "rp" leaves 13.
  for (char s : std::string_view("br"))
    for (char k : std::string_view("kaehrcp"))
      if (!(s == 'r' && k == 'p')) touch(fmt_name(s, k));
  EXPECT_FALSE(probe_face_set(dir, "classic"));
  touch("zi3z-classic-face-rp.webp");
  EXPECT_TRUE(probe_face_set(dir, "classic"));
  fs::remove(dir / "zi3z-classic-interior.webp");
  fs::create_directory(dir / "zi3z-classic-interior.webp");  // a folder is not a regular file
  EXPECT_FALSE(probe_face_set(dir, "classic"));
  fs::remove_all(dir);
}

}  // namespace
