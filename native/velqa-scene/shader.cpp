/*
 * Turns the scene's GLSL template into compilable text in two steps. First the named placeholders
 * are filled in with constants, a generated point array and the room environment code; then a
 * stage is cut out of the result by putting a version line, an entry define and the colour helpers
 * in front of it. The same filled source serves every entry.
 */
#include "velqa-scene/shader.hpp"

#include <fmt/format.h>

#include <cmath>
#include <utility>

#include "velqa-scene/shaders/colour_glsl.hpp"
#include "velqa-scene/shaders/room_env_glsl.hpp"
#include "velqa-scene/shaders/scene_glsl.hpp"

namespace velqa::scene {
namespace {

// The search resumes after the inserted text, so a replacement containing the placeholder cannot
// loop. The search text must not be empty.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
}

}  // namespace

std::string_view scene_glsl_template() { return shaders::scene; }

// Points follow a golden-angle spiral; the square root gives each an equal share of the disk's
// area. Point 0 is (0.125, 0), and the last has radius about 0.992.
std::string poisson_disk_glsl() {
  std::string out = "vec2[32](";
  for (int i = 0; i < 32; ++i) {
    float r = std::sqrt((static_cast<float>(i) + 0.5f) / 32.0f);
    float theta = static_cast<float>(i) * 2.3999631f;
    float x = r * std::cos(theta);
    float y = r * std::sin(theta);
    if (i) out += ", ";
    out += fmt::format("vec2({:.6f}, {:.6f})", x, y);
  }
  out += ")";
  return out;
}

std::string scene_glsl_source(bool surface_is_srgb) {
  std::string s(shaders::scene);
  const std::pair<std::string_view, std::string> table[] = {
      {"{{NORMAL_BIAS}}", "0.0006"},
      {"{{DEPTH_BIAS}}", "0.00006"},
      {"{{SOFT_RADIUS}}", "2"},
      {"{{POISSON_ARRAY}}", poisson_disk_glsl()},
      {"{{POISSON_N}}", "32"},
      {"{{TO_OUTPUT}}", surface_is_srgb ? "// the target is sRGB: the hardware encodes on store"
                                        : "col = srgb_encode(clamp(col, 0.0, 1.0));"},
      {"{{EVENT_LIGHT_HEIGHT}}", "0.16"},
      {"{{EVENT_LIGHT_RANGE}}", "0.85"},
      {"{{ROOM_ENV}}", std::string(shaders::room_env)},
  };
  // Rows apply in order, so a placeholder inside inserted text is replaced only if its row comes
  // later.
  for (const auto& [from, to] : table) replace_all(s, from, to);
  return s;
}

std::string scene_glsl_stage(std::string_view source, std::string_view entry) {
  std::string s = "#version 450 core\n#define ENTRY_";
  s += entry;
  s += "\n";
  s += shaders::colour;
  s += source;
  return s;
}

}  // namespace velqa::scene
