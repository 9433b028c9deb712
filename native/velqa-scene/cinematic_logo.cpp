// The launch logo, straight from the baked-image generator's output.
#include <cstdint>
#include <span>

#include "velqa-scene/cinematic_launch.hpp"

#ifdef VELQA_BAKED_DIR
// Embeds the PNG in read-only data between two labels; .previous then restores the section that
// was active before.
asm(".section .rodata\n.balign 16\n.global velqa_launch_logo_start\nvelqa_launch_logo_start:\n"
    ".incbin \"" VELQA_BAKED_DIR "/logo.png\"\n.global velqa_launch_logo_end\nvelqa_launch_logo_end:\n.previous\n");
extern "C" {
extern const uint8_t velqa_launch_logo_start[], velqa_launch_logo_end[];
}
#endif

namespace velqa::scene {

// Points at static bytes, or is empty when VELQA_BAKED_DIR is undefined.
std::span<const uint8_t> launch_logo_png() {
#ifdef VELQA_BAKED_DIR
  return {velqa_launch_logo_start, velqa_launch_logo_end};
#else
  return {};
#endif
}

}  // namespace velqa::scene
