// The interface drawn on a real (software) GPU: colours read back where the controls
// painted them, premultiplied blending and textures, and texture freeing.
#include <gtest/gtest.h>

#include <cstring>

#include "gl_test_support.hpp"
#include "ui_test_support.hpp"
#include "velqa-screens/gallery/gallery.hpp"
#include "velqa-screens/library/library_screen.hpp"
#include "velqa-ui/controls.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/renderer.hpp"

namespace velqa::screens {

using ui::button_tone_colours;
using ui::Color32;
using ui::Context;
using ui::FullOutput;
using ui::ImageRgba;
using ui::InputEvent;
using ui::kPrimary;
using ui::kSecondary;
using ui::LabelledWidget;
using ui::opaque;
using ui::Order;
using ui::RawInput;
using ui::set_ui_theme;
using ui::set_wide_layout;
using ui::TextureHandle;
using ui::TextureId;
using ui::TextureOptions;
using ui::themed_button;
using ui::Ui;
using ui::ui_theme;
using ui::UiRenderer;
using ui::Vec2;
using ui::white_alpha;

namespace {

// Runs interface code through a context, paints its output into an offscreen texture and reads
// single pixels back to compare with the expected colours. The fixture creates the device,
// renderer and target for each test and puts the theme back afterwards. Tests set the theme, paint
// some frames, then look up widgets by label to learn where to sample. The interface size equals
// the texture size in pixels, so widget coordinates serve directly as pixel coordinates.
constexpr std::uint32_t kW = 800, kH = 600;

class UiRenderGui : public scene::gl_test::GlDeviceTest {
protected:
    void SetUp() override {
        open_gl("ui-test");
        // A skip or fatal failure inside open_gl returns only from that helper, so it has to be
        // checked here before the device is used.
        if (IsSkipped() || HasFatalFailure()) return;
        auto r = UiRenderer::create(*dev_, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(r) << r.error().message;
        renderer_.emplace(std::move(*r));
        // CopySrc is needed for reading pixels back. The format is plain Unorm, not sRGB, so the
        // bytes read can be compared with colour values without conversion.
        target_ = dev_->create_texture({"ui-target", kW, kH, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                        gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        view_ = dev_->create_view(target_);
        saved_theme_ = ui_theme();
    }
    // Also runs when SetUp stopped early, hence the default value of the saved theme. GPU objects
    // are released before close_gl ends the device they came from.
    void TearDown() override {
        set_ui_theme(saved_theme_);
        renderer_.reset();
        view_ = {};
        target_ = {};
        close_gl();
    }

    // Draws `frames` frames of `draw`, painting each over a clear of `bg`.
    void paint(ui::testing::Frames& f, const std::function<void(Context&)>& draw, Color32 bg, int frames = 2) {
        for (int i = 0; i < frames; ++i) {
            RawInput in;
            in.screen_size = {float(kW), float(kH)};
            // Time is kept in the Frames object, so it goes on rising over several paint calls
            // with the same context.
            in.time = (f.time += 1.0 / 60.0);
            // With no pointer over the interface, no control is drawn in a hovered state, which
            // could change the colour being checked.
            in.events.push_back(InputEvent::pointer_gone());
            FullOutput out = f.ctx.run(in, draw);
            auto r = renderer_->paint(out, view_, kW, kH,
                                      std::array<double, 4>{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0});
            ASSERT_TRUE(r) << r.error().message;
        }
    }

    // Coordinates are truncated to whole pixels. A failed read is recorded and yields a default
    // colour instead of indexing missing bytes.
    Color32 pixel(Vec2 p) {
        auto px = dev_->read_texture(target_, 0, {int(p.x), int(p.y), 1, 1});
        EXPECT_TRUE(px);
        if (!px || px->size() < 4) return {};
        return {(*px)[0], (*px)[1], (*px)[2], (*px)[3]};
    }

    std::optional<UiRenderer> renderer_;
    gpu::Texture target_;
    gpu::TextureView view_;
    std::uint8_t saved_theme_ = 1;
};

TEST_F(UiRenderGui, PrimaryButtonCentreHasItsFillInBothThemes) {
    for (std::uint8_t theme : {1, 0}) {
        set_ui_theme(theme);
        ui::testing::Frames f;
        const Color32 fill = button_tone_colours(kPrimary, theme != 0).fill;
        paint(
            f,
            [](Context& c) {
                draw_gallery(c, "controls");
                // The label shows only a space, so no glyph covers the centre and the pixel there
                // is pure fill. The part after ## is not in the name the widget is looked up by
                // below.
                c.area("probe", Order::Foreground, {600, 500},
                       [](Ui& ui) { themed_button(ui, " ##probe", kPrimary, true, false); });
            },
            gallery_backdrop());
        const LabelledWidget* probe = f.ctx.find_widget(" ");
        ASSERT_NE(probe, nullptr);
        EXPECT_EQ(pixel(probe->rect.center()), fill) << int(theme);
        // The gallery's own "Áp dụng": on its centre line, left of the label.
        const LabelledWidget* apply = f.ctx.find_widget("Áp dụng");
        ASSERT_NE(apply, nullptr);
        EXPECT_EQ(pixel({apply->rect.min.x + 12.0f, apply->rect.center().y}), fill) << int(theme);
        // The backdrop shows where nothing is painted.
        EXPECT_EQ(pixel({float(kW) - 5.0f, 5.0f}), gallery_backdrop());
    }
}

TEST_F(UiRenderGui, TranslucentFillBlendsPremultiplied) {
    set_ui_theme(1);
    ui::testing::Frames f;
    const Color32 bg = opaque(226, 236, 231);
    paint(
        f,
        [](Context& c) { c.central_panel([](Ui& ui) { themed_button(ui, " ##secondary", kSecondary, true, false); }); },
        bg);
    const LabelledWidget* w = f.ctx.find_widget(" ");
    ASSERT_NE(w, nullptr);
    const Color32 got = pixel(w->rect.center());
    // The expected value treats this colour as premultiplied: the source is added whole and only
    // the background is scaled by 255 - alpha. With alpha 224, a background red of 226 adds 226 *
    // 31 / 255, about 27.5. The tolerance of 1 absorbs rounding to whole bytes.
    const Color32 src = white_alpha(224);
    for (auto [g, s, d] : {std::tuple{got.r, src.r, bg.r}, {got.g, src.g, bg.g}, {got.b, src.b, bg.b}})
        EXPECT_NEAR(int(g), s + d * (255 - src.a) / 255.0, 1.0);
}

TEST_F(UiRenderGui, TexturesArePremultipliedOnUploadAndFreed) {
    ui::testing::Frames f(false);
    // Two texels with straight alpha: half-transparent red and opaque blue.
    ImageRgba img{2, 1, {255, 0, 0, 128, 0, 0, 255, 255}};
    std::optional<TextureHandle> tex = f.ctx.load_texture("probe", img, TextureOptions{false, true});
    const TextureId id = tex->id();
    paint(
        f,
        [&](Context& c) {
            // Stretched to 200 by 100, each texel covers 100 pixels across. Sampling at x = 50 and
            // x = 150 hits the texel centres, where filtering does not mix in the neighbour.
            c.layer_painter({Order::Background, 9})
                .image(id, {{0, 0}, {200, 100}}, {{0, 0}, {1, 1}}, opaque(255, 255, 255));
        },
        opaque(0, 0, 0), 1);
    // Red 255 times 128 / 255 is 128, on black. Without premultiplying on upload it would come out
    // as 255. Alpha ends at 255 because the target was cleared opaque.
    EXPECT_EQ(pixel({50, 50}), (Color32{128, 0, 0, 255}));
    EXPECT_EQ(pixel({150, 50}), (Color32{0, 0, 255, 255}));
    // Counted while the handle is still held. Dropping the handle does not touch the renderer
    // directly, so an empty frame is painted to carry the release to it before the second count.
    const std::size_t before = renderer_->texture_count();
    tex.reset();
    paint(
        f, [](Context&) {}, opaque(0, 0, 0), 1);
    EXPECT_EQ(renderer_->texture_count(), before - 1);
}


TEST_F(UiRenderGui, ManagerPageLeavesTheBoardPreviewUnpainted) {
    set_ui_theme(1);
    set_wide_layout(true);
    constexpr std::uint32_t w = 1280, h = 800;
    // This page needs a wider target than the fixture's, so the test has its own texture and frame
    // loop instead of paint(), which is tied to kW and kH.
    gpu::Texture target = dev_->create_texture({"ui-wide", w, h, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                                gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::TextureView view = dev_->create_view(target);
    ui::testing::Frames f;
    LibraryScreenState state;
    LibraryView library;
    library.rows = {GameRow{.key = "k1", .title = "Ván một"}, GameRow{.key = "k2", .title = "Ván hai"}};
    const LibraryFilter applied;
    for (int i = 0; i < 3; ++i) {
        RawInput in;
        in.screen_size = {float(w), float(h)};
        in.time = (f.time += 1.0 / 60.0);
        in.events.push_back(InputEvent::pointer_gone());
        FullOutput out = f.ctx.run(in, [&](Context& c) {
            c.central_panel([&](Ui& ui) { (void)library_screen(state, ui, library, applied); });
        });
        // Clears to magenta, which must stay equal to the clear constant below: finding it in the
        // result means nothing was painted at that spot.
        ASSERT_TRUE(renderer_->paint(out, view, w, h, std::array<double, 4>{1.0, 0.0, 1.0, 1.0}));
    }
    ASSERT_TRUE(state.board_preview.has_value());
    const BoardPreviewRect& r = *state.board_preview;
    // The preview rectangle is stored as fractions of the screen, so positions are scaled here:
    // 0.5, 0.5 reads pixel 640, 400.
    const auto at = [&](float fx, float fy) {
        auto px = dev_->read_texture(target, 0, {int(fx * float(w)), int(fy * float(h)), 1, 1});
        EXPECT_TRUE(px && px->size() >= 4);
        return px && px->size() >= 4 ? Color32{(*px)[0], (*px)[1], (*px)[2], (*px)[3]} : Color32{};
    };
    // Inside the rectangle the clear colour (the 3D board's place) is untouched; around it
    // the backdrop and the panel cover it.
    const Color32 clear = opaque(255, 0, 255);
    // The centre and two points a tenth of the way in from opposite corners, which keeps the
    // samples off the rectangle's edges.
    for (auto [fx, fy] : {std::pair{0.5f, 0.5f}, {0.1f, 0.1f}, {0.9f, 0.9f}})
        EXPECT_EQ(at(r.x + fx * r.width, r.y + fy * r.height), clear) << fx << "," << fy;
    // Eight pixels outside the left edge, then the top edge, converted to fractions: 8 / 1280 =
    // 0.00625 and 8 / 800 = 0.01. These show that the gap is limited to the rectangle and that the
    // page was drawn at all.
    EXPECT_NE(at(r.x - 8.0f / float(w), r.y + r.height / 2.0f), clear);
    EXPECT_NE(at(r.x + r.width / 2.0f, r.y - 8.0f / float(h)), clear);
    EXPECT_NE(at(0.5f, 0.5f), clear);
}

}  // namespace
}  // namespace velqa::screens
