/*
 * Checks the effect vertex path at three depths: the pure arithmetic that shares one vertex buffer
 * between the additive and blended lists, the generated GLSL text, and the pipelines and uploads.
 * The first tests need no GPU, as a recording device logs the buffer writes they inspect. The last
 * one draws on a real OpenGL context and reads pixels back, and is skipped where no context can be
 * made. In both upload tests the order is create, fill the two vertex lists, then upload, which
 * returns the counts to draw.
 */
#include <gtest/gtest.h>

#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/effects.hpp"

using namespace velqa::scene;
namespace gpu = velqa::gpu;

namespace {

TEST(SceneEffects, DrawCountsKeepWholeTrianglesInsideTheBuffer) {
    struct Case {
        size_t additive, blended;
        uint32_t want_additive, want_blended;
    };
    // The additive list takes its share first and the blended list gets what is left, in whole
    // triangles. With 8187 additive vertices, 5 of the 8192 places remain, so 30 blended vertices
    // shrink to 3.
    const Case cases[] = {
        {0, 0, 0, 0},         {0, 9000, 0, 8190},  {3000, 300, 3000, 300},
        {8190, 30, 8190, 0},                                            // 2 left over, rounded down to no triangle
        {8192, 30, 8192, 0},  {8187, 30, 8187, 3}, {9000, 0, 8190, 0},  // capped additive list
        {30000, 60, 8190, 0},
    };
    for (const auto& c : cases) {
        auto n = board_vfx_draw_counts(c.additive, c.blended);
        EXPECT_EQ(n.additive, c.want_additive) << c.additive << "+" << c.blended;
        EXPECT_EQ(n.blended, c.want_blended) << c.additive << "+" << c.blended;
        // The sum is taken in 64 bits so that two large counts could not wrap round and pass.
        EXPECT_LE(uint64_t(n.additive) + n.blended, VFX_VERTEX_CAPACITY);
    }
}

TEST(SceneEffects, ShaderEncodesOnlyForLinearSurfaces) {
    for (auto [format, encodes] :
         {std::pair{gpu::TextureFormat::Rgba8UnormSrgb, false}, std::pair{gpu::TextureFormat::Bgra8UnormSrgb, false},
          std::pair{gpu::TextureFormat::Bgra8Unorm, true}}) {
        auto src = board_vfx_glsl_source(format);
        // A '$' left in the text would be a template placeholder that was not filled in.
        EXPECT_EQ(src.find('$'), std::string::npos);
        EXPECT_EQ(src.find("res = vec4(srgb_encode(res.rgb)") != std::string::npos, encodes)
            << gpu::format_name(format);
        EXPECT_NE(src.find("v_time * 2.4"), std::string::npos);
        // The encoding sits inside the "fs" entry only, so "fs_linear" never encodes.
        auto enc = src.find("res = vec4(srgb_encode(res.rgb)");
        // The newline in the searched text keeps "ENTRY_fs_linear" from matching. A missing marker
        // gives npos, the largest value, so the comparison then fails too.
        if (encodes) { EXPECT_GT(enc, src.find("#ifdef ENTRY_fs\n")); }
    }
}

TEST(SceneEffects, CreateMakesThreePipelinesAndTheBuffer) {
    gpu::RecordingDevice dev;
    auto global = dev.create_bind_group_layout({"scene3d_g0", {{0, gpu::BindingKind::UniformBuffer}}});
    BoardVfx vfx = create_board_vfx(dev, gpu::TextureFormat::Bgra8UnormSrgb, global, 4);
    EXPECT_TRUE(vfx.pipeline_additive);
    EXPECT_TRUE(vfx.pipeline_linear);
    EXPECT_TRUE(vfx.pipeline_blended);
    ASSERT_TRUE(vfx.vertex_buffer);
    // Room reserved up front lets a frame fill the list to the buffer's capacity without
    // reallocating.
    EXPECT_GE(vfx.additive_vertices.capacity(), VFX_VERTEX_CAPACITY);
    EXPECT_EQ(vfx.extent, (std::array<float, 2>{0.305f, 0.344f}));

    // An overlong additive list uploads only what the buffer holds.
    vfx.additive_vertices.assign(8193, VfxVertex{});
    vfx.blended_vertices.assign(6, VfxVertex{});
    auto n = upload_board_vfx(dev, vfx);
    EXPECT_EQ(n.additive, 8190u);
    EXPECT_EQ(n.blended, 0u);
    // The blended list found no room, and a count of zero makes no write at all.
    ASSERT_EQ(dev.buffer_writes().size(), 1u);
    // 44 bytes is one vertex: eleven 4-byte values for position, colour, texture coordinates,
    // style and one more.
    EXPECT_EQ(dev.buffer_writes()[0].bytes.size(), 8190u * 44u);
    vfx.additive_vertices.assign(6, VfxVertex{});
    n = upload_board_vfx(dev, vfx);
    // The log was not cleared, so the two writes of this upload follow the one from before.
    ASSERT_EQ(dev.buffer_writes().size(), 3u);
    // Blended vertices start right behind the additive ones, here at byte 264.
    EXPECT_EQ(dev.buffer_writes()[2].offset, 6u * 44u);
}

}  // namespace

#include <cstring>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"

namespace {

// Compiles the three pipelines on the real back end and draws a plain-colour and a star
// effect; a non-sRGB target gets the shader's own encoding.
TEST(SceneEffectsGui, PipelinesCompileAndEncodeOnALinearTarget) {
  using namespace velqa::gpu;
  auto ctx = create_gl_context({"vfx-test", 64, 64});
  if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
  auto devr = create_gl_device({TextureFormat::Rgba8UnormSrgb, 32, 32});
  ASSERT_TRUE(devr) << devr.error().message;
  auto& dev = **devr;
  std::vector<std::string> errors;
  dev.set_error_callback([&](const std::string& m) { errors.push_back(m); });
  {
    auto global = dev.create_bind_group_layout({"scene3d_g0", {{0, BindingKind::UniformBuffer}}});
    BoardVfx vfx = create_board_vfx(dev, TextureFormat::Rgba8Unorm, global, 1);
    ASSERT_TRUE(vfx.pipeline_additive && vfx.pipeline_linear && vfx.pipeline_blended);
    // Identity view and projection.
    std::array<float, 32> mats{};
    // Stepping by 5 walks the diagonal of a 4x4 matrix (0, 5, 10, 15), and m * 16 moves to the
    // second matrix.
    for (int m = 0; m < 2; ++m)
      for (int i = 0; i < 4; ++i) mats[size_t(m * 16 + i * 5)] = 1;
    Buffer ubo = dev.create_buffer({"global", sizeof(mats), BufferUsage::Uniform | BufferUsage::CopyDst});
    dev.write_buffer(ubo, 0, {reinterpret_cast<const uint8_t*>(mats.data()), sizeof(mats)});
    auto group = dev.create_bind_group({"scene3d_g0", &global, {{0, &ubo}}});
    ASSERT_TRUE(group);
    // Full-screen quad of style 0 (left half) and one of style 4 (right half).
    auto
        quad =
            [&](float x0, float x1, float style) {
              std::array<std::array<float, 2>, 6> c{{{x0, -1}, {x1, -1}, {x1, 1}, {x0, -1}, {x1, 1}, {x0, 1}}};
              for (auto [x, y] : c)
                vfx.additive_vertices.push_back(
                    {{x, y, 0.5f}, {0.5f, 0.5f, 0.5f, 1}, {(x - x0) / (x1 - x0), (y + 1) / 2}, style, 0});
            };
    quad(-1, 0, 0);
    // Pixel (12, 8), read below, has its centre at texture coordinates (0.5625, 0.53125) of this
    // quad. That is 0.07 from the middle, or r = 0.14 when the half width counts as 1.
    quad(0, 1, 4);
    auto n = upload_board_vfx(dev, vfx);
    Texture t = dev.create_texture(
        {"t", 16, 16, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    Texture d = dev.create_texture({"d", 16, 16, 1, 1, TextureFormat::Depth32Float, TextureUsage::RenderAttachment});
    TextureView tv = dev.create_view(t), dv = dev.create_view(d);
    {
      DepthAttachment da{&dv, LoadOp::Clear, StoreOp::Store, 1.0f};
      // The pass has no explicit end call; its object goes away with this block, before the
      // texture is read.
      auto pass = dev.begin_render_pass({"vfx", {{&tv, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}, da, {}});
      ASSERT_TRUE(pass);
      pass->set_pipeline(vfx.pipeline_additive);
      pass->set_bind_group(0, *group);
      pass->set_vertex_buffer(0, vfx.vertex_buffer);
      pass->draw(n.additive);
    }
    // A failed read gives zeros, which the two brightness checks below reject.
    auto px = [&](int x, int y) {
      auto p = dev.read_texture(t, 0, {x, y, 1, 1});
      std::array<uint8_t, 4> out{};
      if (p && p->size() >= 4) std::memcpy(out.data(), p->data(), 4);
      return out;
    };
    EXPECT_NEAR(px(4, 8)[0], 188, 2);  // linear 0.5 encoded by the shader
    // Star: near its centre the opacity is about (1 - r)^4 = 0.54 of the encoded 0.735,
    // since the shader encodes before the additive blend; dark in its corner.
    EXPECT_NEAR(px(12, 8)[0], 101, 8);
    EXPECT_LT(px(15, 0)[0], 20);
    }
    // Checked after the inner block, so errors reported while its resources are released count as
    // well.
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
