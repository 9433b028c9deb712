// A small scene for the frame tests on the recording back end: every table sized as the
// build sizes it, one-triangle meshes, labelled draw items and a few materials.
#pragma once

#include <memory>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-scene/scene3d.hpp"

namespace scene_test {

using namespace velqa::scene;
namespace gpu = velqa::gpu;

// Builds the scene's GPU state by hand, in order of dependency: layouts first, then the buffers
// and groups that use them, the shared tables, materials and meshes, and finally the draw items.
// The device is kept as a raw pointer and must outlive the result. shard_specs sets how many shard
// shapes exist; a shard naming a higher index has no mesh.
inline std::unique_ptr<Scene3dGpu> fake_scene_gpu(gpu::Device& dev, uint32_t w = 320, uint32_t h = 200,
                                                  size_t shard_specs = 4) {
    using gpu::BindingKind;
    auto g = std::make_unique<Scene3dGpu>();
    g->device = &dev;
    g->colour_format = gpu::TextureFormat::Rgba8UnormSrgb;
    g->sample_count = 1;
    g->width = w, g->height = h;
    g->g0 = dev.create_bind_group_layout({"scene3d_g0", {{0, BindingKind::UniformBuffer}}});
    g->g1 = dev.create_bind_group_layout(scene_draw_item_layout_desc());
    g->g2 = dev.create_bind_group_layout(scene_material_layout_desc());
    g->g3 = dev.create_bind_group_layout({"scene3d_g3",
                                          {{0, BindingKind::DepthTexture, gpu::Stage::Fragment, 1},
                                           {1, BindingKind::ComparisonSampler, gpu::Stage::Fragment},
                                           {2, BindingKind::Texture, gpu::Stage::Fragment, 3},
                                           {3, BindingKind::Sampler, gpu::Stage::Fragment}}});
    // The size has to match the block that a frame writes whole, which the frame tests check as
    // 448 bytes.
    g->global = dev.create_buffer({"scene3d_global", 448, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    g->bg0 = *dev.create_bind_group({"scene3d_bg0", &g->g0, {{0, &g->global}}});
    g->sampler = dev.create_sampler({"scene3d_samp"});
    g->shadow_map = dev.create_texture({"scene3d_shadowmap", 2048, 2048, 1, 1, gpu::TextureFormat::Depth32Float,
                                        gpu::TextureUsage::TextureBinding | gpu::TextureUsage::RenderAttachment});
    g->shadow_view = dev.create_view(g->shadow_map);
    g->shadow_cmp = dev.create_sampler({"scene3d_shadow_cmp"});
    g->room_env = dev.create_texture({"web_room_pmrem", 4, 4, 1, 1, gpu::TextureFormat::Rgba16Float});
    g->room_env_view = dev.create_view(g->room_env);
    g->room_env_sampler = dev.create_sampler({"web_room_pmrem_sampler"});
    g->bg_shadow = *dev.create_bind_group({"scene3d_bg_shadow",
                                           &g->g3,
                                           {{0, nullptr, 0, 0, &g->shadow_view},
                                            {1, nullptr, 0, 0, nullptr, &g->shadow_cmp},
                                            {2, nullptr, 0, 0, &g->room_env_view},
                                            {3, nullptr, 0, 0, nullptr, &g->room_env_sampler}}});
    g->depth.texture = dev.create_texture(
        {"scene3d_depth", w, h, 1, 1, gpu::TextureFormat::Depth32Float, gpu::TextureUsage::RenderAttachment});
    g->depth.view = dev.create_view(g->depth.texture, {"scene3d_depth"});
    auto pipe = [&](const char* label) {
        gpu::PipelineDesc d;
        d.label = label;
        d.vertex_glsl = "v";
        d.fragment_glsl = "f";
        return *dev.create_pipeline(d);
    };
    g->pipe_backdrop = pipe("screen_backdrop");
    g->pipe_opaque = pipe("scene3d_pipe_opaque");
    g->pipe_blended = pipe("scene3d_pipe_blended");
    g->pipe_shadow = pipe("scene3d_pipe_shadow");

    SceneTables& t = g->tables;
    // The tables keep addresses of members of g. They stay valid after the return because g is on
    // the heap and only its owning pointer moves.
    t.device = &dev, t.g1 = &g->g1, t.g2 = &g->g2, t.sampler = &g->sampler;
    const std::vector<uint8_t> white{255, 255, 255, 255};
    // One white texel serves as the default picture and as both atlases.
    t.default_view = std::make_shared<SceneTexture>(upload_scene_texture(dev, 1, 1, white, true, true));
    t.atlases = {t.default_view, t.default_view};
    // Each call makes a set of its own, so a test can tell by comparison whether wood or another
    // material was chosen.
    auto material = [&] { return *create_texture_set(t, nullptr, nullptr, nullptr); };
    g->materials.defaults = material();
    g->materials.green = material();
    g->materials.wood = material();
    g->materials.river = material();
    g->materials.backdrop = material();
    g->materials.piece = material();
    for (char side : {'b', 'r'})
        for (char kind : std::string_view("kaehrcp")) g->materials.faces[{side, kind}] = material();

    // Three default vertices are enough to be drawn and counted; no test looks at their positions.
    std::vector<SceneVertex> tri(3, SceneVertex{});
    auto mesh = [&](const std::string& label) { return upload_scene_mesh(t, label, tri); };
    g->meshes.ground = mesh("ground");
    g->meshes.grid = mesh("grid");
    g->meshes.river = mesh("river");
    g->meshes.template_mesh = mesh("template");
    g->meshes.jade_son = mesh("jade_son");
    g->meshes.jade_rims = mesh("jade_rims");
    g->meshes.marker = mesh("marker");
    g->meshes.dot = mesh("dot");
    g->meshes.dust = mesh("dust");
    // Side and top meshes are added in pairs, so one spec index finds both.
    for (size_t i = 0; i < shard_specs; ++i) {
        g->meshes.shard_side.push_back(mesh("shard_side_" + std::to_string(i)));
        g->meshes.shard_top.push_back(mesh("shard_top_" + std::to_string(i)));
    }
    g->meshes.board = {mesh("board_0")};

    // Appends a draw item and returns its slot. The label also names its buffer writes, and the
    // tests pick out the "mt_" ones; the backdrop lacks that prefix and stays out of their lists.
    auto item = [&](const std::string& label, Mat m = {}) {
        return *add_build_draw_item(dev, g->g1, t.draw_items, m, label);
    };
    g->slots.backdrop = item("approved-backdrop");
    g->slots.ground = item("mt_ground");
    g->slots.grid = item("mt_grid");
    g->slots.river = item("mt_river");
    g->slots.board = {item("mt_board_0")};
    g->board_opaque = {{g->meshes.board[0], g->slots.board[0], g->materials.defaults}};
    // A group's first slot is the table size just before its items are added, so nothing may be
    // added between this line and the loop.
    g->slots.pieces = uint32_t(t.draw_items.size());
    // A piece owns three neighbouring slots: body, selection marker and rim. The marker of piece 3
    // is therefore at pieces + 3 * 3 + 1.
    for (uint32_t i = 0; i < kPieceSlots; ++i) {
        item("mt_tpl_" + std::to_string(i));
        Mat sel;
        sel.base_color = {0.806952f, 0.603827f, 0.208637f, 0.88f};
        item("mt_sel_" + std::to_string(i), sel);
        item("mt_rim_" + std::to_string(i));
    }
    g->slots.dots = uint32_t(t.draw_items.size());
    for (uint32_t i = 0; i < kDotSlots; ++i) item("mt_dot_" + std::to_string(i));
    // Sides and tops form two separate blocks, so shard i uses shard_sides + i and shard_tops + i.
    g->slots.shard_sides = uint32_t(t.draw_items.size());
    for (uint32_t i = 0; i < kShardSlots; ++i) item("mt_shard_side_" + std::to_string(i));
    g->slots.shard_tops = uint32_t(t.draw_items.size());
    for (uint32_t i = 0; i < kShardSlots; ++i) item("mt_shard_top_" + std::to_string(i));
    g->slots.dust = uint32_t(t.draw_items.size());
    for (uint32_t i = 0; i < kDustSlots; ++i) item("mt_dust_" + std::to_string(i));

    // The effects share the scene's group 0 layout, and must agree with its colour format and
    // sample count of 1.
    g->vfx = create_board_vfx(dev, g->colour_format, g->g0, 1);
    g->glow = create_energy_glow(dev, g->colour_format);
    return g;
}

// The device is declared before the surface that points to it, so it is destroyed after it.
struct TestSurface {
    gpu::RecordingDevice dev{gpu::TextureFormat::Rgba8UnormSrgb, 320, 200};
    SceneSurface surface;
    // The arguments size the scene and its depth texture, while the recorded device surface stays
    // at 320x200.
    TestSurface(uint32_t w = 320, uint32_t h = 200) {
        surface.device = &dev;
        surface.width = w, surface.height = h;
        scene3d_install(surface, fake_scene_gpu(dev, w, h));
    }
    Scene3d& scene() { return *surface.scene; }
};

}  // namespace scene_test
