#include <gtest/gtest.h>

#include <cmath>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/shard_meshes.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
using velqa::world::ShardSpec;

namespace {

// A unit right triangle in the x-z plane (horizontal) and a wall standing in the x-y plane
// (facing z), sharing the edge from vertex 0 to vertex 1.
ShardSpec two_faces() {
    ShardSpec s;
    s.vertices = {{0, 0, 0}, {0.01f, 0, 0}, {0, 0, 0.01f}, {0, 0.01f, 0}, {0.5f, 0.5f, 0.5f}};
    s.triangles = {{0, 2, 1}, {0, 1, 3}};
    s.center = {0.002f, 0.001f, -0.003f};
    return s;
}

TEST(SceneShardMeshes, EmptyCellGivesTwoEmptyListsUploadedAsFourBytes) {
    auto m = build_shard_meshes(ShardSpec{});
    EXPECT_TRUE(m.side.empty());
    EXPECT_TRUE(m.top.empty());
    gpu::RecordingDevice dev;
    std::vector<SceneMesh> meshes;
    upload_build_mesh(dev, meshes, m.side, "shard_side_0");
    upload_build_mesh(dev, meshes, m.top, "shard_top_0");
    EXPECT_EQ(meshes[0].size, 4u);
    EXPECT_EQ(meshes[1].size, 4u);
}

TEST(SceneShardMeshes, MappingNormalsAndListsPerFace) {
    auto s = two_faces();
    auto m = build_shard_meshes(s);
    ASSERT_EQ(m.side.size(), 6u);
    ASSERT_TRUE(m.top.empty());
    // Horizontal face: mapped from above, with the cell centre added.
    const auto& v2 = m.side[1];  // vertex 2 (0, 0, 0.01)
    EXPECT_NEAR(v2.uv[0], 0.002f / 0.048f + 0.5f, 1e-6f);
    EXPECT_NEAR(v2.uv[1], 0.5f - (0.01f - 0.003f) / 0.048f, 1e-6f);
    // Wall facing z: (Q.x / 0.048 + 0.5, Q.y / 0.017 + 0.5).
    const auto& v3 = m.side[5];  // vertex 3 (0, 0.01, 0)
    EXPECT_NEAR(v3.uv[0], 0.002f / 0.048f + 0.5f, 1e-6f);
    EXPECT_NEAR(v3.uv[1], 0.011f / 0.017f + 0.5f, 1e-6f);
    // Positions stay cell-local; the shared vertex averages both faces' normals.
    EXPECT_EQ(m.side[0].position, (Vec3f{0, 0, 0}));
    const auto& n0 = m.side[0].normal;
    EXPECT_NEAR(n0[1], std::sqrt(0.5f), 1e-5f);
    EXPECT_NEAR(n0[2], std::sqrt(0.5f), 1e-5f);
    // Vertex 2 belongs to the horizontal face only.
    EXPECT_NEAR(v2.normal[1], 1.0f, 1e-6f);
}

TEST(SceneShardMeshes, TopMarkDecidesTheListAndMapping) {
    auto s = two_faces();
    s.top = {0, 1};  // the standing wall is marked top
    auto m = build_shard_meshes(s);
    ASSERT_EQ(m.side.size(), 3u);
    ASSERT_EQ(m.top.size(), 3u);
    const auto& v3 = m.top[2];
    EXPECT_NEAR(v3.uv[0], 0.002f / 0.048f + 0.5f, 1e-6f);
    EXPECT_NEAR(v3.uv[1], 0.5f + 0.003f / 0.048f, 1e-6f);
}

TEST(SceneShardMeshes, FacesWithAnIndexOutsideTheCellAreLeftOut) {
    auto s = two_faces();
    s.triangles.push_back({0, 1, 9});
    s.triangles.push_back({0, 1, 4});  // lone face using vertex 4
    auto m = build_shard_meshes(s);
    EXPECT_EQ(m.side.size(), 9u);
    s.triangles.pop_back();
    m = build_shard_meshes(s);
    EXPECT_EQ(m.side.size(), 6u);
}

TEST(SceneShardMeshes, ThresholdOfHorizontalIsStrict) {
    // Normal (0, 0.65, z) with |n| = 1: not horizontal, faces z.
    float nz = std::sqrt(1.0f - 0.65f * 0.65f);
    ShardSpec s;
    // Face with normal ~ (0, 0.65, -nz) from e1 = (1,0,0), e2 = (0, nz, 0.65).
    s.vertices = {{0, 0, 0}, {1, 0, 0}, {0, nz, 0.65f}};
    s.triangles = {{0, 1, 2}};
    auto m = build_shard_meshes(s);
    ASSERT_EQ(m.side.size(), 3u);
    // Facing-z mapping uses y: vertex 2 has v = nz / 0.017 + 0.5, not a top-view value.
    EXPECT_NEAR(m.side[2].uv[1], nz / 0.017f + 0.5f, 1e-3f);
}

TEST(SceneShardMeshes, BuildRecords) {
    gpu::RecordingDevice dev;
    auto g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    std::vector<SceneDrawItem> items;
    Mat m;
    m.base_color = {0.5f, 0.25f, 1, 1};
    auto i0 = add_build_draw_item(dev, g1, items, Mat{}, "mt_ground");
    auto i1 = add_build_draw_item(dev, g1, items, m, "mt_slab");
    ASSERT_TRUE(i0 && i1);
    EXPECT_EQ(*i1, 1u);
    ASSERT_EQ(dev.buffer_writes().size(), 2u);
    EXPECT_EQ(dev.buffer_writes()[1].label, "mt_slab");
    EXPECT_EQ(dev.buffer_writes()[1].bytes.size(), 128u);

    std::vector<DrawCommand> cmds{{3, 1, 7}, {4, 0, 8}, {5, 1, 9}};
    std::vector<uint8_t> flags{0, 1, 1};
    EXPECT_EQ(blended_commands(cmds, flags), (std::vector<DrawCommand>{{4, 0, 8}, {5, 1, 9}}));
    auto snap = draw_snapshot(cmds, items);
    ASSERT_EQ(snap.size(), 3u);
    EXPECT_EQ(snap[0].mat, m);
    EXPECT_EQ(snap[1].mat, Mat{});
    EXPECT_EQ(snap[2].material, 9u);
    auto mats = mat_copy(items);
    ASSERT_EQ(mats.size(), 2u);
    EXPECT_EQ(mats[1], m);
    EXPECT_EQ(jade_mesh_error(), "jade GLB không có mesh");
}

}  // namespace
