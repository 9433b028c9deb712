#include <gtest/gtest.h>

#include <cmath>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/backdrops.hpp"
#include "velqa-scene/meshes.hpp"

using namespace velqa::scene;

namespace {

float len(Vec3f v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct CountCase {
    const char* name;
    SceneVertexList (*build)();
    size_t vertices;
};

SceneVertexList one(void (*f)(SceneVertexList&)) {
    SceneVertexList l;
    f(l);
    return l;
}

// 126 tube segments: 10 ranks, 16 file pieces, 4 diagonals, 96 mark arms.
const CountCase kCounts[] = {
    {"grid", [] { return one(build_grid_mesh); }, 126 * 36},
    {"marker",
     [] {
         SceneVertexList l;
         build_marker_mesh(l, kWhite);
         return l;
     },
     3072},
    // 2592 before the 96 triangles that touch the axis twice are dropped.
    {"jade_body", [] { return build_jade_piece_meshes().body; }, 2592 - 96 * 3},
    {"jade_rims", [] { return build_jade_piece_meshes().rims; }, 2 * 48 * 6 * 6},
    {"plane",
     [] {
         SceneVertexList l;
         push_plane(l, kWhite, -0.062f, 200, 200);
         return l;
     },
     6},
    {"box",
     [] {
         SceneVertexList l;
         push_box(l, {0, -0.0005f, 0}, {0.535f, 0.0012f, 0.594f}, kWhite);
         return l;
     },
     36},
    {"dot",
     [] {
         SceneVertexList l;
         push_disc(l, 24, kWhite, 0.0015f, 0.00768f);
         return l;
     },
     72},
    {"dust",
     [] {
         SceneVertexList l;
         push_disc(l, 12, kWhite, 0, 0.001f);
         return l;
     },
     36},
    {"tray_a",
     [] {
         return build_tray_mesh({0, 0});
     },
     360},
    {"tray_b",
     [] {
         return build_tray_mesh({1, 0.322f});
     },
     360},
};

TEST(SceneMeshes, VertexCountsOfEveryBuiltMesh) {
    for (const auto& c : kCounts) {
        auto l = c.build();
        EXPECT_EQ(l.size(), c.vertices) << c.name;
        for (const auto& v : l) {
            ASSERT_EQ(v.pad, 0.0f) << c.name;
            ASSERT_TRUE(std::isfinite(v.normal[0]) && std::isfinite(v.normal[1]) && std::isfinite(v.normal[2]))
                << c.name;
        }
    }
}

TEST(SceneMeshes, GridLeavesTheRiverOpenExceptOuterFiles) {
    auto l = one(build_grid_mesh);
    // Only tubes of the grid lines (the first 30 segments) can reach the river band.
    for (size_t i = 0; i < 30 * 36; i += 36) {
        float zmin = 1, zmax = -1, x = l[i].position[0];
        for (size_t k = i; k < i + 36; ++k) {
            zmin = std::min(zmin, l[k].position[2]);
            zmax = std::max(zmax, l[k].position[2]);
        }
        bool crosses = zmin < -0.031f && zmax > 0.031f;
        if (crosses) { EXPECT_NEAR(std::fabs(x), 0.24f, 0.001f) << "segment " << i / 36; }
    }
    // Marks of file 0 lie right of x = -0.24, of file 8 left of 0.24.
    for (size_t i = 30 * 36; i < l.size(); ++i) {
        EXPECT_GT(l[i].position[0], -0.2401f);
        EXPECT_LT(l[i].position[0], 0.2401f);
        EXPECT_NEAR(l[i].position[1], 0.0008f, 0.0003f);
    }
}

TEST(SceneMeshes, TubeGeometry) {
    SceneVertexList l;
    push_tube(l, {0, 0, 0}, {0, 1e-10f, 0}, kWhite, 0.01f);
    EXPECT_TRUE(l.empty());
    // Vertical: reference axis x, so the ring lies in the x-z plane at radius 0.005.
    push_tube(l, {0, 0, 0}, {0, 1, 0}, kWhite, 0.01f);
    ASSERT_EQ(l.size(), 36u);
    for (const auto& v : l) {
        EXPECT_NEAR(std::hypot(v.position[0], v.position[2]), 0.005f, 1e-6f);
        EXPECT_NEAR(v.normal[1], 0.0f, 1e-6f);
        EXPECT_NEAR(len(v.normal), 1.0f, 1e-5f);
        // Outward: the normal points away from the axis.
        EXPECT_GT(v.normal[0] * v.position[0] + v.normal[2] * v.position[2], 0.0f);
    }
}

TEST(SceneMeshes, BoxAndPlaneFollowTheirCornerTables) {
    SceneVertexList l;
    push_box(l, {1, 2, 3}, {2, 4, 6}, kWhite);
    // First face is y1 with corner A (x0, y1, z0) and a normal of -y.
    EXPECT_EQ(l[0].position, (Vec3f{0, 4, 0}));
    EXPECT_EQ(l[0].uv, (Vec2f{0, 1}));
    EXPECT_NEAR(l[0].normal[1], -1.0f, 1e-6f);
    SceneVertexList p;
    push_plane(p, kWhite, 0.5f, 2, 4);
    EXPECT_EQ(p[0].position, (Vec3f{1, 0.5f, -2}));
    EXPECT_EQ(p[5].uv, (Vec2f{1, 0}));
    EXPECT_NEAR(std::fabs(p[0].normal[1]), 1.0f, 1e-6f);
}

TEST(SceneMeshes, JadeNormalsAndRims) {
    auto m = build_jade_piece_meshes();
    for (size_t t = 0; t < m.body.size(); t += 3) {
        const auto& v = m.body[t];
        EXPECT_NEAR(len(v.normal), 1.0f, 1e-4f);
    }
    for (const auto& v : m.rims) {
        float h = std::hypot(v.position[0], v.position[2]);
        EXPECT_NEAR(len(v.normal), 1.0f, 1e-4f);
        // The normal points from the tube's centre circle to the surface point.
        float c = v.position[1] < 0.01f ? 0.002f : 0.0172f;
        float radial = (h - 0.0227f) / 0.0011f, vert = (v.position[1] - c) / 0.0011f;
        float nh = (v.normal[0] * v.position[0] + v.normal[2] * v.position[2]) / h;
        EXPECT_NEAR(nh, radial, 2e-3f);
        EXPECT_NEAR(v.normal[1], vert, 2e-3f);
    }
}

TEST(SceneMeshes, TrayDimensions) {
    struct Case {
        TraySpec spec;
        float x, width, length;
    };
    // Layout bit 0 clear ignores the offset.
    for (const Case& c : {Case{{0, 0.0f}, 0.432f, 0.2f, 0.73f}, Case{{0, 5.0f}, 0.432f, 0.2f, 0.73f},
                          Case{{1, 0.322f}, 0.363f, 0.072f, 0.906f}}) {
        auto l = build_tray_mesh(c.spec);
        // Floor of the +X tray (boxes 5..9): its top face's x and z extent.
        float xmin = 9, xmax = -9, zmin = 9, zmax = -9;
        for (size_t i = 5 * 36; i < 6 * 36; ++i) {
            xmin = std::min(xmin, l[i].position[0]);
            xmax = std::max(xmax, l[i].position[0]);
            zmin = std::min(zmin, l[i].position[2]);
            zmax = std::max(zmax, l[i].position[2]);
        }
        EXPECT_NEAR((xmin + xmax) / 2, c.x, 1e-5f);
        EXPECT_NEAR(xmax - xmin, c.width, 1e-5f);
        EXPECT_NEAR(zmax - zmin, c.length, 1e-5f);
        // Corner A of each floor sits at its tray's low x: -X - w/2 and X - w/2.
        EXPECT_NEAR(l[0].position[0] + l[5 * 36].position[0], -c.width, 1e-5f) << "mirrored about x = 0";
    }
}

TEST(SceneMeshes, UploadWritesOnceAndEmptyGetsFourBytes) {
  velqa::gpu::RecordingDevice dev;
  std::vector<SceneMesh> meshes;
  SceneVertexList empty;
  EXPECT_EQ(upload_build_mesh(dev, meshes, empty, "dust"), 0u);
  EXPECT_EQ(meshes[0].size, 4u);
  EXPECT_EQ(meshes[0].vertex_count, 0u);
  SceneVertexList dot;
  push_disc(dot, 24, kWhite, 0.0015f, 0.00768f);
  EXPECT_EQ(upload_build_mesh(dev, meshes, dot, "dot"), 1u);
  EXPECT_TRUE(dot.empty());
  EXPECT_EQ(meshes[1].size, 72u * 48u);
  EXPECT_EQ(meshes[1].vertex_count, 72u);
  ASSERT_EQ(dev.buffer_writes().size(), 1u);
  EXPECT_EQ(dev.buffer_writes()[0].label, "dot");
  EXPECT_EQ(dev.buffer_writes()[0].bytes.size(), 72u * 48u);
}

}  // namespace
