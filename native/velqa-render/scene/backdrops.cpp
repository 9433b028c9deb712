/*
 * Builds tray meshes from boxes, a floor and four walls for each of two trays placed symmetrically
 * about x = 0, and uploads one mesh per spec.
 */
#include "velqa-render/scene/backdrops.hpp"

namespace velqa::render {

SceneVertexList build_tray_mesh(const TraySpec& spec) {
  const bool narrow = (spec.layout & 1) != 0;
  // With an offset of 0.322 the centre is 0.322 + 0.041 = 0.363, which puts the near side of the
  // inner wall at 0.326, just 0.004 past the offset.
  const float x = narrow ? float(double(spec.offset) + 0.004 + 0.006 + 0.031) : 0.432f;
  const float d = narrow ? 0.031f : 0.095f;
  const float b = narrow ? 0.448f : 0.36f;
  SceneVertexList list;
  list.reserve(360);
  for (float c : {-x, x}) {
    // Floor top and wall bottoms meet at y = -0.021 (-0.027 + 0.006 and 0.0015 - 0.0225).
    push_box(list, {c, -0.027f, 0}, {2 * d + 0.01f, 0.012f, 2 * b + 0.01f}, kWhite);
    push_box(list, {c - (d + 0.003f), 0.0015f, 0}, {0.006f, 0.045f, 2 * b + 0.012f}, kWhite);
    push_box(list, {c, 0.0015f, -(b + 0.003f)}, {2 * d + 0.012f, 0.045f, 0.006f}, kWhite);
    push_box(list, {c + (d + 0.003f), 0.0015f, 0}, {0.006f, 0.045f, 2 * b + 0.012f}, kWhite);
    push_box(list, {c, 0.0015f, b + 0.003f}, {2 * d + 0.012f, 0.045f, 0.006f}, kWhite);
  }
  return list;
}

std::array<uint32_t, 2> build_setup_trays(const std::array<TraySpec, 2>& specs, gpu::Device& device,
                                          std::vector<SceneMesh>& meshes) {
  auto a = build_tray_mesh(specs[0]);
  uint32_t ia = upload_build_mesh(device, meshes, a, "setup_trays");
  auto b = build_tray_mesh(specs[1]);
  uint32_t ib = upload_build_mesh(device, meshes, b, "setup_trays");
  return {ia, ib};
}

}  // namespace velqa::render
