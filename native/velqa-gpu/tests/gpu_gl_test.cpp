// The OpenGL back end on a real (software) GPU: orientation, sRGB views, blending,
// scissor, culling, multisampling, timestamps and readback.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include <epoxy/gl.h>

#include "velqa-gpu/gl_context.hpp"
#include "velqa-gpu/gl_device.hpp"

using namespace velqa::gpu;

namespace {

// Positions pass through as clip coordinates, so the tests give their vertices directly in the -1
// to 1 range with y up. Attribute locations 0 and 1 have to match the ones color_pipeline lists
// for Vtx.
const char* kColorVs = R"(#version 450 core
layout(location = 0) in vec2 pos;
layout(location = 1) in vec4 col;
layout(location = 0) out vec4 v_col;
void main() { v_col = col; gl_Position = vec4(pos, 0.5, 1.0); }
)";
const char* kColorFs = R"(#version 450 core
layout(location = 0) in vec4 v_col;
layout(location = 0) out vec4 o;
void main() { o = v_col; }
)";
// Full-screen triangle sampling group 0 binding 1 with texture coordinate = picture position.
const char* kBlitVs = R"(#version 450 core
layout(location = 0) out vec2 uv;
void main() {
  vec2 p = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
  uv = p;
  gl_Position = vec4(p.x * 2.0 - 1.0, 1.0 - p.y * 2.0, 0.5, 1.0);
}
)";
// The shader has one combined sampler at binding 1, while the bind group layout lists texture and
// sampler apart, at 1 and 2. Vertex IDs 0, 1 and 2 of kBlitVs give uv (0,0), (2,0) and (0,2) at
// clip positions (-1,1), (3,1) and (-1,-3), so the visible square gets uv 0 to 1, with v = 0 at
// the top.
const char* kBlitFs = R"(#version 450 core
layout(location = 0) in vec2 uv;
layout(binding = 1) uniform sampler2D tex;
layout(location = 0) out vec4 o;
void main() { o = texture(tex, uv); }
)";

// Uploaded byte for byte by vertices(), so its layout is part of the pipeline's contract: two
// floats at offset 0, four colour bytes at offset 8, 12 bytes in all. Reordering or widening a
// field means changing the attribute offsets in color_pipeline too.
struct Vtx {
    float x, y;
    uint8_t r, g, b, a;
};

// Owns a 64 x 64 context and a device on it. Any message the device reports through its callback
// fails the running test at teardown, even when each expectation in the body held.
class GpuGlGui : public ::testing::Test {
protected:
    void SetUp() override {
        auto ctx = create_gl_context({"gpu-test", 64, 64});
        // Skipping in SetUp keeps the test body from running, but TearDown still runs; resetting
        // the empty dev_ and finding no errors is then harmless.
        if (!ctx) GTEST_SKIP() << "no OpenGL 4.5 display: " << ctx.error();
        ctx_ = std::move(*ctx);
        auto dev = create_gl_device({TextureFormat::Rgba8UnormSrgb, 32, 32});
        ASSERT_TRUE(dev) << dev.error().message;
        dev_ = std::move(*dev);
        dev_->set_error_callback([this](const std::string& m) { errors_.push_back(m); });
    }
    void TearDown() override {
        // The device goes first, so errors raised while it shuts down still reach errors_ and are
        // counted below. The reset also has to come before member destruction: errors_ is declared
        // after dev_ and would be destroyed before it, leaving the callback with a dead vector.
        dev_.reset();
        if (!errors_.empty()) ADD_FAILURE() << "GL error: " << errors_.front();
    }

    Texture target(uint32_t w, uint32_t h, TextureFormat f = TextureFormat::Rgba8Unorm, uint32_t samples = 1) {
        return dev_->create_texture(
            {"target", w, h, 1, samples, f,
             TextureUsage::RenderAttachment | TextureUsage::TextureBinding | TextureUsage::CopySrc});
    }

    // Format and sample count must agree with the attachment the pipeline will draw into, so tests
    // pass the same values here as to target(). A failed build is recorded as a test failure and
    // yields an empty Pipeline, since a helper that returns a value cannot use ASSERT.
    Pipeline color_pipeline(TextureFormat f, std::optional<BlendState> blend = {}, CullMode cull = CullMode::None,
                            uint32_t samples = 1) {
        PipelineDesc pd;
        pd.label = "color";
        pd.vertex_glsl = kColorVs;
        pd.fragment_glsl = kColorFs;
        pd.vertex_buffers = {
            {sizeof(Vtx), StepMode::Vertex, {{0, VertexFormat::Float32x2, 0}, {1, VertexFormat::Unorm8x4, 8}}}};
        pd.targets = {{f, blend}};
        pd.cull = cull;
        pd.samples = samples;
        auto p = dev_->create_pipeline(pd);
        EXPECT_TRUE(p) << (p ? "" : p.error().message);
        return p ? std::move(*p) : Pipeline{};
    }

    Buffer vertices(const std::vector<Vtx>& v) {
        Buffer b = dev_->create_buffer({"vb", v.size() * sizeof(Vtx), BufferUsage::Vertex | BufferUsage::CopyDst});
        dev_->write_buffer(b, 0, {reinterpret_cast<const uint8_t*>(v.data()), v.size() * sizeof(Vtx)});
        return b;
    }

    // Reads a single texel, with y counted from the top of the picture. A failed read marks the
    // test as failed and gives four zeros, so a comparison after it still has defined bytes. The
    // tests let their pass go out of scope before calling this.
    std::array<uint8_t, 4> pixel(const Texture& t, int x, int y) {
        auto px = dev_->read_texture(t, 0, {x, y, 1, 1});
        EXPECT_TRUE(px);
        std::array<uint8_t, 4> out{};
        if (px && px->size() >= 4) std::memcpy(out.data(), px->data(), 4);
        return out;
    }

    GlContext ctx_;
    std::unique_ptr<Device> dev_;
    std::vector<std::string> errors_;
};

// Clip-space y from 0 to 1 is the upper half, which is rows 0 to 7 of 16. Row 1 must therefore be
// red and row 14 must keep the blue clear; a vertical flip would swap the two.
TEST_F(GpuGlGui, TopOfThePictureIsRowZero) {
    Texture t = target(16, 16);
    TextureView v = dev_->create_view(t);
    Pipeline p = color_pipeline(TextureFormat::Rgba8Unorm);
    // A red rectangle over the upper half of clip space (y > 0).
    Buffer vb = vertices({{-1, 0, 255, 0, 0, 255},
                          {1, 0, 255, 0, 0, 255},
                          {1, 1, 255, 0, 0, 255},
                          {-1, 0, 255, 0, 0, 255},
                          {1, 1, 255, 0, 0, 255},
                          {-1, 1, 255, 0, 0, 255}});
    {
        auto pass = dev_->begin_render_pass(
            {"orient", {{&v, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}}}, {}, {}});
        ASSERT_TRUE(pass) << pass.error().message;
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->draw(6);
    }
    EXPECT_EQ(pixel(t, 8, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(t, 8, 14), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

// A renderer of its own draws in GL's bottom-up rows (its row 0 is the layer's row 0, so it
// flips to keep the picture's top first), and whatever state it leaves, the layer's next pass
// draws as before.
TEST_F(GpuGlGui, ForeignDrawingLandsInTheTextureAndLeavesTheLayerAsItWas) {
    Texture t = target(16, 16);
    auto drawn = dev_->draw_foreign(t, [](int fbo, uint32_t w, uint32_t h) {
        EXPECT_EQ(w, 16u);
        EXPECT_EQ(h, 16u);
        GLint bound = 0;
        // The callback may rely on its framebuffer being bound already and on GL's usual
        // lower-left clip origin; both are checked before it draws anything.
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
        EXPECT_EQ(bound, fbo);
        GLint origin = 0;
        glGetIntegerv(GL_CLIP_ORIGIN, &origin);
        EXPECT_EQ(origin, GL_LOWER_LEFT);
        glClearColor(0, 1, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        // The scissor test, its rectangle, the clear colour and the clip control are all left
        // changed when the callback returns. If the scissor leaked into the pass below, its clear
        // would reach four rows and row 14 would not turn blue.
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, 16, 4);  // GL's lowest four rows
        glClearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glClipControl(GL_LOWER_LEFT, GL_NEGATIVE_ONE_TO_ONE);
    });
    ASSERT_TRUE(drawn) << drawn.error().message;
    // GL rows 0 to 3 were cleared to white, and they read back as the top rows: row 1 is white,
    // row 12 green. Nothing is flipped between foreign drawing and the texture.
    EXPECT_EQ(pixel(t, 8, 1), (std::array<uint8_t, 4>{255, 255, 255, 255}));
    EXPECT_EQ(pixel(t, 8, 12), (std::array<uint8_t, 4>{0, 255, 0, 255}));

    Texture u = target(16, 16);
    TextureView v = dev_->create_view(u);
    Pipeline p = color_pipeline(TextureFormat::Rgba8Unorm);
    Buffer vb = vertices({{-1, 0, 255, 0, 0, 255},
                          {1, 0, 255, 0, 0, 255},
                          {1, 1, 255, 0, 0, 255},
                          {-1, 0, 255, 0, 0, 255},
                          {1, 1, 255, 0, 0, 255},
                          {-1, 1, 255, 0, 0, 255}});
    {
        auto pass =
            dev_->begin_render_pass({"after", {{&v, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 1, 1}}}, {}, {}});
        ASSERT_TRUE(pass) << pass.error().message;
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->draw(6);
    }
    EXPECT_EQ(pixel(u, 8, 1), (std::array<uint8_t, 4>{255, 0, 0, 255}));
    EXPECT_EQ(pixel(u, 8, 14), (std::array<uint8_t, 4>{0, 0, 255, 255}));
}

// The same bytes are drawn through two views into a linear target. The sRGB view decodes on
// sampling and the linear view hands the bytes on, so comparing both results shows which
// conversion took place.
TEST_F(GpuGlGui, UploadedRowZeroIsSampledAtVZeroThroughSrgbAndLinearViews) {
    // 2x2 texture: top row (188, 0, 0), bottom row (0, 188, 0); 188 is about 0.5 linear.
    Texture src = dev_->create_texture({"src",
                                        2,
                                        2,
                                        1,
                                        1,
                                        TextureFormat::Rgba8UnormSrgb,
                                        TextureUsage::TextureBinding | TextureUsage::CopyDst,
                                        {TextureFormat::Rgba8Unorm}});
    std::vector<uint8_t> px{188, 0, 0, 255, 188, 0, 0, 255, 0, 188, 0, 255, 0, 188, 0, 255};
    // The region starts at (0, 0) and is 2 x 2 texels, with 8 bytes per row (2 texels of 4 bytes)
    // and 2 rows, matching the 16 bytes in px.
    dev_->write_texture(src, {0, 0, 0, 2, 2, 8, 2}, px);
    TextureView srgb = dev_->create_view(src);
    // Viewing an sRGB texture as Rgba8Unorm needs that format in the list given when the texture
    // was created, which is the last entry of src's description.
    TextureView linear = dev_->create_view(src, {"linear", TextureFormat::Rgba8Unorm});
    BindGroupLayout layout = dev_->create_bind_group_layout(
        {"blit", {{1, BindingKind::Texture, Stage::Fragment, 2}, {2, BindingKind::Sampler, Stage::Fragment}}});
    Sampler nearest = dev_->create_sampler({"nearest", AddressMode::ClampToEdge, AddressMode::ClampToEdge,
                                            AddressMode::ClampToEdge, FilterMode::Nearest, FilterMode::Nearest});
    // No vertex buffers are listed because kBlitVs works from gl_VertexID alone. Culling has to
    // stay off: that triangle winds clockwise in the picture, so with counter-clockwise as front
    // it would be dropped as a back face.
    PipelineDesc pd{"blit",
                    kBlitVs,
                    kBlitFs,
                    {&layout},
                    {},
                    Topology::TriangleList,
                    FrontFace::Ccw,
                    CullMode::None,
                    {},
                    {{TextureFormat::Rgba8Unorm}}};
    auto pipe = dev_->create_pipeline(pd);
    ASSERT_TRUE(pipe) << pipe.error().message;
    for (int which = 0; which < 2; ++which) {
        const TextureView& view = which == 0 ? srgb : linear;
        auto group = dev_->create_bind_group(
            {"g", &layout, {{1, nullptr, 0, 0, &view}, {2, nullptr, 0, 0, nullptr, &nearest}}});
        ASSERT_TRUE(group) << group.error().message;
        Texture t = target(8, 8);
        TextureView tv = dev_->create_view(t);
        {
            auto pass = dev_->begin_render_pass({"blit", {{&tv}}, {}, {}});
            ASSERT_TRUE(pass);
            pass->set_pipeline(*pipe);
            pass->set_bind_group(0, *group);
            pass->draw(3);
        }
        // Row 1 of 8 samples at v = 1.5 / 8 = 0.19 and lands in the upper texel row; row 6 samples
        // at 6.5 / 8 = 0.81 and lands in the lower one.
        auto top = pixel(t, 4, 1);
        auto bottom = pixel(t, 4, 6);
        if (which == 0) {  // decoded: 188 -> about 128 in a linear target
            EXPECT_NEAR(top[0], 128, 2);
            EXPECT_NEAR(bottom[1], 128, 2);
        } else {  // raw bytes
            EXPECT_EQ(top[0], 188);
            EXPECT_EQ(bottom[1], 188);
        }
        EXPECT_EQ(top[1], 0);
        EXPECT_EQ(bottom[0], 0);
    }
}

// Blending has to happen in linear light: 128 / 255 = 0.502 is added to black times (1 - 0.502),
// and the sum is encoded to about 188. Without encoding the byte would be 128; multiplying the
// colour by alpha a second time would give about 137.
TEST_F(GpuGlGui, SrgbTargetEncodesAndPremultipliedBlendAndScissorHold) {
    Texture t = target(16, 16, TextureFormat::Rgba8UnormSrgb);
    TextureView v = dev_->create_view(t);
    Pipeline p = color_pipeline(TextureFormat::Rgba8UnormSrgb, premultiplied_blend());
    // Half-transparent premultiplied white over a black clear, full screen.
    std::vector<Vtx> quad{{-1, -1, 128, 128, 128, 128}, {1, -1, 128, 128, 128, 128}, {1, 1, 128, 128, 128, 128},
                          {-1, -1, 128, 128, 128, 128}, {1, 1, 128, 128, 128, 128},  {-1, 1, 128, 128, 128, 128}};
    Buffer vb = vertices(quad);
    std::vector<uint32_t> idx{0, 1, 2, 3, 4, 5};
    Buffer ib = dev_->create_buffer({"ib", idx.size() * 4, BufferUsage::Index | BufferUsage::CopyDst});
    dev_->write_buffer(ib, 0, {reinterpret_cast<const uint8_t*>(idx.data()), idx.size() * 4});
    {
        auto pass = dev_->begin_render_pass(
            {"blend", {{&v, nullptr, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}}, {}, {}});
        ASSERT_TRUE(pass);
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->set_index_buffer(ib, IndexFormat::Uint32);
        // The scissor limits the draw but not the clear made when the pass began, so column 12
        // holds the clear colour with its alpha of 255.
        pass->set_scissor({0, 0, 8, 16});  // left half only
        pass->draw_indexed(6);
    }
    auto in = pixel(t, 2, 8);
    auto out = pixel(t, 12, 8);
    // Linear 0.502 stored sRGB-encoded: about 188.
    EXPECT_NEAR(in[0], 188, 2);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[3], 255);
}

TEST_F(GpuGlGui, ScissorAndViewportCountFromTheTop) {
    Pipeline p = color_pipeline(TextureFormat::Rgba8Unorm);
    // One oversized triangle covers the whole clip square. What lies outside is clipped, so it
    // fills exactly the current viewport, cut by the scissor.
    Buffer vb = vertices({{-1, -1, 0, 255, 0, 255}, {3, -1, 0, 255, 0, 255}, {-1, 3, 0, 255, 0, 255}});
    Texture t = target(16, 16);
    TextureView v = dev_->create_view(t);
    {
        auto pass = dev_->begin_render_pass({"rects", {{&v}}, {}, {}});
        ASSERT_TRUE(pass);
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->set_scissor({0, 0, 16, 4});  // the top four rows
        pass->draw(3);
        // A scissor stays in force for later draws. Without opening it again, the second draw, in
        // rows 12 to 15, would fall wholly outside rows 0 to 3 and leave nothing.
        pass->set_scissor({0, 0, 16, 16});
        pass->set_viewport(0, 12, 4, 4);  // a 4 x 4 square in the bottom-left corner
        pass->draw(3);
    }
    EXPECT_EQ(pixel(t, 8, 2)[1], 255);
    EXPECT_EQ(pixel(t, 8, 6)[1], 0);
    EXPECT_EQ(pixel(t, 1, 14)[1], 255);
    EXPECT_EQ(pixel(t, 6, 14)[1], 0);
}

// color_pipeline leaves the front face at its default, so this test also pins that default to
// counter-clockwise.
TEST_F(GpuGlGui, CounterClockwiseInThePictureIsFront) {
    Pipeline p = color_pipeline(TextureFormat::Rgba8Unorm, {}, CullMode::Back);
    // Counter-clockwise as seen in the picture (y up in clip space).
    Buffer ccw = vertices({{-1, -1, 0, 255, 0, 255}, {1, -1, 0, 255, 0, 255}, {0, 1, 0, 255, 0, 255}});
    // The same three corners with the last two swapped, which reverses the winding and nothing
    // else. Pixel (4, 5) has its centre at clip (0.125, -0.375), inside the triangle either way,
    // so a missing pixel can come from culling alone.
    Buffer cw = vertices({{-1, -1, 0, 255, 0, 255}, {0, 1, 0, 255, 0, 255}, {1, -1, 0, 255, 0, 255}});
    for (int which = 0; which < 2; ++which) {
        Texture t = target(8, 8);
        TextureView v = dev_->create_view(t);
        {
            auto pass = dev_->begin_render_pass({"cull", {{&v}}, {}, {}});
            ASSERT_TRUE(pass);
            pass->set_pipeline(p);
            pass->set_vertex_buffer(0, which == 0 ? ccw : cw);
            pass->draw(3);
        }
        EXPECT_EQ(pixel(t, 4, 5)[1], which == 0 ? 255 : 0) << (which == 0 ? "ccw culled" : "cw drawn");
    }
}

TEST_F(GpuGlGui, MultisampledPassResolvesAndTimestampsRise) {
    if (dev_->max_samples(TextureFormat::Rgba8Unorm) < 4) GTEST_SKIP() << "no 4x multisampling";
    Texture ms = target(8, 8, TextureFormat::Rgba8Unorm, 4);
    TextureView msv = dev_->create_view(ms);
    Texture res = target(8, 8);
    TextureView resv = dev_->create_view(res);
    Pipeline p = color_pipeline(TextureFormat::Rgba8Unorm, {}, CullMode::None, 4);
    Buffer vb = vertices({{-1, -1, 255, 255, 0, 255}, {3, -1, 255, 255, 0, 255}, {-1, 3, 255, 255, 0, 255}});
    QuerySet q = dev_->create_query_set("timing", 2);
    {
        // The four-sample texture is discarded at the end of the pass and the picture survives in
        // the resolve target, which is why the check reads res and not ms. Query slots 0 and 1
        // take the start and the end time.
        auto pass = dev_->begin_render_pass(
            {"msaa", {{&msv, &resv, LoadOp::Clear, StoreOp::Discard}}, {}, TimestampWrites{&q, 0u, 1u}});
        ASSERT_TRUE(pass) << pass.error().message;
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->draw(3);
    }
    EXPECT_EQ(pixel(res, 3, 3), (std::array<uint8_t, 4>{255, 255, 0, 255}));
    auto ts = dev_->read_timestamps(q);
    ASSERT_TRUE(ts);
    // Equal times are accepted, since a pass this small may begin and end within one clock tick.
    // The end time must still be above zero, to show that the query was written.
    EXPECT_LE((*ts)[0], (*ts)[1]);
    EXPECT_GT((*ts)[1], 0u);
}

// The failure has to arrive in the returned error, carrying both the pipeline's label and the
// compiler's text. Reporting it through the error callback as well would fail the test in
// TearDown.
TEST_F(GpuGlGui, ShaderErrorsComeBackWithTheCompilerLog) {
    PipelineDesc pd;
    pd.label = "broken";
    pd.vertex_glsl = "#version 450 core\nvoid main() { gl_Position = undefined_thing; }\n";
    auto p = dev_->create_pipeline(pd);
    ASSERT_FALSE(p);
    EXPECT_NE(p.error().message.find("broken"), std::string::npos);
    EXPECT_NE(p.error().message.find("undefined_thing"), std::string::npos);
}

TEST_F(GpuGlGui, SurfaceRendersAndPresents) {
    dev_->resize_surface(20, 10);
    // The surface has its own format, set to sRGB in SetUp, so the pipeline asks the device for
    // it. White stays 255 under sRGB encoding, which keeps the final comparison exact.
    Pipeline p = color_pipeline(dev_->surface_format());
    Buffer vb = vertices({{-1, -1, 255, 255, 255, 255}, {3, -1, 255, 255, 255, 255}, {-1, 3, 255, 255, 255, 255}});
    {
        auto pass = dev_->begin_render_pass({"ui", {{&dev_->surface_view()}}, {}, {}});
        ASSERT_TRUE(pass);
        pass->set_pipeline(p);
        pass->set_vertex_buffer(0, vb);
        pass->draw(3);
    }
    dev_->present();
    ctx_.swap();
    // (19, 9) is the last column and bottom row of the resized 20 x 10 surface, and it must still
    // be readable after present and swap.
    EXPECT_EQ(pixel(dev_->surface_texture(), 19, 9), (std::array<uint8_t, 4>{255, 255, 255, 255}));
}

}  // namespace
