// Surroundings of the board: the set-up trays beside it where pieces lie while a position
// is set up. Two tray pairs are built and uploaded; the frame render picks one.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "velqa-render/scene/meshes.hpp"

namespace velqa::render {

// One tray pair's placement; only bit 0 of `layout` is read, `offset` only when it is set.
struct TraySpec {
  uint32_t layout = 0;
  float offset = 0;
};

inline constexpr TraySpec kTrayA{0, 0.0f};
inline constexpr TraySpec kTrayB{1, 0.322f};

// Ten boxes: the tray at -X, then the one at +X; 360 vertices.
SceneVertexList build_tray_mesh(const TraySpec& spec);
// Both pairs uploaded as "setup_trays", A's index first.
std::array<uint32_t, 2> build_setup_trays(const std::array<TraySpec, 2>& specs, gpu::Device& device,
                                          std::vector<SceneMesh>& meshes);

}  // namespace velqa::render
