// The room environment image, generated at build time by tools/asset-gen-scene and linked
// in whole.
#include "velqa-scene/scene_build.hpp"

#ifdef VELQA_ROOM_ENV_FILE
asm(".section .rodata\n.balign 16\n.global velqa_room_env_start\nvelqa_room_env_start:\n"
    ".incbin \"" VELQA_ROOM_ENV_FILE "\"\n.global velqa_room_env_end\nvelqa_room_env_end:\n.previous\n");
extern "C" const uint8_t velqa_room_env_start[];
extern "C" const uint8_t velqa_room_env_end[];
#endif

namespace velqa::scene {

std::span<const uint8_t> room_environment_bytes() {
#ifdef VELQA_ROOM_ENV_FILE
  return {velqa_room_env_start, size_t(velqa_room_env_end - velqa_room_env_start)};
#else
  return {};
#endif
}

}  // namespace velqa::scene
