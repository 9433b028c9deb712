/*
 * Serves the PNG files held in the program's read-only data when VELQA_BAKED_DIR is defined at
 * compile time. A lookup scans the size table for the name and uses the position it finds as the
 * index into a parallel array of byte spans. The table, the embedded symbols and the spans
 * therefore have to stay in one order.
 */
#include "velqa-scene/baked_images.hpp"

#include <array>

namespace velqa::scene {
namespace {

// The sizes are constants, not read from the PNG data, so an image of another size needs its row
// changed too.
constexpr std::array<BakedImageInfo, 11> kTable{{
    {"soft.png", 64, 64},
    {"cloud.png", 128, 128},
    {"crack.png", 512, 512},
    {"shadow.png", 128, 128},
    {"card-victory.png", 1024, 576},
    {"card-defeat.png", 1024, 409},
    {"card-draw.png", 1024, 512},
    {"card-victory-red.png", 1024, 576},
    {"card-victory-green.png", 1024, 576},
    {"card-defeat-red.png", 1024, 409},
    {"card-defeat-green.png", 1024, 409},
}};

}  // namespace

#ifdef VELQA_BAKED_DIR
// Each file between a start and an end symbol, straight from the generator's output.
#define VELQA_INCBIN(sym, file)                                     \
  asm(".section .rodata\n.balign 16\n.global " #sym "_start\n" #sym \
      "_start:\n"                                                   \
      ".incbin \"" VELQA_BAKED_DIR "/" file "\"\n.global " #sym "_end\n" #sym "_end:\n.previous\n");
VELQA_INCBIN(velqa_baked_0, "soft.png")
VELQA_INCBIN(velqa_baked_1, "cloud.png")
VELQA_INCBIN(velqa_baked_2, "crack.png")
VELQA_INCBIN(velqa_baked_3, "shadow.png")
VELQA_INCBIN(velqa_baked_4, "card-victory.png")
VELQA_INCBIN(velqa_baked_5, "card-defeat.png")
VELQA_INCBIN(velqa_baked_6, "card-draw.png")
VELQA_INCBIN(velqa_baked_7, "card-victory-red.png")
VELQA_INCBIN(velqa_baked_8, "card-victory-green.png")
VELQA_INCBIN(velqa_baked_9, "card-defeat-red.png")
VELQA_INCBIN(velqa_baked_10, "card-defeat-green.png")
extern "C" {
extern const uint8_t velqa_baked_0_start[], velqa_baked_0_end[], velqa_baked_1_start[], velqa_baked_1_end[],
    velqa_baked_2_start[], velqa_baked_2_end[], velqa_baked_3_start[], velqa_baked_3_end[], velqa_baked_4_start[],
    velqa_baked_4_end[], velqa_baked_5_start[], velqa_baked_5_end[], velqa_baked_6_start[], velqa_baked_6_end[],
    velqa_baked_7_start[], velqa_baked_7_end[], velqa_baked_8_start[], velqa_baked_8_end[], velqa_baked_9_start[],
    velqa_baked_9_end[], velqa_baked_10_start[], velqa_baked_10_end[];
}
namespace {
// Entry i must hold the file named in row i of kTable; swapping rows in one array alone would
// return the wrong image without an error. The end label sits right after the last byte, so a
// span's length is its file's size.
const std::array<std::span<const uint8_t>, 11> kBytes{{
    {velqa_baked_0_start, velqa_baked_0_end},
    {velqa_baked_1_start, velqa_baked_1_end},
    {velqa_baked_2_start, velqa_baked_2_end},
    {velqa_baked_3_start, velqa_baked_3_end},
    {velqa_baked_4_start, velqa_baked_4_end},
    {velqa_baked_5_start, velqa_baked_5_end},
    {velqa_baked_6_start, velqa_baked_6_end},
    {velqa_baked_7_start, velqa_baked_7_end},
    {velqa_baked_8_start, velqa_baked_8_end},
    {velqa_baked_9_start, velqa_baked_9_end},
    {velqa_baked_10_start, velqa_baked_10_end},
}};
}  // namespace
#endif

std::span<const BakedImageInfo> baked_image_table() { return kTable; }

std::optional<std::span<const uint8_t>> baked_image_bytes(std::string_view name) {
  for (size_t i = 0; i < kTable.size(); ++i)
    if (kTable[i].name == name) {
#ifdef VELQA_BAKED_DIR
      // The span points into the program's own data, so it stays valid for the whole run and the
      // caller frees nothing.
      return kBytes[i];
#else
      // Without embedded files a listed name gives the same empty result as an unknown one.
      return std::nullopt;
#endif
    }
  return std::nullopt;
}

}  // namespace velqa::scene
