/*
 * Checks how a GLB material becomes the uniform record the shader reads, and how the scene tables
 * turn images, draw items and vertices into GPU objects. The material tests call
 * material_uniform_for directly and compare flags, tints and packed floats. The table tests run on
 * a recording device, which keeps objects, writes and errors for inspection. Their fixture fills
 * one SceneTables with layouts, a sampler and fallback textures; calls then add entries to it and
 * return indices, which the tests use to look those entries up again.
 */
#include <gtest/gtest.h>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/materials.hpp"
#include "velqa-scene/tables.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;

namespace {

GlbMaterial named(const char* name) {
    GlbMaterial m;
    if (name) m.name = name;
    m.base_color_factor = {0.5f, 0.5f, 0.5f, 0.9f};
    return m;
}

// Near-identical names are paired to pin where matching stops. Stone_4K_Project sets flag 16 and
// one extra letter loses it, while Rectified_Moss_Stone_Surface keeps its tint with _v2 appended.
// Rectified_Classic_Gold_Surface with _b appended keeps 16 but loses 1024 and the tint, so one
// name can satisfy one rule and miss another.
TEST(SceneMaterial, NameTable) {
    struct Case {
        const char* name;
        uint32_t flags;
        float colour;  // multiplier on red, green and blue
        float ibl;
    } cases[] = {
        {nullptr, 0, 1, 1},
        {"Stone_4K_Project", 16, 1, 1},
        {"Stone_4K_Projectx", 0, 1, 1},
        {"Rectified_Moss_Stone_Surface", 16, 0.78f, 0.3f},
        {"Rectified_Moss_Stone_Surface_v2", 16, 0.78f, 0.3f},
        {"Rectified_Stone_Gold_Surface.001", 16, 1, 1},
        {"Rectified_Classic_Gold_Surface", 16 | 1024, 0.65f, 0.3f},
        {"Rectified_Classic_Gold_Surface_b", 16, 1, 1},
        {"Classic_Canonical_Reference", 1024, 0.65f, 0.3f},
        {"Rectified_Dark_Stone_Side_A", 64, 1, 1},
        {"Cream_Canonical_Body", 0, 0.8f, 0.6f},
        {"Cream_Canonical_Body2", 0, 1, 1},
        {"Boxwood_Canonical_Body", 0, 0.74f, 0.4f},
        {"Moss_Stone_Canonical_Body", 0, 0.8f, 0.35f},
        {"Imperial_Jade_Canonical_Body", 0, 0.85f, 0.6f},
        {"Imperial_Zitan_Board_Side_L", 0, 0.85f, 0.35f},
        {"Rectified_Imperial_Zitan_Surface", 16, 0.85f, 0.35f},
        {"Moss_Stone_Board_Side", 0, 0.78f, 0.3f},
        {"Cream_Honey_Board_Side.002", 0, 0.64f, 0.3f},
        {"Rectified_Cream_Honey_Surface", 16, 0.64f, 0.3f},
    };
    for (const auto& c : cases) {
        Mat m = material_uniform_for(named(c.name));
        const char* n = c.name ? c.name : "(no name)";
        EXPECT_EQ(m.params[0], c.flags) << n;
        // params holds unsigned integers, so the float travels as its bit pattern and is turned
        // back before comparing.
        EXPECT_FLOAT_EQ(bits_f32(m.params[1]), c.ibl) << n;
        // The tint multiplies the material's own factor: 0.5 with a tint of 0.78 must give 0.39.
        EXPECT_FLOAT_EQ(m.base_color[0], 0.5f * c.colour) << n;
        EXPECT_FLOAT_EQ(m.base_color[2], 0.5f * c.colour) << n;
        EXPECT_FLOAT_EQ(m.base_color[3], 0.9f) << n;  // alpha is never tinted
    }
}

TEST(SceneMaterial, FactorsAndTextureFlags) {
    GlbMaterial m;
    m.base_color_texture = 0;
    m.metallic_roughness_texture = 1;
    m.normal_texture = 2;
    m.emissive_factor = {0.1f, 0.2f, 0.3f};
    m.metallic_factor = 0.4f;
    m.roughness_factor = 0.6f;
    m.normal_scale = 0.7f;
    Mat u = material_uniform_for(m);
    // 131 is 128 + 2 + 1, one bit for each of the three textures set above. Index 0 is a real
    // texture, so a texture's presence cannot be judged by a non-zero index.
    EXPECT_EQ(u.params[0], 131u);
    EXPECT_FLOAT_EQ(bits_f32(u.params[1]), 1.0f);
    EXPECT_FLOAT_EQ(bits_f32(u.params[2]), 0.7f);
    EXPECT_EQ(u.params[3], 0u);
    EXPECT_EQ(u.emis_metal, (Vec4{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(u.rough_uv, (Vec4{0.6f, 1, 1, 0}));
    EXPECT_EQ(u.model, kIdentity);
}

// Tables over the recording device.
struct SceneTablesTest : ::testing::Test {
    // Members are built from top to bottom, so the device must come first: the layouts and the
    // sampler are created from it. Destruction runs in reverse, which drops the tables before the
    // device.
    gpu::RecordingDevice dev;
    gpu::BindGroupLayout g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    gpu::BindGroupLayout g2 = dev.create_bind_group_layout(scene_material_layout_desc());
    gpu::Sampler samp = dev.create_sampler({"scene3d_samp"});
    SceneTables t;
    void SetUp() override {
        // The tables keep the addresses of fixture members, so those must stay in place while t is
        // in use.
        t.device = &dev;
        t.g1 = &g1;
        t.g2 = &g2;
        t.sampler = &samp;
        uint8_t white[4] = {255, 255, 255, 255};
        // Tests compare this shared pointer by identity to see that a slot fell back to the
        // default.
        t.default_view = std::make_shared<SceneTexture>(upload_scene_texture(dev, 1, 1, white, true, true));
        for (auto& a : t.atlases) a = std::make_shared<SceneTexture>(upload_scene_texture(dev, 4, 4, {}, false, false));
        dev.set_error_callback([](const std::string&) {});
    }
    // Bind groups made with this label.
    size_t created(const std::string& label) const {
        size_t n = 0;
        // Each match adds 1. The kind check matters because a layout can carry the same label as
        // its group, as cine_fx_tex does below.
        for (const auto& o : dev.objects()) n += o.kind == gpu::ResourceKind::BindGroup && o.label == label;
        return n;
    }
};

// Equal keys must return the first entry's index without building a second group, so three calls
// with two distinct keys leave two groups.
TEST_F(SceneTablesTest, SameKeyGivesTheSameMaterialAndOneBindGroup) {
    auto a = material_texture_set(t, MaterialKey::single(4000), nullptr, nullptr, nullptr);
    auto b = material_texture_set(t, MaterialKey::single(4000), nullptr, nullptr, nullptr);
    auto c = material_texture_set(t, {1, {0u, std::nullopt, 2u}}, nullptr, nullptr, nullptr);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(created("scene3d_g2"), 2u);
    EXPECT_TRUE(dev.errors().empty());
    // This set is made without a key and carries its own label, so it is counted apart from the
    // keyed groups.
    auto d = create_texture_set(t, nullptr, nullptr, nullptr);
    ASSERT_TRUE(d);
    EXPECT_EQ(created("scene3d_g2_set"), 1u);
}

TEST_F(SceneTablesTest, ModelImagesBecomeViewsByUse) {
    GlbModel model;
    for (int i = 0; i < 3; ++i) model.images.push_back({std::vector<uint8_t>(4 * 4, 9), 2, 2});
    GlbPrimitive p;
    p.base_color_texture = 0;
    p.metallic_roughness_texture = 1;
    p.normal_texture = 7;  // beyond the image count
    model.primitives.push_back(p);
    // Both lists run parallel to model.images. Image 0 is used only as base colour, so its linear
    // slot holds the default; image 1 is the opposite case.
    GlbImageViews v = glb_image_views(t, model);
    ASSERT_EQ(v.srgb.size(), 3u);
    EXPECT_NE(v.srgb[0], t.default_view);
    EXPECT_EQ(v.linear[0], t.default_view);
    EXPECT_EQ(v.srgb[1], t.default_view);
    EXPECT_NE(v.linear[1], t.default_view);
    EXPECT_EQ(v.srgb[2], t.default_view);  // unused image
    EXPECT_EQ(v.linear[2], t.default_view);
    // Base colour is sRGB-encoded and needs decoding when sampled; metallic and roughness are
    // plain data and must be read unchanged.
    EXPECT_EQ(dev.texture_desc(v.srgb[0]->texture.id())->format, gpu::TextureFormat::Rgba8UnormSrgb);
    EXPECT_EQ(dev.texture_desc(v.linear[1]->texture.id())->format, gpu::TextureFormat::Rgba8Unorm);
    auto m = texture_set_for_glb_material(t, p, v);
    ASSERT_TRUE(m);
    const SceneMaterial& mat = t.materials[*m];
    EXPECT_EQ(mat.base, v.srgb[0]);
    EXPECT_EQ(mat.metallic_roughness, v.linear[1]);
    EXPECT_EQ(mat.normal, t.default_view);  // out-of-range index: default, not an error
}

TEST_F(SceneTablesTest, DrawItemsWriteTheirBytesOnceAndOnlyOnChange) {
    // Clears what was logged during set-up, so the write counts below start from zero.
    dev.clear_log();
    Mat m;
    m.base_color = {0.2f, 0.3f, 0.4f, 1};
    auto i = add_scene_draw_item(t, m);
    ASSERT_TRUE(i);
    ASSERT_EQ(dev.buffer_writes().size(), 1u);
    EXPECT_EQ(dev.buffer_writes()[0].label, "scene3d_cine_mat");
    // Four 16-byte vectors and one 4 x 4 float matrix: 4 * 16 + 64 = 128.
    EXPECT_EQ(dev.buffer_writes()[0].bytes.size(), 128u);
    EXPECT_EQ(created("scene3d_g1"), 1u);
    EXPECT_FALSE(update_scene_draw_item(t, *i, m));
    // A change to a single field is enough for a new write. The total of 2 afterwards also proves
    // that the unchanged update wrote nothing.
    m.params[0] = 8;
    EXPECT_TRUE(update_scene_draw_item(t, *i, m));
    EXPECT_EQ(dev.buffer_writes().size(), 2u);
}

TEST_F(SceneTablesTest, MeshesAndVertexExpansion) {
    GlbPrimitive p;
    p.positions = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
    p.normals.assign(4, {0, 0, 1});
    p.texcoords = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    p.indices = {0, 1, 2, 2, 1, 3, 0};  // seven indices: the last is dropped
    std::vector<SceneVertex> v;
    expand_primitive_vertices(p, v);
    ASSERT_EQ(v.size(), 6u);
    // Vertices follow index order: v[5] comes from indices[5] = 3, the corner (1, 1, 0), and v[4]
    // from indices[4] = 1, whose uv is (1, 0).
    EXPECT_EQ(v[5].position, (std::array<float, 3>{1, 1, 0}));
    EXPECT_EQ(v[4].uv, (std::array<float, 2>{1, 0}));
    EXPECT_EQ(v[0].color, (std::array<float, 3>{1, 1, 1}));
    dev.clear_log();
    uint32_t full = upload_scene_mesh(t, "board_0", v);
    uint32_t empty = upload_scene_mesh(t, "dust", {});
    // Six vertices of 48 bytes each make 288.
    EXPECT_EQ(t.meshes[full].size, 288u);
    EXPECT_EQ(t.meshes[full].vertex_count, 6u);
    EXPECT_EQ(t.meshes[empty].size, 4u);
    EXPECT_EQ(t.meshes[empty].vertex_count, 0u);
    ASSERT_EQ(dev.buffer_writes().size(), 1u);  // nothing written for the empty mesh
    EXPECT_EQ(dev.buffer_writes()[0].label, "board_0");
}

TEST_F(SceneTablesTest, SingleImageMaterialIsSrgbAndFlipped) {
    std::vector<uint8_t> px{1, 1, 1, 255, 2, 2, 2, 255};  // 1 x 2
    dev.clear_log();
    auto m = texture_set_from_image(t, 1, 2, px);
    ASSERT_TRUE(m);
    const SceneMaterial& mat = t.materials[*m];
    EXPECT_EQ(dev.texture_desc(mat.base->texture.id())->format, gpu::TextureFormat::Rgba8UnormSrgb);
    // The source's first row holds 1 and its second row 2, so reading 2 at the top shows that the
    // rows were flipped.
    auto top = dev.read_texture(mat.base->texture, 0, {0, 0, 1, 1});
    ASSERT_TRUE(top);
    EXPECT_EQ((*top)[0], 2);
    EXPECT_EQ(mat.metallic_roughness, t.default_view);
}

TEST_F(SceneTablesTest, DebrisMaterialsMapEveryFace) {
    DebrisImages im;
    im.interior = {1, 1, {5, 5, 5, 255}};
    for (char side : {'b', 'r'})
        for (char kind : std::string("kaehrcp")) im.faces.push_back({side, kind, {1, 1, {1, 2, 3, 255}}});
    im.faces.push_back({'b', 'k', {1, 1, {9, 9, 9, 255}}});  // a later duplicate wins
    auto d = build_debris_materials(t, im);
    ASSERT_TRUE(d) << d.error().message;
    // Two sides with seven kinds give 14 keys. The interior takes material 0 and the faces 1 to 14
    // in list order, so {'r', 'p'} is 14. The repeated {'b', 'k'} gets a new material, 15, and
    // replaces the old value without adding a key.
    EXPECT_EQ(d->faces.size(), 14u);
    EXPECT_EQ(d->interior, 0u);
    EXPECT_EQ(d->faces.at({'r', 'p'}), 14u);
    EXPECT_EQ(d->faces.at({'b', 'k'}), 15u);
}

TEST_F(SceneTablesTest, CineTextureGroupsKeepTheirTextures) {
    gpu::BindGroupLayout layout = dev.create_bind_group_layout(
        {"cine_fx_tex",
         {{0, gpu::BindingKind::Texture, gpu::Stage::Fragment, 1},
          {1, gpu::BindingKind::Sampler, gpu::Stage::Fragment}}});
    CineTextureContext c{&dev, &layout, &samp, {}};
    std::vector<uint8_t> px(2 * 2 * 4, 77);
    auto g = make_cine_texture_group(c, px, 2, 2, true);
    ASSERT_TRUE(g) << g.error().message;
    // The context itself keeps the texture behind the group, which is why c must be passed as a
    // named object and looked at afterwards.
    ASSERT_EQ(c.textures.size(), 1u);
    EXPECT_EQ(created("cine_fx_tex"), 1u);
}

}  // namespace
