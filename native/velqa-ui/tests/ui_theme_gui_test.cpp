// The themed chrome on a real (software) GPU: the glass panel through its backdrop, the
// dialog scrim, and the jade footer's lit tab read back where they were painted.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gl_test_support.hpp"
#include "ui_test_support.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/renderer.hpp"

namespace velqa::ui {
namespace {

// The render target and the screen size passed in by paint are both built from these, which lets
// pixel() use interface coordinates as texel positions.
constexpr std::uint32_t kGuiW = 800, kGuiH = 600;

class UiThemeGui : public scene::gl_test::GlDeviceTest {
protected:
    void SetUp() override {
        open_gl("ui-theme-test");
        // A skip or fatal failure inside open_gl returns here normally, so it must be checked
        // before dev_ is used. TearDown still runs after an early return, with saved_theme_ at its
        // initial 1.
        if (IsSkipped() || HasFatalFailure()) return;
        auto r = UiRenderer::create(*dev_, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(r) << r.error().message;
        renderer_.emplace(std::move(*r));
        // CopySrc is what lets pixel() read the painted target back.
        target_ = dev_->create_texture({"ui-target", kGuiW, kGuiH, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                        gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
        view_ = dev_->create_view(target_);
        saved_theme_ = ui_theme();
    }
    void TearDown() override {
        set_ui_theme(saved_theme_);
        // Theme and backdrop outlive a test's Context, so both are put back here. The renderer,
        // view and texture then go before close_gl ends the device they came from.
        publish_glass_backdrop(std::nullopt);
        renderer_.reset();
        view_ = {};
        target_ = {};
        close_gl();
    }
    // Runs the same draw for several frames, each cleared to bg, and leaves the last one in
    // target_. The pointer is reported gone so that no hover colour gets into the readback. A
    // failed ASSERT leaves paint but not the calling test.
    void paint(testing::Frames& f, const std::function<void(Context&)>& draw, Color32 bg, int frames = 3) {
        for (int i = 0; i < frames; ++i) {
            RawInput in;
            in.screen_size = {float(kGuiW), float(kGuiH)};
            in.time = (f.time += 1.0 / 60.0);
            in.events.push_back(InputEvent::pointer_gone());
            FullOutput out = f.ctx.run(in, draw);
            auto r = renderer_->paint(out, view_, kGuiW, kGuiH,
                                      std::array<double, 4>{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0});
            ASSERT_TRUE(r) << r.error().message;
        }
    }
    // Coordinates are truncated to a texel. A failed read is reported and gives a default colour,
    // so the test carries on.
    Color32 pixel(Vec2 p) {
        auto px = dev_->read_texture(target_, 0, {int(p.x), int(p.y), 1, 1});
        EXPECT_TRUE(px);
        if (!px || px->size() < 4) return {};
        return {(*px)[0], (*px)[1], (*px)[2], (*px)[3]};
    }
    // Compares red, green and blue with a tolerance for each; alpha is ignored.
    static bool near(Color32 a, Color32 b, int tol = 3) {
        return std::abs(a.r - b.r) <= tol && std::abs(a.g - b.g) <= tol && std::abs(a.b - b.b) <= tol;
    }

    std::optional<UiRenderer> renderer_;
    gpu::Texture target_;
    gpu::TextureView view_;
    std::uint8_t saved_theme_ = 1;
};

TEST_F(UiThemeGui, GlassPanelShowsTheBackdropThroughItsTint) {
    set_ui_theme(1);
    testing::Frames f(false);
    ImageRgba red{2, 2, std::vector<std::uint8_t>(16, 0)};
    for (int i = 0; i < 4; ++i) red.rgba[i * 4] = 255, red.rgba[i * 4 + 3] = 255;
    // GlassBackdrop carries just the id, so this handle has to live until the paint that samples
    // it is done.
    TextureHandle backdrop = f.ctx.load_texture("backdrop", red);
    publish_glass_backdrop(GlassBackdrop{backdrop.id(), {{0, 0}, {float(kGuiW), float(kGuiH)}}});
    paint(
        f,
        [](Context& c) {
            Painter p = c.layer_painter({Order::Foreground, make_id("test", "glass")});
            paint_glass_panel(p, Rect{{100, 100}, {400, 300}}, std::nullopt, 22.0f);
        },
        opaque(0, 0, 255));
    // Red under (250, 253, 251) at 150: the tint plus red times 105/255.
    const Color32 tint = premultiplied(250, 253, 251, 150);
    // The tint comes to about (147, 149, 148), and red adds 105 to give 252, which still fits a
    // byte. The blue clear showing through instead would put the 105 on the blue channel.
    EXPECT_TRUE(near(pixel({250, 200}), opaque(std::uint8_t(tint.r + 105), tint.g, tint.b)))
        << int(pixel({250, 200}).r);
    // With no backdrop the panel blends over the clear itself: red and green stay at 220, and blue
    // is 220 + 255 x 35/255 = 255.
    publish_glass_backdrop(std::nullopt);
    paint(
        f,
        [](Context& c) {
            Painter p = c.layer_painter({Order::Foreground, make_id("test", "glass")});
            paint_glass_panel(p, Rect{{100, 100}, {400, 300}}, std::nullopt, 22.0f);
        },
        opaque(0, 0, 255));
    // Without it: white at 220 over the blue clear.
    EXPECT_TRUE(near(pixel({250, 200}), opaque(220, 220, 255)));
}

TEST_F(UiThemeGui, ScrimAndJadeFooterColours) {
    set_ui_theme(1);
    {
        testing::Frames f(false);
        paint(
            f, [](Context& c) { modal_dialog(c, "Thông báo", "notice", false, [](Ui&) {}); }, opaque(0, 0, 0));
        // (232, 239, 234) at 176 over black, in the far corner the scrim must still cover.
        const Color32 scrim = premultiplied(232, 239, 234, 176);
        // Over black the blend is the premultiplied colour itself, about (160, 165, 162), read
        // here at the last texel (799, 599).
        EXPECT_TRUE(near(pixel({float(kGuiW) - 1, float(kGuiH) - 1}), opaque(scrim.r, scrim.g, scrim.b)));
    }
    set_ui_theme(0);
    testing::Frames f(false);
    FooterTextures textures;
    paint(
        f,
        [&](Context& c) {
            c.central_panel([&](Ui& ui) {
                (void)footer_bar(ui, textures, Rect{{0, 0}, {float(kGuiW), float(kGuiH)}}, "library");
            });
        },
        opaque(0, 0, 0));
    // Five tabs share the width inside 12 pixel margins: w = 776 / 5 = 155.2, so the second tab's
    // centre is x = 244.8. The bar ends at B = 592 and starts at T = 516.
    const float w = (float(kGuiW) - 24.0f) / 5.0f, x = 12.0f + 1.5f * w, B = float(kGuiH) - 8.0f, T = B - 76.0f;
    EXPECT_TRUE(near(pixel({x, B - 9.0f}), opaque(255, 214, 120)));  // the indicator bar
    // The open book's left page, upper half: the gold silhouette.
    EXPECT_TRUE(near(pixel({x - 8.0f, T + 22.0f}), opaque(255, 232, 150), 12)) << int(pixel({x - 8.0f, T + 22.0f}).g);
    // An unlit tab shows no gold at its icon centre's page.
    const Color32 other = pixel({12.0f + 0.5f * w, T + 40.0f});
    // A wide tolerance makes this negative check stricter: at least one channel must be more than
    // 40 away from the gold.
    EXPECT_FALSE(near(other, opaque(255, 232, 150), 40));
}

}  // namespace
}  // namespace velqa::ui
