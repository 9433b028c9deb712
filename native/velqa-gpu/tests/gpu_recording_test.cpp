/*
 * Checks a device that keeps a record of what it is asked to do, so passes, draws, buffer writes
 * and errors can be compared without a GPU. Each test starts from a fresh fixture with one bind
 * group layout and a matching buffer, texture view and sampler. Creation calls and
 * begin_render_pass report misuse in their result, while calls that return nothing add to
 * errors(), which grows over the whole test.
 */
#include <gtest/gtest.h>

#include "velqa-gpu/recording_device.hpp"

using namespace velqa::gpu;

namespace {

// Members are built in the order written, so dev must stay first: the others call it in their
// initialisers. Destruction runs the other way, and the handles are released while the device
// still exists.
struct RecordingFixture : ::testing::Test {
    RecordingDevice dev;
    BindGroupLayout layout = dev.create_bind_group_layout(
        {"g0",
         {{0, BindingKind::UniformBuffer}, {1, BindingKind::Texture, Stage::Fragment, 2}, {2, BindingKind::Sampler}}});
    Buffer ubo = dev.create_buffer({"ubo", 64, BufferUsage::Uniform | BufferUsage::CopyDst});
    Texture tex = dev.create_texture({"tex", 4, 4, 1, 1, TextureFormat::Rgba8UnormSrgb});
    TextureView view = dev.create_view(tex);
    Sampler samp = dev.create_sampler({"samp"});
};

TEST_F(RecordingFixture, PassesKeepLabelsLoadOpsAndDraws) {
    auto group = dev.create_bind_group(
        {"group", &layout, {{0, &ubo}, {1, nullptr, 0, 0, &view}, {2, nullptr, 0, 0, nullptr, &samp}}});
    ASSERT_TRUE(group) << group.error().message;
    PipelineDesc pd;
    pd.label = "pipe";
    // The shader texts are not GLSL; the recorder accepts them, so these tests need no compiler.
    pd.vertex_glsl = "v";
    pd.fragment_glsl = "f";
    pd.layouts = {&layout};
    pd.targets = {{TextureFormat::Rgba8UnormSrgb}};
    auto pipe = dev.create_pipeline(pd);
    ASSERT_TRUE(pipe);
    Texture depth = dev.create_texture(
        {"depth", 4, 4, 1, 1, TextureFormat::Depth32Float, TextureUsage::RenderAttachment});
    TextureView depth_view = dev.create_view(depth);
    {
        RenderPassDesc rp{"main", {{&view, nullptr, LoadOp::Load}}, DepthAttachment{&depth_view, LoadOp::Clear}, {}};
        auto pass = dev.begin_render_pass(rp);
        ASSERT_TRUE(pass);
        pass->set_pipeline(*pipe);
        pass->set_bind_group(0, *group);
        pass->set_vertex_buffer(0, ubo);
        pass->set_scissor({1, 2, 3, 1});
        pass->draw(6);
    }  // dropping the pass ends it
    ASSERT_EQ(dev.passes().size(), 1u);
    const RecordedPass& p = dev.passes()[0];
    EXPECT_EQ(p.label, "main");
    ASSERT_EQ(p.colors.size(), 1u);
    // The view was created without a label of its own and is recorded under the name of its
    // texture.
    EXPECT_EQ(p.colors[0].view, "tex");
    EXPECT_EQ(p.colors[0].load, LoadOp::Load);
    ASSERT_TRUE(p.depth);
    EXPECT_EQ(p.depth->load, LoadOp::Clear);
    ASSERT_EQ(p.draws.size(), 1u);
    EXPECT_EQ(p.draws[0].pipeline, "pipe");
    EXPECT_EQ(p.draws[0].groups.at(0), "group");
    EXPECT_EQ(p.draws[0].count, 6u);
    ASSERT_TRUE(p.draws[0].scissor);
    EXPECT_EQ(p.draws[0].scissor->width, 3u);
    EXPECT_EQ(dev.log().back(), "end main");
    EXPECT_TRUE(dev.errors().empty());
}

TEST_F(RecordingFixture, BufferWritesAreLoggedAndBoundsChecked) {
    std::vector<uint8_t> bytes(16, 7);
    // 48 + 16 = 64 ends exactly at the end of the buffer and is accepted. Offset 49 would end at
    // 65, so that write is refused whole: one error and no new record.
    dev.write_buffer(ubo, 48, bytes);
    ASSERT_EQ(dev.buffer_writes().size(), 1u);
    EXPECT_EQ(dev.buffer_writes()[0].label, "ubo");
    EXPECT_EQ(dev.buffer_writes()[0].offset, 48u);
    EXPECT_EQ(dev.buffer_writes()[0].bytes, bytes);
    dev.write_buffer(ubo, 49, bytes);  // one byte past the end
    EXPECT_EQ(dev.buffer_writes().size(), 1u);
    EXPECT_EQ(dev.errors().size(), 1u);
}

TEST_F(RecordingFixture, RefusesMisuse) {
    // A bind group missing a binding of its layout.
    auto g = dev.create_bind_group({"bad", &layout, {{0, &ubo}}});
    EXPECT_FALSE(g);
    // The wrong kind of resource for a binding.
    auto g2 = dev.create_bind_group(
        {"bad2", &layout, {{0, nullptr, 0, 0, &view}, {1, nullptr, 0, 0, &view}, {2, nullptr, 0, 0, nullptr, &samp}}});
    EXPECT_FALSE(g2);
    // A second pass while one is open.
    auto p1 = dev.begin_render_pass({"one", {{&view}}, {}, {}});
    ASSERT_TRUE(p1);
    EXPECT_FALSE(dev.begin_render_pass({"two", {{&view}}, {}, {}}));
    p1->end();
    // This pass is a temporary and ends with the statement. The next refusal is therefore due to
    // the missing attachments and not to a pass still being open.
    EXPECT_TRUE(dev.begin_render_pass({"three", {{&view}}, {}, {}}));
    // A pass without attachments, and a draw before any pipeline.
    EXPECT_FALSE(dev.begin_render_pass({"empty", {}, {}, {}}));
    auto p2 = dev.begin_render_pass({"nopipe", {{&view}}, {}, {}});
    ASSERT_TRUE(p2);
    p2->draw(3);
    // The count of one belongs to the draw without a pipeline; the refusals before it came back as
    // results and left errors() empty.
    EXPECT_EQ(dev.errors().size(), 1u);
    // Bindings above 7 would land in the next group's GLSL bindings.
    dev.create_bind_group_layout({"wide", {{8, BindingKind::UniformBuffer}}});
    EXPECT_EQ(dev.errors().size(), 2u);
}

TEST_F(RecordingFixture, HandlesReleaseOnDrop) {
    // The fixture already holds a buffer, so counts are compared with this starting value and not
    // with zero.
    size_t before = dev.live(ResourceKind::Buffer);
    {
        Buffer b = dev.create_buffer({"tmp", 4});
        EXPECT_EQ(dev.live(ResourceKind::Buffer), before + 1);
        // Moving empties the source, so the two handles going out of scope release the buffer
        // once.
        Buffer moved = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_TRUE(moved);
    }
    EXPECT_EQ(dev.live(ResourceKind::Buffer), before);
}

TEST_F(RecordingFixture, TextureWritesLandInTheCpuCopy) {
    // 2x2 region at (1,1) from rows padded to 16 bytes.
    std::vector<uint8_t> data(32, 0);
    // Fills 8 bytes at the start of each 16-byte row: 1 to 8, then 11 to 18. Bytes 8 to 15 are
    // padding and must not show up in the read, which returns rows packed tightly.
    for (int i = 0; i < 8; ++i) data[i] = static_cast<uint8_t>(i + 1), data[16 + i] = static_cast<uint8_t>(i + 11);
    dev.write_texture(tex, {0, 1, 1, 2, 2, 16, 2}, data);
    auto px = dev.read_texture(tex, 0, {1, 1, 2, 2});
    ASSERT_TRUE(px);
    std::vector<uint8_t> want{1, 2, 3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 15, 16, 17, 18};
    EXPECT_EQ(*px, want);
    // Starting at 3 with a size of 2 reaches 5, past the side of 4.
    dev.write_texture(tex, {0, 3, 3, 2, 2, 16, 2}, data);  // outside the 4x4 level
    EXPECT_EQ(dev.errors().size(), 1u);
}

TEST_F(RecordingFixture, TimestampsRise) {
    QuerySet q = dev.create_query_set("frame", 2);
    auto p = dev.begin_render_pass({"timed", {{&view}}, {}, TimestampWrites{&q, 0u, 1u}});
    ASSERT_TRUE(p);
    p->end();
    EXPECT_TRUE(dev.passes().back().timestamps);
    auto ts = dev.read_timestamps(q);
    ASSERT_TRUE(ts);
    ASSERT_EQ(ts->size(), 2u);
    // Strictly rising here, unlike the OpenGL test, which also accepts equal times.
    EXPECT_LT((*ts)[0], (*ts)[1]);
}

}  // namespace
