// Procedural meshes of the board's furniture: primitive builders that append flat,
// unindexed triangles (three scene vertices each) to a vertex list, the meshes built from
// them, and the build-time upload of a finished list.
//
// Scene units: one board square is 0.06, y up, board centre at the origin; files run
// along x ((file - 4) * 0.06), ranks along z ((rank - 4.5) * 0.06).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/tables.hpp"

namespace velqa::scene {

using Vec3f = std::array<float, 3>;
using Vec2f = std::array<float, 2>;
using SceneVertexList = std::vector<SceneVertex>;

inline constexpr Vec3f kWhite{1, 1, 1};

// All three vertices get the face normal normalize((p1 - p0) x (p2 - p0)).
void push_triangle(SceneVertexList& list, Vec3f p0, Vec3f p1, Vec3f p2, const std::array<Vec2f, 3>& uv, Vec3f colour);
// Horizontal rectangle centred on the origin, two triangles.
void push_plane(SceneVertexList& list, Vec3f colour, float y, float width, float depth);
// Axis-aligned box, twelve triangles; some normals point inwards (the shader orients them).
void push_box(SceneVertexList& list, Vec3f centre, Vec3f size, Vec3f colour);
// Hexagonal tube without end caps, 36 vertices; segments shorter than 1e-9 add nothing.
void push_tube(SceneVertexList& list, Vec3f p0, Vec3f p1, Vec3f colour, float width);
// Flat disc of n triangles about the y axis.
void push_disc(SceneVertexList& list, uint32_t segments, Vec3f colour, float y, float radius);

// Grid lines, palace diagonals and point marks, with their own colours.
void build_grid_mesh(SceneVertexList& list);
// Selection ring: a 64 x 8 torus, 3072 vertices.
void build_marker_mesh(SceneVertexList& list, Vec3f colour);

struct JadePieceMeshes {
  SceneVertexList body;  // "jade_son"
  SceneVertexList rims;  // "jade_rims"
};
JadePieceMeshes build_jade_piece_meshes();

// Buffer of 48 n bytes (4 when empty), vertices written once; the list is released.
// Returns the new mesh's index in `meshes`.
uint32_t upload_build_mesh(gpu::Device& device, std::vector<SceneMesh>& meshes, SceneVertexList& list,
                           const std::string& label);

}  // namespace velqa::scene
