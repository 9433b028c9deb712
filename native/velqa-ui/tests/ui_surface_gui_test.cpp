// The render surface on a real (software) GPU: the glass blur against a CPU reference of
// its formulas, frames read back top-down, GPU timestamps that arrive without waiting,
// and a capture that pngcheck accepts.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "gl_test_support.hpp"
#include "ui_test_support.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/world.hpp"

namespace velqa::ui {

using scene::BoardViewport;
using scene::borrow_scene_frame_input;
using scene::SampledRenderTarget;
using scene::scene3d_new;
using scene::SceneFrameInput;

namespace {

// Keeps the theme from before the constructor body runs and puts it back at the end of the scope.
// SurfaceWindowGui stores one in an optional to hold a theme until TearDown.
struct ThemeScope {
    std::uint8_t saved = ui_theme();
    explicit ThemeScope(ThemeKind k) { set_ui_theme(k); }
    ~ThemeScope() { set_ui_theme(saved); }
};

// An 8-bit RGBA image as the GPU stores it, sampled the way a linear clamp-to-edge
// sampler does.
struct Image {
    int w = 0, h = 0;
    std::vector<std::uint8_t> px;
    std::array<double, 4> texel(int x, int y) const {
        x = std::clamp(x, 0, w - 1), y = std::clamp(y, 0, h - 1);
        const std::uint8_t* p = &px[std::size_t(y * w + x) * 4];
        return {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0, p[3] / 255.0};
    }
    std::array<double, 4> sample(double u, double v) const {
        // Texel centres lie at half positions: u = 0.5 / w gives x = 0 and hits texel 0 exactly.
        // At u = 0, x is -0.5; floor gives -1 and fx 0.5, where a plain int cast would give 0 and
        // a negative weight.
        const double x = u * w - 0.5, y = v * h - 0.5;
        const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
        const double fx = x - x0, fy = y - y0;
        std::array<double, 4> out{};
        for (int c = 0; c < 4; ++c)
            out[c] = (1 - fx) * (1 - fy) * texel(x0, y0)[c] + fx * (1 - fy) * texel(x0 + 1, y0)[c] +
                     (1 - fx) * fy * texel(x0, y0 + 1)[c] + fx * fy * texel(x0 + 1, y0 + 1)[c];
        return out;
    }
};

// One pass of the chain: `down` or `up` reading `src` into a w x h image.
Image reference_pass(const Image& src, int w, int h, bool down) {
    Image out{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    const double tx = 1.0 / src.w, ty = 1.0 / src.h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Centre of the output pixel. Going from 64 to 32 wide, pixel 0 has u = 1/64, which is
            // x = 0.5 in sample: halfway between texels 0 and 1, so one lookup already averages
            // four texels.
            const double u = (x + 0.5) / w, v = (y + 0.5) / h;
            auto s = [&](double dx, double dy) { return src.sample(u + dx * tx, v + dy * ty); };
            for (int c = 0; c < 4; ++c) {
                double r = 0;
                // The weights add up to 8 going down and to 12 going up, so a flat colour passes
                // through unchanged.
                if (down)
                    r = (4 * s(0, 0)[c] + s(-1, -1)[c] + s(1, -1)[c] + s(-1, 1)[c] + s(1, 1)[c]) / 8;
                else
                    r = (s(-2, 0)[c] + s(2, 0)[c] + s(0, -2)[c] + s(0, 2)[c] +
                         2 * (s(-1, -1)[c] + s(1, -1)[c] + s(-1, 1)[c] + s(1, 1)[c])) /
                        12;
                // Each pass is rounded to 8 bits like the texture it stands for, and the next pass
                // reads the rounded values.
                out.px[std::size_t(y * w + x) * 4 + std::size_t(c)] = std::uint8_t(
                    std::lround(std::clamp(r, 0.0, 1.0) * 255));
            }
        }
    return out;
}

class SurfaceGui : public scene::gl_test::GlDeviceTest {};

TEST_F(SurfaceGui, GlassBlurOfACheckerboardMatchesTheFormulas) {
    open_gl("glass-test");
    // A skip or fatal failure inside open_gl returns from that helper alone, so the test has to
    // stop itself before it uses the device.
    if (IsSkipped() || HasFatalFailure()) return;
    {
        auto chain = create_glass_resources(*dev_, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(chain) << chain.error().message;
        auto ui = UiRenderer::create(*dev_, gpu::TextureFormat::Rgba8Unorm);
        ASSERT_TRUE(ui);
        // 2 x 2 checks of two colours, 64 x 40, with a light frame so that the edges matter.
        Image src{64, 40, std::vector<std::uint8_t>(64 * 40 * 4)};
        for (int y = 0; y < src.h; ++y)
            for (int x = 0; x < src.w; ++x) {
                // x / 2 groups pixels in pairs, so columns 0 and 1 share a check. The second
                // colour has alpha 128, so an error in the alpha channel shows as well.
                const bool a = ((x / 2) + (y / 2)) % 2 == 0;
                const bool edge = x == 0 || y == 0 || x == src.w - 1 || y == src.h - 1;
                const std::array<std::uint8_t, 4> c = edge ? std::array<std::uint8_t, 4>{250, 250, 250, 255}
                                                      : a  ? std::array<std::uint8_t, 4>{200, 40, 90, 255}
                                                           : std::array<std::uint8_t, 4>{20, 180, 60, 128};
                std::copy(c.begin(), c.end(), src.px.begin() + (y * src.w + x) * 4);
            }
        SampledRenderTarget source = [&] {
            SampledRenderTarget t;
            t.width = 64, t.height = 40;
            t.texture = dev_->create_texture({"checks", 64, 40, 1, 1, gpu::TextureFormat::Rgba8Unorm,
                                              gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopyDst});
            dev_->write_texture(t.texture, {0, 0, 0, 64, 40, 64 * 4, 0}, src.px);
            t.view = dev_->create_view(t.texture);
            // Made with the chain's own layout and sampler, so the glass passes can read the test
            // image as their source.
            t.bind_group = *dev_->create_bind_group(
                {"checks",
                 &chain->layout,
                 {{0, nullptr, 0, 0, &t.view}, {1, nullptr, 0, 0, nullptr, &chain->sampler}}});
            return t;
        }();
        GlassFrame frame;
        frame.offscreen = &source;
        const auto id = run_glass_chain(*chain, *dev_, *ui, true, 0, frame);
        ASSERT_TRUE(id);
        ASSERT_EQ(chain->levels.size(), 3u);

        // Three passes down, then two up, ending at half the source size. The last one writes into
        // level 0 again, which is why the result is read from there.
        const Image l0 = reference_pass(src, 32, 20, true);
        const Image l1 = reference_pass(l0, 16, 10, true);
        const Image l2 = reference_pass(l1, 8, 5, true);
        const Image u1 = reference_pass(l2, 16, 10, false);
        const Image want = reference_pass(u1, 32, 20, false);
        auto got = dev_->read_texture(chain->levels[0].texture, 0, {0, 0, 32, 20});
        ASSERT_TRUE(got);
        ASSERT_EQ(got->size(), want.px.size());
        int worst = 0;
        for (std::size_t i = 0; i < want.px.size(); ++i)
            worst = std::max(worst, std::abs(int((*got)[i]) - int(want.px[i])));
        // Five passes, each rounding to 8 bits once: the whole chain stays within 2.
        EXPECT_LE(worst, 2);

        // Each pass on its own input matches the formulas within 1.
        auto read = [&](const GlassLevel& l) {
            Image im{int(l.width), int(l.height), {}};
            auto px = dev_->read_texture(l.texture, 0, {0, 0, l.width, l.height});
            EXPECT_TRUE(px);
            if (px) im.px = std::move(*px);
            return im;
        };
        auto worst_of = [](const Image& a, const Image& b) {
            int w = 0;
            // The loop stops at the shorter image; a size mismatch, such as an empty read, returns
            // 255 and fails the bound of 1.
            for (std::size_t i = 0; i < a.px.size() && i < b.px.size(); ++i)
                w = std::max(w, std::abs(int(a.px[i]) - int(b.px[i])));
            return a.px.size() == b.px.size() ? w : 255;
        };
        GlassLevel half = create_glass_target(*chain, *dev_, 32, 20, "half", false);
        GlassLevel full = create_glass_target(*chain, *dev_, 64, 40, "full", false);
        run_glass_blur_pass(*dev_, chain->down_pipeline, source.bind_group, half.view);
        const Image down = read(half);
        EXPECT_LE(worst_of(down, reference_pass(src, 32, 20, true)), 1);
        // The reference starts from the pixels read back from half, not from the computed ones, so
        // the rounding of the down pass is not counted against the up pass.
        run_glass_blur_pass(*dev_, chain->up_pipeline, half.bind_group, full.view);
        EXPECT_LE(worst_of(read(full), reference_pass(down, 64, 40, false)), 1);
        // GPU objects have to go before close_gl ends the context. Assigning an unexpected
        // destroys the renderer and the chain held in the two expected objects; the targets made
        // from the chain are released first.
        half = {};
        full = {};
        source = {};
        ui = std::unexpected(gpu::Error{});
        chain = std::unexpected(gpu::Error{});
    }
    close_gl();
}

// Opens a window with a render surface and collects the errors the surface reports; TearDown fails
// the test if there were any.
class SurfaceWindowGui : public ::testing::Test {
protected:
    void open(std::uint32_t w, std::uint32_t h) {
        auto gl = gpu::create_gl_context({"surface-test", w, h});
        if (!gl) GTEST_SKIP() << "no OpenGL 4.5 display: " << gl.error();
        gl_ = std::move(*gl);
        auto ws = create_gl_window_surface(gl_.window());
        ASSERT_TRUE(ws) << ws.error();
        RenderSurfaceOptions options;
        options.vsync = false;
        // The callback writes to errors_, which is declared after rs_ and would be destroyed
        // before it, so TearDown resets the surface while the list still exists.
        options.uncaptured_error = [this](const std::string& m) { errors_.push_back(m); };
        auto rs = create_render_surface(std::move(*ws), options);
        ASSERT_TRUE(rs) << rs.error();
        rs_ = std::move(*rs);
    }
    // A window whose surface draws the 3D scene over its whole viewport, in jade-dark.
    void open_scene(std::uint32_t w, std::uint32_t h) {
        open(w, h);
        if (IsSkipped() || HasFatalFailure()) return;
        theme_.emplace(ThemeKind::JadeDark);
        const std::filesystem::path assets = std::filesystem::path(VELQA_BINARY_DIR) / "assets";
        scene3d_new(rs_->scene_surface, assets, {});
        ASSERT_TRUE(rs_->scene_surface.scene) << rs_->scene_surface.last_scene_error.value_or("");
        set_board_viewport(*rs_, BoardViewport{0, 0, 1, 1});
    }
    void TearDown() override {
        // The surface goes first, while the window and context in gl_ still exist; errors raised
        // as it is destroyed are still caught by the check below.
        rs_.reset();
        theme_.reset();
        // front() is evaluated only when the expectation fails, so it is not called on an empty
        // list.
        EXPECT_TRUE(errors_.empty()) << errors_.front();
    }
    // A frame of the interface with a red band over the top 20 points.
    FrameStatus band_frame(testing::Frames& f) {
        RawInput in;
        in.screen_size = {float(rs_->config.width), float(rs_->config.height)};
        // Time is kept in f and moves on by a sixtieth of a second, so repeated calls look like
        // one running interface.
        in.time = (f.time += 1.0 / 60.0);
        FullOutput out = f.ctx.run(in, [&](Context& c) {
            Painter p = c.layer_painter({Order::Foreground, make_id("test", "band")});
            p.rect_filled(Rect{{0, 0}, {in.screen_size.x, 20}}, {}, opaque(255, 0, 0));
        });
        return render_surface_frame(*rs_, out, SceneFrameInput{}, 1.0f);
    }

    gpu::GlContext gl_;
    std::unique_ptr<RenderSurface> rs_;
    std::vector<std::string> errors_;
    std::optional<ThemeScope> theme_;
};

TEST_F(SurfaceWindowGui, FramesReadBackTopDownAndGetTimed) {
    open(160, 120);
    if (IsSkipped() || HasFatalFailure()) return;
    ThemeScope theme(ThemeKind::JadeDark);
    EXPECT_EQ(rs_->msaa_samples, 1u);  // llvmpipe
    rs_->clear_rgb = {0, 0, 255};
    rs_->grab_frames = true;
    testing::Frames f(false);
    bool timed = false;
    // The GPU time of a frame may come in during a later one, so frames are drawn until the first
    // sample shows up, at most 20.
    for (int i = 0; i < 20 && !timed; ++i) {
        ASSERT_EQ(band_frame(f), FrameStatus::Presented);
        timed = rs_->gpu_samples == 1;
    }
    EXPECT_TRUE(timed) << "no GPU time within 20 frames";
    EXPECT_GT(rs_->gpu_ms, 0.0f);
    ASSERT_TRUE(rs_->last_frame);
    const GrabbedFrame& g = *rs_->last_frame;
    ASSERT_EQ(g.width, 160u);
    ASSERT_EQ(g.height, 120u);
    auto at = [&](int x, int y) {
        // Row 0 is the top row. For (10, 5) the offset is (5 * 160 + 10) * 4 = 3240.
        const std::uint8_t* p = &g.pixels[std::size_t(y * 160 + x) * 4];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    EXPECT_EQ(at(10, 5), (std::array<int, 3>{255, 0, 0}));    // the band is on top
    EXPECT_EQ(at(10, 110), (std::array<int, 3>{0, 0, 255}));  // the clear below it

    // A resized window is outdated once, then drawn at its new size.
    SDL_SetWindowSize(gl_.window(), 200, 100);
    // This frame only finds that the size no longer matches; resize_surface must take the new size
    // before drawing goes on.
    ASSERT_EQ(band_frame(f), FrameStatus::Reconfigured);
    resize_surface(*rs_, 200, 100);
    ASSERT_EQ(band_frame(f), FrameStatus::Presented);
    EXPECT_EQ(rs_->last_frame->width, 200u);
}

TEST_F(SurfaceWindowGui, ReducedSceneIsStretchedOverTheWholeWindow) {
    open_scene(160, 100);
    if (IsSkipped() || HasFatalFailure()) return;
    rs_->clear_rgb = {255, 0, 255};  // never seen under a drawn scene
    rs_->grab_frames = true;
    const world::BoardWorld board = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    const world::PieceScene pieces = world::build_piece_scene_at_rest(board);
    const SceneFrameInput in = borrow_scene_frame_input(pieces);
    auto mean = [](const GrabbedFrame& f) {
        std::array<double, 3> m{};
        for (std::size_t i = 0; i < f.pixels.size(); i += 4)
            for (int c = 0; c < 3; ++c) m[std::size_t(c)] += f.pixels[i + std::size_t(c)];
        for (double& v : m) v /= double(f.pixels.size() / 4);
        return m;
    };
    std::array<std::array<double, 3>, 2> means{};
    rs_->scene_surface.legible_short_side = 0;  // a small window, reduced all the same
    for (std::uint8_t tier : {0, 2}) {
        set_quality_tier(*rs_, tier);
        for (int i = 0; i < 2; ++i)
            ASSERT_EQ(render_surface_frame(*rs_, FullOutput{}, in, 1.0f), FrameStatus::Presented);
        ASSERT_TRUE(rs_->last_frame);
        const GrabbedFrame& f = *rs_->last_frame;
        // One pixel of pure clear colour would mean that the reduced scene was not stretched to
        // the whole window.
        std::size_t magenta = 0;
        for (std::size_t i = 0; i < f.pixels.size(); i += 4)
            magenta += f.pixels[i] == 255 && f.pixels[i + 1] == 0 && f.pixels[i + 2] == 255;
        EXPECT_EQ(magenta, 0u) << "tier " << int(tier);
        means[tier == 0 ? 0 : 1] = mean(f);
    }
    // The same picture at a lower resolution: the averages stay close.
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(means[0][std::size_t(c)], means[1][std::size_t(c)], 12.0) << c;
}

// The kept image of a still scene is the picture drawing it gives, and a moved piece shows.
TEST_F(SurfaceWindowGui, KeptSceneShowsWhatDrawingItShows) {
    open_scene(160, 100);
    if (IsSkipped() || HasFatalFailure()) return;
    rs_->grab_frames = true;
    const world::BoardWorld board = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    const world::PieceScene before = world::build_piece_scene_at_rest(board);
    world::PieceScene after = before;
    after.pieces.at(0).x += 0.06f;  // one square along its rank
    // Draws one frame with nothing of the interface and returns a copy of its pixels, so later
    // frames do not alter an earlier shot.
    auto shot = [&](const world::PieceScene& p, bool keep) {
        rs_->keep_still_scene = keep;
        EXPECT_EQ(render_surface_frame(*rs_, FullOutput{}, borrow_scene_frame_input(p), 1.0f), FrameStatus::Presented);
        return rs_->last_frame ? rs_->last_frame->pixels : std::vector<std::uint8_t>{};
    };
    auto worst = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
        // 256 is more than two bytes can differ, so a missing frame fails the checks for at most
        // 1.
        if (a.size() != b.size() || a.empty()) return 256;
        int w = 0;
        for (std::size_t i = 0; i < a.size(); ++i) w = std::max(w, std::abs(int(a[i]) - int(b[i])));
        return w;
    };
    (void)shot(before, false);  // the shadow map of this board drawn
    const auto drawn = shot(before, false);
    // Nothing is stored yet, so this shot draws the scene and keeps it; the next one can reuse it.
    const auto into_target = shot(before, true);
    EXPECT_FALSE(rs_->scene_reused);
    const auto kept = shot(before, true);
    EXPECT_TRUE(rs_->scene_reused);
    // Going through the kept image may shift a value by one step against direct drawing. Two shots
    // from the same kept image must agree exactly.
    EXPECT_LE(worst(drawn, into_target), 1);
    EXPECT_EQ(kept, into_target);
    // Keeping is still on, but the pieces differ, so the scene must be drawn again rather than
    // reused.
    const auto moved = shot(after, true);
    EXPECT_FALSE(rs_->scene_reused);
    EXPECT_GT(worst(moved, kept), 40) << "the moved piece does not show";
    (void)shot(after, false);
    // The discarded shot above does for the moved board what the first one did for the other: the
    // shadow map is up to date before the comparison.
    EXPECT_LE(worst(moved, shot(after, false)), 1);
}

// The kept picture of the Background lists over the scene is the one drawing them gives,
// pixel for pixel, and what changes above it shows.
TEST_F(SurfaceWindowGui, KeptBackgroundShowsWhatDrawingItShows) {
    open(160, 100);
    if (IsSkipped() || HasFatalFailure()) return;
    ThemeScope theme(ThemeKind::JadeDark);
    const std::filesystem::path assets = std::filesystem::path(VELQA_BINARY_DIR) / "assets";
    scene3d_new(rs_->scene_surface, assets, {});
    ASSERT_TRUE(rs_->scene_surface.scene) << rs_->scene_surface.last_scene_error.value_or("");
    // The scene fills the right half, from x = 80. The first rectangle below covers the left half,
    // and the second runs from 6 to 120, so it blends over both.
    set_board_viewport(*rs_, BoardViewport{0.5f, 0, 0.5f, 1});
    rs_->grab_frames = true;
    // Scene keeping stays on throughout, so the shots differ in background keeping alone.
    rs_->keep_still_scene = true;
    const world::BoardWorld board = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
    const world::PieceScene pieces = world::build_piece_scene_at_rest(board);
    testing::Frames f;
    Color32 above = opaque(200, 0, 0);
    auto shot = [&](bool keep) {
        RawInput raw;
        raw.screen_size = {160.0f, 100.0f};
        raw.time = (f.time += 0.1);
        const FullOutput out = f.ctx.run(std::move(raw), [&](Context& c) {
            Painter under = c.layer_painter({Order::Background, 1});
            under.rect_filled({{0, 0}, {80, 100}}, {}, premultiplied(30, 60, 50, 200));
            under.rect_filled({{6, 8}, {120, 60}}, CornerRadius::same(9), premultiplied(240, 240, 230, 120));
            under.text({10, 20}, Align2::left_top(), "Quản lý kho", FontId{14.0f}, opaque(255, 255, 255));
            // above is captured by reference; changing it later alters the Foreground layer and
            // leaves the Background lists as they were.
            c.layer_painter({Order::Foreground, 2}).rect_filled({{40, 40}, {70, 70}}, {}, above);
        });
        rs_->keep_still_background = keep;
        EXPECT_EQ(render_surface_frame(*rs_, out, borrow_scene_frame_input(pieces), 1.0f), FrameStatus::Presented);
        return rs_->last_frame ? rs_->last_frame->pixels : std::vector<std::uint8_t>{};
    };
    (void)shot(false);  // the shadow map and the font atlas in place
    const auto drawn = shot(false);
    // The first shot with keeping on has nothing to reuse and stores the picture; the second one
    // reuses it.
    const auto kept_drawn = shot(true);
    EXPECT_FALSE(rs_->background_reused);
    const auto kept = shot(true);
    EXPECT_TRUE(rs_->background_reused);
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(kept_drawn, drawn);
    EXPECT_EQ(kept, drawn);
    above = opaque(0, 0, 200);
    const auto changed = shot(true);
    // A changed Foreground must not discard the kept background, and the result must still equal a
    // full drawing.
    EXPECT_TRUE(rs_->background_reused);
    EXPECT_NE(changed, kept);
    EXPECT_EQ(changed, shot(false));
}

TEST_F(SurfaceWindowGui, CaptureIsAPngThatPngcheckAccepts) {
    open(96, 64);
    if (IsSkipped() || HasFatalFailure()) return;
    ThemeScope theme(ThemeKind::LiquidLight);
    const auto path = std::filesystem::temp_directory_path() /
                      ("velqa-capture-gui-" + std::to_string(::getpid()) + ".png");
    rs_->capture_path = path.string();
    testing::Frames f(false);
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(band_frame(f), FrameStatus::Presented);
    // Taking the output also ends the capture. The match is exact, so another line printed during
    // the frame would fail the test.
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "[capture] " + path.string() + "\n");
    EXPECT_TRUE(rs_->glass_texture);  // liquid-light at tier 0: the copied surface is blurred
    // A result of 0 needs pngcheck to be installed and to accept the file; its standard output is
    // discarded.
    EXPECT_EQ(std::system(("pngcheck -q " + path.string() + " >/dev/null").c_str()), 0);
    std::filesystem::remove(path);
}

}  // namespace
}  // namespace velqa::ui
