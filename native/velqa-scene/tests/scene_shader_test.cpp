/*
 * Checks the scene shader in stages of growing cost: the generated GLSL text, the glslang front
 * end, a real OpenGL driver and finally rendered pixels. Source is built once for linear and once
 * for sRGB targets, and scene_glsl_stage then cuts out one entry point at a time. The pixel
 * fixture sets up a context, device, layouts, pipeline, shadow map and uniform buffer, in that
 * order, since each step uses earlier ones. Its tests write uniforms, add a draw item and a mesh,
 * render into a 16 x 16 target and read it back. Without a suitable OpenGL display the driver and
 * pixel tests are skipped.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-scene/glb.hpp"
#include "velqa-scene/materials.hpp"
#include "velqa-scene/shader.hpp"
#include "velqa-scene/tables.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;
namespace fs = std::filesystem;

namespace {

// Counts matches that do not overlap, since the search resumes after the whole match: "aa" occurs
// once in "aaa". The searched text must not be empty, because the position would then never
// advance.
size_t count(const std::string& s, std::string_view what) {
    size_t n = 0;
    for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
    return n;
}

// The first letter matters: the glslang test treats a name starting with v as a vertex stage and
// any other as a fragment stage.
const char* kEntries[] = {"vs_main", "vs_shadow", "vs_background", "fs_main", "fs_background"};

TEST(SceneShader, PlaceholdersAreAllReplaced) {
    std::string_view tpl = scene_glsl_template();
    // The count has to exceed one for this test to show that repeated placeholders are replaced at
    // every occurrence, not just the first.
    EXPECT_GT(count(std::string(tpl), "{{POISSON_N}}"), 1u);
    EXPECT_EQ(count(std::string(tpl), "{{TO_OUTPUT}}"), 3u);
    for (bool srgb : {false, true}) {
        std::string s = scene_glsl_source(srgb);
        EXPECT_EQ(s.find("{{"), std::string::npos) << "srgb=" << srgb;
        EXPECT_NE(s.find("const float NORMAL_BIAS = 0.0006;"), std::string::npos);
        // The match is on text, so the number format counts too: 6e-05 would be the same value but
        // would fail here.
        EXPECT_NE(s.find("const float DEPTH_BIAS = 0.00006;"), std::string::npos);
        EXPECT_NE(s.find("const float EVENT_LIGHT_RANGE = 0.85;"), std::string::npos);
        EXPECT_NE(s.find("const vec2 POISSON[32] = vec2[32](vec2(0.125000, 0.000000), "), std::string::npos);
        EXPECT_NE(s.find("room_ibl"), std::string::npos);
    }
}

// Colour must be sRGB-encoded exactly once. A linear target stores what the shader writes, so the
// shader encodes; an sRGB target encodes on store, and encoding in the shader as well would make
// the picture too bright. The three matches correspond to the three TO_OUTPUT placeholders in the
// template.
TEST(SceneShader, OutputConversionOnlyForLinearTargets) {
    std::string lin = scene_glsl_source(false);
    std::string srgb = scene_glsl_source(true);
    EXPECT_EQ(count(lin, "col = srgb_encode(clamp(col, 0.0, 1.0));"), 3u);
    EXPECT_EQ(count(srgb, "srgb_encode(clamp(col"), 0u);
    EXPECT_EQ(count(srgb, "hardware encodes on store"), 3u);
}

TEST(SceneShader, PoissonDiskHasThirtyTwoGoldenAnglePoints) {
    std::string d = poisson_disk_glsl();
    // The array header reads vec2[32]( and does not contain "vec2(", so only the points are
    // counted.
    EXPECT_EQ(count(d, "vec2("), 32u);
    // rfind with position 0 can match only at the start, which makes this a prefix check. Point 0
    // has r = sqrt(0.5 / 32) = 0.125 and angle 0, hence (0.125, 0).
    EXPECT_EQ(d.rfind("vec2[32](vec2(0.125000, 0.000000), vec2(", 0), 0u);
    // Point 1: r = sqrt(1.5/32), theta = 2.3999631.
    float r = std::sqrt(1.5f / 32.0f);
    char want[64];
    // The expected point is about (-0.160, 0.146). It is printed with six decimals like the
    // generated text, so the two can be compared as strings.
    std::snprintf(want, sizeof want, "vec2(%.6f, %.6f)", r * std::cos(2.3999631f), r * std::sin(2.3999631f));
    EXPECT_NE(d.find(want), std::string::npos) << d.substr(0, 80);
}

// The substituted stages, checked by the reference GLSL front end.
TEST(SceneShader, GlslangAcceptsEveryStage) {
    // A missing validator fails the test instead of skipping it, so the check cannot drop out
    // unnoticed.
    if (std::system("glslangValidator -v > /dev/null 2>&1") != 0) FAIL() << "glslangValidator missing (glslang-tools)";
    // The process id keeps test processes running at the same time out of each other's files.
    fs::path dir = fs::temp_directory_path() / ("scene-shader-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    for (bool srgb : {false, true}) {
        std::string src = scene_glsl_source(srgb);
        for (const char* e : kEntries) {
            // The validator picks the shader stage from the file extension. Five entries in two
            // variants give ten files, such as vs_main_linear.vert.
            fs::path p = dir / (std::string(e) + (srgb ? "_srgb" : "_linear") + (e[0] == 'v' ? ".vert" : ".frag"));
            // The unnamed stream is destroyed at the end of this statement, so the file is flushed
            // and closed before the validator opens it.
            std::ofstream(p) << scene_glsl_stage(src, e);
            std::string cmd = "glslangValidator '" + p.string() + "' > '" + p.string() + ".log' 2>&1";
            if (std::system(cmd.c_str()) != 0) {
                std::ifstream log(p.string() + ".log");
                std::string text((std::istreambuf_iterator<char>(log)), {});
                // This records the failure without leaving the loop, so one run reports every
                // stage that is rejected and still reaches the clean-up below.
                ADD_FAILURE() << p << ":\n" << text;
            }
        }
    }
    fs::remove_all(dir);
}

TEST(SceneShaderGui, CompilesAndLinksOnTheDriver) {
  using namespace velqa::gpu;
  // The context has to exist before the device is created. It is also declared first, so it is
  // destroyed after the device and the pipelines.
  auto ctx = create_gl_context({"scene-shader", 16, 16});
  if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
  auto dev = create_gl_device();
  ASSERT_TRUE(dev) << dev.error().message;
  // Position, normal, uv and colour start at 0, 12, 24 and 32 and end at byte 44; the stride of 48
  // covers the vertex's trailing padding as well.
  VertexBufferLayout scene_vertex{48,
                                  StepMode::Vertex,
                                  {{0, VertexFormat::Float32x3, 0},
                                   {1, VertexFormat::Float32x3, 12},
                                   {2, VertexFormat::Float32x2, 24},
                                   {3, VertexFormat::Float32x3, 32}}};
  for (bool srgb : {false, true}) {
    std::string src = scene_glsl_source(srgb);
    TextureFormat target = srgb ? TextureFormat::Rgba8UnormSrgb : TextureFormat::Rgba8Unorm;
    struct Case {
      const char* vs;
      // The shadow pass writes depth only, so it has no fragment stage and, further down, no
      // colour target.
      const char* fs;
    } cases[] = {{"vs_main", "fs_main"}, {"vs_shadow", nullptr}, {"vs_background", "fs_background"}};
    for (const auto& c : cases) {
      PipelineDesc pd;
      pd.label = std::string(c.vs) + (srgb ? " srgb" : " linear");
      pd.vertex_glsl = scene_glsl_stage(src, c.vs);
      if (c.fs) {
        pd.fragment_glsl = scene_glsl_stage(src, c.fs);
        pd.targets = {{target}};
      }
      // The background stage takes no vertex attributes, so its pipeline declares no vertex
      // buffer.
      if (std::string_view(c.vs) != "vs_background") pd.vertex_buffers = {scene_vertex};
      pd.depth = DepthStencilState{};
      auto p = (*dev)->create_pipeline(pd);
      EXPECT_TRUE(p) << (p ? "" : p.error().message);
    }
    }
}

// The scene shader drawing one small quad seen from straight above, everything but the
// chosen lights switched off, into a linear 16 x 16 target.
class SceneShaderPixelsGui : public ::testing::Test {
protected:
    void SetUp() override {
      using namespace velqa::gpu;
      auto ctx = create_gl_context({"scene-pixels", 16, 16});
      if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
      // The context moves into the fixture because it must live as long as the device and all
      // objects made from it, not just until the end of SetUp.
      ctx_ = std::move(*ctx);
      auto dev = create_gl_device();
      ASSERT_TRUE(dev) << dev.error().message;
      dev_ = std::move(*dev);
      Device& d = *dev_;
      g0_ = d.create_bind_group_layout({"scene3d_g0", {{0, BindingKind::UniformBuffer}}});
      g1_ = d.create_bind_group_layout(scene_draw_item_layout_desc());
      g2_ = d.create_bind_group_layout(scene_material_layout_desc());
      g3_ = d.create_bind_group_layout({"scene3d_g3",
                                        {{0, BindingKind::DepthTexture, Stage::Fragment, 1},
                                         {1, BindingKind::ComparisonSampler, Stage::Fragment},
                                         {2, BindingKind::Texture, Stage::Fragment, 3},
                                         {3, BindingKind::Sampler, Stage::Fragment}}});
      // The linear variant encodes in the shader and has to go with the Rgba8Unorm target chosen
      // below.
      std::string src = scene_glsl_source(false);
      PipelineDesc pd;
      pd.label = "scene3d_pipe";
      pd.vertex_glsl = scene_glsl_stage(src, "vs_main");
      pd.fragment_glsl = scene_glsl_stage(src, "fs_main");
      // The position in this list is the group number that set_bind_group uses in the tests.
      pd.layouts = {&g0_, &g1_, &g2_, &g3_};
      pd.vertex_buffers = {{48,
                            StepMode::Vertex,
                            {{0, VertexFormat::Float32x3, 0},
                             {1, VertexFormat::Float32x3, 12},
                             {2, VertexFormat::Float32x2, 24},
                             {3, VertexFormat::Float32x3, 32}}}};
      pd.targets = {{TextureFormat::Rgba8Unorm}};
      auto p = d.create_pipeline(pd);
      ASSERT_TRUE(p) << p.error().message;
      pipe_ = std::move(*p);
      samp_ = d.create_sampler({"scene3d_samp", AddressMode::Repeat, AddressMode::Repeat, AddressMode::Repeat});
      cmp_ = d.create_sampler({"scene3d_shadow_cmp"});
      // With LessEqual a receiver counts as lit when its depth is at most the stored one. Against
      // the map cleared to 0, a receiver at 0.5 fails the comparison and is in shadow.
      cmp_ = d.create_sampler({"scene3d_shadow_cmp", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                               AddressMode::ClampToEdge, FilterMode::Linear, FilterMode::Linear, FilterMode::Nearest, 0,
                               32, 1, CompareFunction::LessEqual});
      uint8_t white[4] = {255, 255, 255, 255};
      uint8_t ink[4] = {255, 128, 128, 255};  // full glyph coverage, flat carving
      // The tables keep addresses of fixture members, so the layouts and the sampler may be
      // assigned but must not be replaced by other objects.
      tables_.device = &d;
      tables_.g1 = &g1_;
      tables_.g2 = &g2_;
      tables_.sampler = &samp_;
      tables_.default_view = std::make_shared<SceneTexture>(upload_scene_texture(d, 1, 1, white, true, true));
      for (auto& a : tables_.atlases)
        a = std::make_shared<SceneTexture>(upload_scene_texture(d, 1, 1, ink, false, false));
      // This is the first material in the tables and so has index 0, which draw() relies on. Its
      // three null textures stand for the default view.
      auto m = create_texture_set(tables_, nullptr, nullptr, nullptr);
      ASSERT_TRUE(m);
      // Shadow map of depth 0: every receiver is behind it.
      shadow_ = d.create_texture({"scene3d_shadowmap", 4, 4, 1, 1, TextureFormat::Depth32Float,
                                  TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
      shadow_view_ = d.create_view(shadow_);
      {
        // Nothing is drawn in this pass; beginning it is enough to clear the map to 0.
        auto pass = d.begin_render_pass(
            {"shadow", {}, DepthAttachment{&shadow_view_, LoadOp::Clear, StoreOp::Store, 0.0f}, {}});
        ASSERT_TRUE(pass);
        }
        room_ = d.create_texture({"web_room_pmrem", 96, 128, 1, 1, TextureFormat::Rgba16Float});
        // A texel of four half floats takes 8 bytes, so a row is 96 * 8 = 768 bytes and there are
        // 128 rows. All-zero bytes make the room map black.
        d.write_texture(room_, {0, 0, 0, 96, 128, 96 * 8, 128}, std::vector<uint8_t>(96 * 128 * 8, 0));
        room_view_ = d.create_view(room_);
        auto g3 = d.create_bind_group({"scene3d_bg_shadow",
                                       &g3_,
                                       {{0, nullptr, 0, 0, &shadow_view_},
                                        {1, nullptr, 0, 0, nullptr, &cmp_},
                                        {2, nullptr, 0, 0, &room_view_},
                                        {3, nullptr, 0, 0, nullptr, &samp_}}});
        ASSERT_TRUE(g3) << g3.error().message;
        bg3_ = std::move(*g3);
        global_buf_ = d.create_buffer({"scene3d_global", sizeof(Global), BufferUsage::Uniform | BufferUsage::CopyDst});
        auto g0 = d.create_bind_group({"scene3d_bg0", &g0_, {{0, &global_buf_}}});
        ASSERT_TRUE(g0);
        bg0_ = std::move(*g0);
        // CopySrc is there for reading the pixels back after a pass.
        target_ = d.create_texture({"target", 16, 16, 1, 1, TextureFormat::Rgba8Unorm,
                                    TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        target_view_ = d.create_view(target_);
    }

    // Red channel of the centre pixel.
    int draw(uint32_t flags, Vec3 normal, bool shadows, float hemi) {
      using namespace velqa::gpu;
      CameraState cam;
      cam.render_width = cam.render_height = 16;
      Global g;
      // This fills the whole block, so the overrides below have to come after it. The eye sits
      // 0.08 above the origin and looks straight down.
      scene_view_uniforms(g, cam, {0, 0.08f, 0}, {0, 0, 0}, true);
      g.key_color[3] = 0;  // no rim light
      g.rim_color[3] = hemi;
      g.hemi_ground[3] = 0;  // no room light
      g.rim_dir[3] = shadows ? 1.0f : 0.0f;
      g.shadow_vp = kIdentity;
      // Element 14 is the z translation of a column-major matrix. The quad's z runs from -0.015 to
      // 0.015, so its shadow depths stay between 0.485 and 0.515, all behind the cleared map.
      g.shadow_vp[14] = 0.5f;  // receivers at depth 0.5
      dev_->write_buffer(global_buf_, 0, {reinterpret_cast<const uint8_t*>(&g), sizeof g});
      Mat m;
      m.base_color = {0.8f, 0.8f, 0.8f, 1};
      m.rough_uv = {0.8f, 1, 1, 0};
      m.params = {flags, f32_bits(1.0f), f32_bits(1.0f), 0};
      // Each call adds a new draw item and a new mesh to the tables, so the indices returned here
      // must be used and not fixed numbers.
      auto item = add_scene_draw_item(tables_, m);
      EXPECT_TRUE(item);
      const float y = 0.012f, h = 0.015f;
      std::vector<SceneVertex> v;
      // Two triangles form a flat square that always faces up; only the normal attribute changes
      // between calls. A side face is thus tested with the same geometry and camera. The uv maps
      // -0.015 to 0 and 0.015 to 1.
      for (auto [x, z] : {std::pair{-h, h}, {h, h}, {h, -h}, {-h, h}, {h, -h}, {-h, -h}})
        v.push_back({{x, y, z}, normal, {x / (2 * h) + 0.5f, z / (2 * h) + 0.5f}});
      uint32_t mesh = upload_scene_mesh(tables_, "quad", v);
      {
        auto pass = dev_->begin_render_pass({"main", {{&target_view_}}, {}, {}});
        EXPECT_TRUE(pass);
        pass->set_pipeline(pipe_);
        pass->set_bind_group(0, bg0_);
        pass->set_bind_group(1, tables_.draw_items[*item].group);
        pass->set_bind_group(2, tables_.materials[0].group);
        pass->set_bind_group(3, bg3_);
        pass->set_vertex_buffer(0, tables_.meshes[mesh].buffer);
        pass->draw(6);
        }
        auto px = dev_->read_texture(target_, 0, {8, 8, 1, 1});
        EXPECT_TRUE(px);
        // -1 lies outside the channel range 0 to 255 and marks a failed read, which the EXPECT
        // above has already reported.
        return px ? (*px)[0] : -1;
    }

    // Members are destroyed from the bottom up, so the context and the device must stay first: the
    // GPU objects below them need both while being released.
    gpu::GlContext ctx_;
    std::unique_ptr<gpu::Device> dev_;
    gpu::BindGroupLayout g0_, g1_, g2_, g3_;
    gpu::Pipeline pipe_;
    gpu::Sampler samp_, cmp_;
    SceneTables tables_;
    gpu::Texture shadow_, room_, target_;
    gpu::TextureView shadow_view_, room_view_, target_view_;
    gpu::BindGroup bg0_, bg3_;
    gpu::Buffer global_buf_;
};

TEST_F(SceneShaderPixelsGui, OnlyReceiversAreShadowed) {
    const Vec3 up{0, 1, 0};
    // With the hemisphere at 0 the key light is what remains, so a blocked receiver should come
    // out almost black.
    int lit = draw(0, up, true, 0);
    int received = draw(FLAG_RECEIVE, up, true, 0);
    int shadows_off = draw(FLAG_RECEIVE, up, false, 0);
    EXPECT_GT(lit, 60);
    // The first draw has shadows on but lacks FLAG_RECEIVE, the third has the flag but shadows
    // off. Both must skip the shadow test and give the same value.
    EXPECT_LT(received, 8) << "a receiver behind the shadow map keeps its key light";
    EXPECT_EQ(shadows_off, lit);
}

TEST_F(SceneShaderPixelsGui, GlyphPaintsOnlyTheTopFace) {
    // Every draw differs from its partner only in FLAG_PIECE_GLYPH, so the difference within a
    // pair is the effect of the ink alone.
    const Vec3 up{0, 1, 0}, side{0, 0, 1};
    int top_plain = draw(0, up, false, 3);
    int top_glyph = draw(FLAG_PIECE_GLYPH, up, false, 3);
    int side_plain = draw(0, side, false, 3);
    int side_glyph = draw(FLAG_PIECE_GLYPH, side, false, 3);
    EXPECT_LT(top_glyph, top_plain - 40) << "ink on the top face";
    EXPECT_GT(side_plain, 30) << "the side face is lit by the hemisphere";
    // The tolerance of 1 allows for rounding in the 8-bit target.
    EXPECT_NEAR(side_glyph, side_plain, 1) << "no ink on a side face";
}

// Our generated board end to end: GLB, images to textures, material table, vertex
// expansion, the scene shader; seen from the top preset it fills the middle of the picture.
TEST_F(SceneShaderPixelsGui, GeneratedBoardTopIsDrawnInTheMiddle) {
  using namespace velqa::gpu;
  std::ifstream f(std::string(VELQA_BINARY_DIR) + "/assets/approved/mobile1024/stone-board-mobile.glb",
                  std::ios::binary);
  // A file that could not be opened yields no bytes, so the check below also catches a board that
  // has not been generated.
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), {});
  ASSERT_FALSE(bytes.empty());
  auto model = load_glb_model(bytes);
  ASSERT_TRUE(model) << model.error().display();
  GlbImageViews views = glb_image_views(tables_, *model);
  const GlbPrimitive& top = model->primitives[0];
  auto material = texture_set_for_glb_material(tables_, top, views);
  ASSERT_TRUE(material) << material.error().message;
  Mat m = material_uniform_for(top);
  // The mask limits the check to these three bits; the material may set others.
  EXPECT_EQ(m.params[0] & (FLAG_BASE_TEX | FLAG_MR_TEX | FLAG_BOARD_SURFACE),
            FLAG_BASE_TEX | FLAG_MR_TEX | FLAG_BOARD_SURFACE);
  auto item = add_scene_draw_item(tables_, m);
  ASSERT_TRUE(item);
  std::vector<SceneVertex> v;
  expand_primitive_vertices(top, v);
  // The vertices have to be moved before the upload, as the mesh buffer is filled from this list.
  for (auto& x : v) x.position[1] -= 0.0313f;  // top face at y = 0
  uint32_t mesh = upload_scene_mesh(tables_, "board_0", v);
  CameraState cam;
  // The render size matches the 16 x 16 target, so the camera works with the aspect ratio that is
  // really drawn.
  cam.render_width = cam.render_height = 16;
  SceneCamera c = scene_camera_preset(cam, 1);
  Global g;
  scene_view_uniforms(g, cam, c.eye, c.target, true);
  g.rim_dir[3] = 0;  // no shadow map in this picture
  dev_->write_buffer(global_buf_, 0, {reinterpret_cast<const uint8_t*>(&g), sizeof g});
  {
    // The clear colour is magenta, which a stone board would not produce, so an untouched pixel
    // can be told from a drawn one.
    auto pass = dev_->begin_render_pass(
        {"main", {{&target_view_, nullptr, LoadOp::Clear, StoreOp::Store, {1, 0, 1, 1}}}, {}, {}});
    ASSERT_TRUE(pass);
    pass->set_pipeline(pipe_);
    pass->set_bind_group(0, bg0_);
    pass->set_bind_group(1, tables_.draw_items[*item].group);
    // SetUp already holds material 0, so the index returned for the board has to be used here.
    pass->set_bind_group(2, tables_.materials[*material].group);
    pass->set_bind_group(3, bg3_);
    pass->set_vertex_buffer(0, tables_.meshes[mesh].buffer);
    pass->draw(tables_.meshes[mesh].vertex_count);
    }
    auto px = dev_->read_texture(target_, 0, {0, 0, 16, 16});
    ASSERT_TRUE(px);
    // Rows are tightly packed with 4 bytes a pixel: (8, 8) starts at byte (8 * 16 + 8) * 4 = 544.
    auto at = [&](int x, int y) { return &(*px)[(size_t(y) * 16 + size_t(x)) * 4]; };
    const uint8_t* mid = at(8, 8);
    EXPECT_FALSE(mid[0] == 255 && mid[1] == 0 && mid[2] == 255) << "board missing in the middle";
    int lum = (mid[0] + mid[1] + mid[2]) / 3;
    // The wide bounds rule out only a nearly black or a blown-out board, so modest changes to
    // lighting or textures do not break the test.
    EXPECT_GT(lum, 10);
    EXPECT_LT(lum, 250);
    const uint8_t* corner = at(0, 0);
    EXPECT_EQ(corner[0], 255);  // the clear colour outside the board
    EXPECT_EQ(corner[1], 0);
}

}  // namespace
