/*
 * Builds triangle lists for the board's lines, selection ring and jade pieces, and turns a
 * finished list into a GPU mesh. The primitives append to whatever list they are given and share
 * no state, so several shapes can be gathered in one list before upload. Grid lines go through the
 * tube primitive, while the ring and the piece rims share one torus routine that takes its normals
 * from the caller. Uploading empties the list, so it has to be the last step for that list.
 */
#include "velqa-scene/meshes.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "velqa-scene/vec3_math.hpp"

namespace velqa::scene {

namespace {

constexpr float kTauF = 2.0f * std::numbers::pi_v<float>;

void push_vertex(SceneVertexList& list, Vec3f p, Vec3f n, Vec2f uv, Vec3f colour) {
  list.push_back(SceneVertex{p, n, uv, colour, 0});
}

// Quad (a, b, c, d) as triangles (a, b, c) and (a, c, d), one normal for all six.
void push_quad_flat(SceneVertexList& list, const std::array<Vec3f, 4>& q, const std::array<Vec2f, 4>& uv, Vec3f n,
                    Vec3f colour) {
  for (int i : {0, 1, 2, 0, 2, 3}) push_vertex(list, q[i], n, uv[i], colour);
}

// Both ends lie at a fixed height so that the line stands clear of the board at y = 0. With width
// 0.0007 the tube spans about y = 0.0005 to 0.0011.
void push_seg(SceneVertexList& list, float x0, float z0, float x1, float z1, Vec3f colour, float width) {
  constexpr float y = 0.0008f;
  push_tube(list, {x0, y, z0}, {x1, y, z1}, colour, width);
}

// A torus about the y axis; `normal_of` gives each surface point's normal.
template <class NormalOf>
void push_torus(SceneVertexList& list, float major, float minor, float centre_y, uint32_t around, uint32_t tube,
                Vec3f colour, bool with_uv, NormalOf normal_of) {
  auto point = [&](uint32_t i, uint32_t j) {
    float phi = float(i) * kTauF / float(around), theta = float(j) * kTauF / float(tube);
    float rho = major + minor * std::cos(theta);
    return Vec3f{std::cos(phi) * rho, centre_y + minor * std::sin(theta), std::sin(phi) * rho};
  };
  for (uint32_t i = 0; i < around; ++i) {
    for (uint32_t j = 0; j < tube; ++j) {
      // Corner indices run up to around and tube without wrapping. The closing cells therefore get
      // uv 1 and not 0, which keeps the texture from running backwards across the seam.
      const std::array<std::pair<uint32_t, uint32_t>, 4> cell{{{i, j}, {i + 1, j}, {i + 1, j + 1}, {i, j + 1}}};
      for (int k : {0, 1, 2, 0, 2, 3}) {
        auto [a, b] = cell[k];
        Vec3f p = point(a, b);
        Vec2f uv = with_uv ? Vec2f{float(a) / float(around), float(b) / float(tube)} : Vec2f{0, 0};
        push_vertex(list, p, normal_of(a, b, p), uv, colour);
      }
    }
  }
}

}  // namespace

// The winding decides the direction of the normal: swapping two points flips it.
void push_triangle(SceneVertexList& list, Vec3f p0, Vec3f p1, Vec3f p2, const std::array<Vec2f, 3>& uv, Vec3f colour) {
  Vec3f n = normalize(cross(sub(p1, p0), sub(p2, p0)));
  push_vertex(list, p0, n, uv[0], colour);
  push_vertex(list, p1, n, uv[1], colour);
  push_vertex(list, p2, n, uv[2], colour);
}

void push_plane(SceneVertexList& list, Vec3f colour, float y, float width, float depth) {
  float w = width / 2, d = depth / 2;
  // For positive width and depth this corner order gives both triangles the normal +y.
  Vec3f a{w, y, -d}, b{-w, y, -d}, c{-w, y, d}, e{w, y, d};
  push_triangle(list, a, b, c, {{{1, 1}, {0, 1}, {0, 0}}}, colour);
  push_triangle(list, a, c, e, {{{1, 1}, {0, 0}, {1, 0}}}, colour);
}

void push_box(SceneVertexList& list, Vec3f centre, Vec3f size, Vec3f colour) {
  float x0 = centre[0] - size[0] / 2, x1 = centre[0] + size[0] / 2;
  float y0 = centre[1] - size[1] / 2, y1 = centre[1] + size[1] / 2;
  float z0 = centre[2] - size[2] / 2, z1 = centre[2] + size[2] / 2;
  // Faces in the order top, bottom, +x, -x, +z, -z. With positive sizes only the bottom's winding
  // yields an outward normal, so lighting relies on the shader turning the others. The corner
  // order also fixes how the uv below lies on each face.
  const std::array<std::array<Vec3f, 4>, 6> faces{{
      {{{x0, y1, z0}, {x1, y1, z0}, {x1, y1, z1}, {x0, y1, z1}}},
      {{{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}},
      {{{x1, y0, z1}, {x1, y1, z1}, {x1, y1, z0}, {x1, y0, z0}}},
      {{{x0, y0, z0}, {x0, y1, z0}, {x0, y1, z1}, {x0, y0, z1}}},
      {{{x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}}},
      {{{x1, y0, z0}, {x1, y1, z0}, {x0, y1, z0}, {x0, y0, z0}}},
  }};
  for (const auto& f : faces) {
    push_triangle(list, f[0], f[1], f[2], {{{0, 1}, {1, 1}, {1, 0}}}, colour);
    push_triangle(list, f[0], f[2], f[3], {{{0, 1}, {1, 0}, {0, 0}}}, colour);
  }
}

// Sets up two directions u and v at right angles to the segment, places six corners around each
// end and joins them with flat sides. The width is measured from corner to opposite corner; across
// two flat sides the tube is about 0.87 of it.
void push_tube(SceneVertexList& list, Vec3f p0, Vec3f p1, Vec3f colour, float width) {
  Vec3f d = sub(p1, p0);
  float len = length(d);
  // Guards the division by len below; a zero-length segment has no direction to build on.
  if (len < 1e-9f) return;
  Vec3f a = scale(d, 1.0f / len);
  // The cross product with +y shrinks to nothing for a nearly vertical segment, so such a segment
  // uses +x as its reference.
  Vec3f ref = std::fabs(a[1]) >= 0.99f ? Vec3f{1, 0, 0} : Vec3f{0, 1, 0};
  Vec3f u = normalize(cross(a, ref));
  Vec3f v = normalize(cross(a, u));
  float r = width / 2;
  std::array<Vec3f, 6> dir;
  for (int k = 0; k < 6; ++k) {
    float t = float(k) * kTauF / 6.0f;
    dir[k] = add(scale(u, std::cos(t)), scale(v, std::sin(t)));
  }
  for (int k = 0; k < 6; ++k) {
    int k1 = (k + 1) % 6;
    // The sum of two neighbouring corner directions points through the middle of the side: corners
    // at 0 and 60 degrees give a normal at 30.
    Vec3f n = normalize(add(dir[k], dir[k1]));
    push_quad_flat(
        list,
        {add(p0, scale(dir[k], r)), add(p0, scale(dir[k1], r)), add(p1, scale(dir[k1], r)), add(p1, scale(dir[k], r))},
        {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, n, colour);
  }
}

void push_disc(SceneVertexList& list, uint32_t segments, Vec3f colour, float y, float radius) {
  // The normal is written out because this winding would give -y through push_triangle.
  const Vec3f up{0, 1, 0};
  for (uint32_t i = 0; i < segments; ++i) {
    float t0 = float(i) * kTauF / float(segments), t1 = float(i + 1) * kTauF / float(segments);
    float c0 = std::cos(t0), s0 = std::sin(t0), c1 = std::cos(t1), s1 = std::sin(t1);
    push_vertex(list, {0, y, 0}, up, {0.5f, 0.5f}, colour);
    push_vertex(list, {radius * c0, y, radius * s0}, up, {0.5f + 0.5f * c0, 0.5f + 0.5f * s0}, colour);
    push_vertex(list, {radius * c1, y, radius * s1}, up, {0.5f + 0.5f * c1, 0.5f + 0.5f * s1}, colour);
  }
}

void build_grid_mesh(SceneVertexList& list) {
  const Vec3f line{0.47932f, 0.35640f, 0.14413f};
  const Vec3f mark{0.46208f, 0.35640f, 0.17144f};
  constexpr float lw = 0.0007f, mw = 0.0005f;
  // The ten ranks, 0.06 apart from (0 - 4.5) * 0.06 to (9 - 4.5) * 0.06.
  for (float z : {-0.27f, -0.21f, -0.15f, -0.09f, -0.03f, 0.03f, 0.09f, 0.15f, 0.21f, 0.27f})
    push_seg(list, -0.24f, z, 0.24f, z, line, lw);
  for (int i = -4; i <= 4; ++i) {
    float x = 0.06f * float(i);
    // The two outer files run the full depth. Inner files break between z = -0.03 and 0.03, that
    // is between ranks 4 and 5, leaving the strip across the middle open.
    if (i == -4 || i == 4) {
      push_seg(list, x, -0.27f, x, 0.27f, line, lw);
    } else {
      push_seg(list, x, -0.27f, x, -0.03f, line, lw);
      push_seg(list, x, 0.03f, x, 0.27f, line, lw);
    }
  }
  // Two crosses, each from file 3 to file 5: the first over ranks 0 to 2, the second over ranks 7
  // to 9.
  push_seg(list, -0.06f, -0.27f, 0.06f, -0.15f, line, lw);
  push_seg(list, 0.06f, -0.27f, -0.06f, -0.15f, line, lw);
  push_seg(list, -0.06f, 0.15f, 0.06f, 0.27f, line, lw);
  push_seg(list, 0.06f, 0.15f, -0.06f, 0.27f, line, lw);

  // Pairs of file and rank that get corner marks.
  constexpr std::array<std::pair<int, int>, 14> points{
      {{1, 2}, {7, 2}, {1, 7}, {7, 7}, {0, 3}, {0, 6}, {2, 3}, {2, 6}, {4, 3}, {4, 6}, {6, 3}, {6, 6}, {8, 3}, {8, 6}}};
  for (auto [file, rank] : points) {
    float x = float(file - 4) * 0.06f, z = (float(rank) - 4.5f) * 0.06f;
    for (float side : {-1.0f, 1.0f}) {
      // Points on the outer files have marks on their inner side alone; the others would lie off
      // the grid.
      if ((side < 0 && file == 0) || (side > 0 && file == 8)) continue;
      // Each mark is an L whose corner sits 0.004 off the point and whose arms reach out to 0.01.
      // For file 1, rank 2 the point is (-0.18, -0.15), and its mark with side 1 and dz 1 has its
      // corner at (-0.176, -0.146) and arms ending at x = -0.17 and z = -0.14.
      float cx = x + side * 0.004f, ax = x + side * 0.01f;
      for (float dz : {-1.0f, 1.0f}) {
        float cz = z + dz * 0.004f;
        push_seg(list, cx, cz, ax, cz, mark, mw);
        push_seg(list, cx, cz, cx, z + dz * 0.01f, mark, mw);
      }
    }
  }
}

// The ring's outer radius is 0.0257, so it fits in a 0.06 square, and its lowest point is y =
// 0.0019. Normals are computed from the two angles, which shades the tube as round and not
// faceted.
void build_marker_mesh(SceneVertexList& list, Vec3f colour) {
  constexpr uint32_t kAround = 64, kTube = 8;
  push_torus(list, 0.0246f, 0.0011f, 0.003f, kAround, kTube, colour, true, [&](uint32_t i, uint32_t j, Vec3f) {
    float phi = float(i) * kTauF / float(kAround), theta = float(j) * kTauF / float(kTube);
    return normalize({std::cos(phi) * std::cos(theta), std::sin(theta), std::sin(phi) * std::cos(theta)});
  });
}

// Revolves a profile of (radius, height) points about the y axis for the body, then adds two thin
// tori near the lower and upper edge. The profile starts and ends at radius 0, which closes the
// body with flat caps.
JadePieceMeshes build_jade_piece_meshes() {
  constexpr std::array<Vec2f, 10> profile{{{0, 0},
                                           {0.021f, 0},
                                           {0.0225f, 0.0004f},
                                           {0.0236f, 0.0015f},
                                           {0.024f, 0.003f},
                                           {0.024f, 0.013f},
                                           {0.0236f, 0.015f},
                                           {0.0225f, 0.0165f},
                                           {0.021f, 0.017f},
                                           {0, 0.017f}}};
  constexpr int kSegments = 48, kBands = 9;
  JadePieceMeshes out;

  SceneVertexList body;
  body.reserve(kBands * kSegments * 6);
  auto at = [&](int p, int j) {
    float t = float(j) * kTauF / float(kSegments);
    return Vec3f{profile[p][0] * std::cos(t), profile[p][1], profile[p][0] * std::sin(t)};
  };
  // The caps are flat. Elsewhere the tangent runs from the previous profile point to the next, so
  // neighbouring side bands share a normal at their common ring and shade smoothly. At point 4 the
  // tangent is (0.0004, 0.0115), giving a normal almost straight outward with a slight downward
  // tilt of about -0.035.
  auto normal_at = [&](int band, int p, Vec3f pos) -> Vec3f {
    if (band == 0) return {0, -1, 0};
    if (band == kBands - 1) return {0, 1, 0};
    const Vec2f& next = profile[std::min(p + 1, 9)];
    const Vec2f& prev = profile[std::max(p - 1, 0)];
    float tr = next[0] - prev[0], ty = next[1] - prev[1];
    float l = std::max(std::hypot(tr, ty), 1e-12f);
    tr /= l;
    ty /= l;
    float h = std::max(std::hypot(pos[0], pos[2]), 1e-9f);
    return {ty * pos[0] / h, -tr, ty * pos[2] / h};
  };
  for (int k = 0; k < kBands; ++k) {
    for (int j = 0; j < kSegments; ++j) {
      const std::array<std::pair<int, int>, 4> quad{{{k, j}, {k, j + 1}, {k + 1, j + 1}, {k + 1, j}}};
      for (int q : {0, 1, 2, 0, 2, 3}) {
        auto [p, seg] = quad[q];
        Vec3f pos = at(p, seg);
        push_vertex(body, pos, normal_at(k, p, pos), {0, 0}, kWhite);
      }
    }
  }
  // Drop the triangles that collapse at the axis.
  for (size_t t = 0; t + 2 < body.size(); t += 3) {
    Vec3f c = cross(sub(body[t + 1].position, body[t].position), sub(body[t + 2].position, body[t].position));
    // Compares the squared cross product, so the limit is a length of 1e-9. Each cap loses 48
    // triangles with two corners on the axis, leaving 768 triangles or 2304 vertices.
    if (c[0] * c[0] + c[1] * c[1] + c[2] * c[2] <= 1e-18f) continue;
    out.body.insert(out.body.end(), body.begin() + long(t), body.begin() + long(t) + 3);
  }

  constexpr float kRimMajor = 0.0227f;
  for (float c : {0.002f, 0.0172f}) {
    push_torus(out.rims, kRimMajor, 0.0011f, c, 48, 6, kWhite, false, [&](uint32_t, uint32_t, Vec3f p) {
      // Shrinks the horizontal part of p to its offset from the tube's centre circle. On the
      // outermost point, at radius 0.0238, that offset is 0.0011, the tube's own radius.
      float f = 1.0f - kRimMajor / std::hypot(p[0], p[2]);
      return normalize({p[0] * f, p[1] - c, p[2] * f});
    });
  }
  return out;
}

uint32_t upload_build_mesh(gpu::Device& device, std::vector<SceneMesh>& meshes, SceneVertexList& list,
                           const std::string& label) {
  SceneMesh mesh;
  // An empty list still gets a buffer of nonzero size; its vertex_count stays 0, so there is
  // nothing to draw.
  mesh.size = std::max<uint64_t>(sizeof(SceneVertex) * list.size(), 4);
  mesh.vertex_count = uint32_t(list.size());
  mesh.buffer = device.create_buffer({label, mesh.size, gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst});
  if (!list.empty())
    device.write_buffer(mesh.buffer, 0,
                        {reinterpret_cast<const uint8_t*>(list.data()), list.size() * sizeof(SceneVertex)});
  meshes.push_back(std::move(mesh));
  // Swapping with a temporary frees the memory, whereas clear() would keep the capacity.
  SceneVertexList().swap(list);
  return uint32_t(meshes.size() - 1);
}

}  // namespace velqa::scene
