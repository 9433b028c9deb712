/*
 * Checks the glow passes at two levels: a recording device shows what create_energy_glow builds
 * and uploads, and a real OpenGL device shows what the passes do to pixels. The second test draws
 * by hand, from the source into a float target with the blur, then composite and overlay into an
 * 8-bit target that is read back. It is skipped where no GL context can be created.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"
#include "velqa-gpu/recording_device.hpp"
#include "velqa-scene/glow.hpp"

using namespace velqa::scene;
using namespace velqa::gpu;

namespace {

TEST(SceneGlow, BlurWeightsSumToOneAndTheOverlayStartsTransparent) {
    float sum = kGlowCentreWeight;
    // The centre sample counts once and each pair stands for two samples, one on either side,
    // hence the factor 2. A sum other than 1 would brighten or darken a flat image.
    for (auto [offset, weight] : kGlowPairs) sum += 2 * weight;
    EXPECT_NEAR(sum, 1.0f, 2e-6f);
    RecordingDevice dev;
    EnergyGlow g = create_energy_glow(dev, TextureFormat::Bgra8UnormSrgb);
    EXPECT_TRUE(g.pipeline_blur && g.pipeline_composite && g.pipeline_overlay && g.sampler);
    ASSERT_EQ(dev.buffer_writes().size(), 1u);
    EXPECT_EQ(dev.buffer_writes()[0].label, "web_event_overlay");
    // Sixteen zero bytes are four zero floats, the neutral overlay that the drawing test below
    // relies on.
    EXPECT_EQ(dev.buffer_writes()[0].bytes, std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(g.target_slots[0] || g.target_slots[1] || g.bind_slots[0] || g.bind_slots[1]);
}

// A flat image stays flat through the blur (edges clamp), the composite adds it at the
// given strength, and a zero overlay leaves the frame unchanged.
TEST(SceneGlowGui, FlatImageSurvivesBlurCompositeAndZeroOverlay) {
    auto ctx = create_gl_context({"glow-test", 64, 64});
    if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
    auto devr = create_gl_device({TextureFormat::Rgba8UnormSrgb, 32, 32});
    ASSERT_TRUE(devr) << devr.error().message;
    auto& dev = **devr;
    std::vector<std::string> errors;
    dev.set_error_callback([&](const std::string& m) { errors.push_back(m); });
    {
        // The block destroys the GPU objects before the final look at errors, so errors reported
        // during their release count too.
        EnergyGlow g = create_energy_glow(dev, TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(g.pipeline_blur && g.pipeline_composite && g.pipeline_overlay);
        constexpr uint32_t W = 8;
        Texture src = dev.create_texture({"src", W, W, 1, 1, TextureFormat::Rgba8Unorm});
        std::vector<uint8_t> flat(W * W * 4, 100);
        dev.write_texture(src, {0, 0, 0, W, W, W * 4, W}, flat);
        Texture mid = dev.create_texture({"mid", W, W, 1, 1, TextureFormat::Rgba16Float,
                                          TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
        Texture out = dev.create_texture(
            {"out", W, W, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::RenderAttachment | TextureUsage::CopySrc});
        TextureView sv = dev.create_view(src), mv = dev.create_view(mid), ov = dev.create_view(out);
        auto params = [&](std::array<float, 4> p) {
            Buffer b = dev.create_buffer({"params", 16, BufferUsage::Uniform | BufferUsage::CopyDst});
            dev.write_buffer(b, 0, {reinterpret_cast<const uint8_t*>(p.data()), 16});
            return b;
        };
        // The blur steps one texel along x, 1 / 8 = 0.125 in texture coordinates. The composite's
        // third float is the strength: at 1 over black, 100 must come back as 100.
        Buffer blur_p = params({1.0f / W, 0, 0, 0}), comp_p = params({0, 0, 1, 0});
        auto group = [&](const TextureView& v, const Buffer& b) {
            auto r = dev.create_bind_group(
                {"energy_glow", &g.layout, {{0, nullptr, 0, 0, &v}, {1, nullptr, 0, 0, nullptr, &g.sampler}, {2, &b}}});
            EXPECT_TRUE(r);
            return r ? std::move(*r) : BindGroup{};
        };
        // The three groups share g.layout, so the overlay group fills the texture and sampler
        // bindings as well as its buffer.
        BindGroup gb = group(sv, blur_p), gc = group(mv, comp_p), go = group(mv, g.overlay_buffer);
        {
            auto pass = dev.begin_render_pass(
                {"blur", {{&mv, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 0}}}, {}, {}});
            ASSERT_TRUE(pass);
            pass->set_pipeline(g.pipeline_blur);
            pass->set_bind_group(0, gb);
            pass->draw(3);
        }
        {
            // Black with alpha 1 is the neutral start for an additive composite. The source alpha
            // is 100, so the 255 expected below also shows that it does not reach the target.
            auto pass = dev.begin_render_pass(
                {"composite", {{&ov, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}, {}, {}});
            ASSERT_TRUE(pass);
            pass->set_pipeline(g.pipeline_composite);
            pass->set_bind_group(0, gc);
            pass->draw(3);
            pass->set_pipeline(g.pipeline_overlay);
            pass->set_bind_group(0, go);
            pass->draw(3);
        }
        auto px = dev.read_texture(out, 0, {0, 0, int(W), int(W)});
        ASSERT_TRUE(px);
        for (size_t i = 0; i < px->size(); i += 4) {
            ASSERT_NEAR((*px)[i], 100, 1) << "pixel " << i / 4;
            ASSERT_EQ((*px)[i + 3], 255);
        }
    }
    EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
