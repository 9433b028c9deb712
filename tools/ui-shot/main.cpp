// ui-shot: renders a named interface gallery through the window's render surface (a
// hidden window) and captures the frame as a PNG.
//   ui-shot GALLERY WIDTHxHEIGHT THEME OUT.png [PIXELS_PER_POINT] [TIER]
// GALLERY is a name of the gallery dispatch (ui/gallery.cpp) or of the shell's
// (shell_gallery.cpp); THEME "liquid-light" or "jade-dark"; TIER the quality tier 0..3.
// Galleries named "board-..." draw the start position under them from the assets of the
// build tree (or TARSU_ASSETS_DIR); "learn-home-..." draw the learning home over the
// seeded catalog of tools/catalog-gen, "catalog-..." the catalog page over it.
//   ui-shot cover IN OUT.png
// decodes IN as the learning home decodes a cover and writes the texture it would make, or
// prints the refusal (exit 1).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "catalog_gen.hpp"
#include "velqa-app/learn/learn_listing.hpp"
#include "velqa-core/rules.hpp"
#include "velqa-gpu/gl_context.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-screens/gallery/catalog_gallery.hpp"
#include "velqa-screens/gallery/gallery.hpp"
#include "velqa-screens/gallery/learn_home_gallery.hpp"
#include "velqa-screens/learn/learn_covers.hpp"
#include "velqa-shell-desktop/hosts/shell_gallery.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/fonts.hpp"
#include "velqa-ui/frame_present.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/render_surface.hpp"
#include "velqa-world/piece_scene.hpp"
#include "velqa-world/shards.hpp"
#include "velqa-world/world.hpp"

using namespace velqa;
using namespace velqa::scene;
using namespace velqa::ui;
using namespace velqa::screens;
namespace gpu = velqa::gpu;

namespace {

// The exit code tells the outcomes apart: 2 when a file can't be opened or written, 1 when
// decode_cover refuses the bytes, 0 once the PNG is on disk. The refusal goes to stdout as a
// result; the file errors go to stderr.
int cover_shot(const char* in, const char* out) {
    std::FILE* f = std::fopen(in, "rb");
    if (!f) {
        std::fprintf(stderr, "[ui-shot] không mở được %s\n", in);
        return 2;
    }
    std::vector<std::uint8_t> bytes;
    std::uint8_t buf[65536];
    // Only the n bytes fread reports are appended, since the last block is usually short: a
    // 100000-byte file arrives as 65536 and then 34464, and the next read returns 0 and ends the
    // loop.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    const auto image = decode_cover(bytes);
    if (!image) {
        std::printf("[ui-shot] ảnh bìa bị từ chối: %s\n", image.error().c_str());
        return 1;
    }
    png_image png;
    // libpng's simplified API expects a zeroed struct with the version set; the fields not filled
    // in below keep their zero.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image->width;
    png.height = image->height;
    png.format = PNG_FORMAT_RGBA;
    // The first 0 turns off conversion to 8 bits, the second lets libpng take the row stride from
    // the width, so the rows must be tightly packed at width * 4 bytes. RGBA has no colour map,
    // hence the null.
    if (!png_image_write_to_file(&png, out, 0, image->rgba.data(), 0, nullptr)) {
        std::fprintf(stderr, "[ui-shot] không ghi được %s\n", out);
        return 2;
    }
    std::printf("[ui-shot] ảnh bìa %u x %u -> %s\n", image->width, image->height, out);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the argument count, because the cover form has only four entries in argv and
    // would otherwise end in the usage text.
    if (argc == 4 && std::strcmp(argv[1], "cover") == 0) return cover_shot(argv[2], argv[3]);
    if (argc < 5) {
        std::fprintf(stderr, "cách dùng: ui-shot GALLERY WIDTHxHEIGHT liquid-light|jade-dark OUT.png [PPP] [TIER]\n");
        return 2;
    }
    const std::string name = argv[1], theme = argv[3], out = argv[4];
    unsigned w = 0, h = 0;
    // The upper bound also catches a minus sign, which %u accepts: -1 wraps to 4294967295 and is
    // refused.
    if (std::sscanf(argv[2], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "[ui-shot] kích thước không hợp lệ: %s\n", argv[2]);
        return 2;
    }
    if (theme != "liquid-light" && theme != "jade-dark") {
        std::fprintf(stderr, "[ui-shot] giao diện không rõ: %s\n", theme.c_str());
        return 2;
    }
    const float ppp = argc > 5 ? std::strtof(argv[5], nullptr) : 1.0f;
    // Written as a negated range so that NaN, which strtof can return for "nan" and which fails
    // every comparison, is refused too. Text that isn't a number gives 0 and falls below 0.5.
    if (!(ppp >= 0.5f && ppp <= 4.0f)) {
        std::fprintf(stderr, "[ui-shot] tỉ lệ điểm ảnh không hợp lệ\n");
        return 2;
    }
    const long tier = argc > 6 ? std::strtol(argv[6], nullptr, 10) : 0;
    // The range is checked while the value is still a long; after the cast to uint8_t further
    // down, 256 would pass for 0.
    if (tier < 0 || tier > 3) {
        std::fprintf(stderr, "[ui-shot] bậc chất lượng không hợp lệ (0..3)\n");
        return 2;
    }
    set_ui_theme(theme == "liquid-light" ? ThemeKind::LiquidLight : ThemeKind::JadeDark);

    // w and h are in points, pw and ph in pixels, with fractions cut off: 400x300 at 1.5 opens a
    // 600x450 window, and a width of 333 becomes 499.
    const std::uint32_t pw = std::uint32_t(float(w) * ppp), ph = std::uint32_t(float(h) * ppp);
    auto gl = gpu::create_gl_context({"ui-shot", pw, ph});
    if (!gl) {
        std::fprintf(stderr, "[ui-shot] không mở được OpenGL 4.5: %s\n", gl.error().c_str());
        return 1;
    }
    auto window = create_gl_window_surface(gl->window());
    if (!window) {
        std::fprintf(stderr, "[ui-shot] %s\n", window.error().c_str());
        return 1;
    }
    auto surface = create_render_surface(std::move(*window), {false});
    if (!surface) {
        std::fprintf(stderr, "[shell] init GPU thất bại: %s — cần backend Metal/Vulkan tương thích?\n",
                     surface.error().c_str());
        return 1;
    }
    RenderSurface& rs = **surface;
    rs.scale_factor = ppp;
    const Color32 bg = gallery_backdrop();
    rs.clear_rgb = {bg.r, bg.g, bg.b};
    set_quality_tier(rs, std::uint8_t(tier));

    Context ctx;
    discover_system_fonts(ctx);
    // The atlas is built for the same ppp that the input and the frame call receive below; keep
    // the three equal, or glyphs are made for another density than the one drawn.
    auto stats = ctx.ensure_fonts(ppp);
    if (!stats) {
        std::fprintf(stderr, "[ui-shot] %s\n", stats.error().c_str());
        return 1;
    }
    std::printf("[ui-shot] atlas %dx%d, %d fonts, %d glyphs, built in %.0f ms\n", stats->width, stats->height,
                stats->fonts, stats->glyphs, stats->build_ms);

    // Declared outside the branch because scene_in is made from it for every gallery and used
    // through the whole loop; without a board it stays default-constructed.
    world::PieceScene pieces;
    if (gallery_over_board(name)) {
        const char* env = std::getenv("TARSU_ASSETS_DIR");
        // A variable that is set but empty counts as unset and falls back to the build tree.
        const std::filesystem::path assets = env && *env ? env : std::string(VELQA_BINARY_DIR) + "/assets";
        // Failing to load the specs doesn't stop the shot: the scene is then created with an empty
        // span. Only a missing scene after scene3d_new ends the run.
        auto specs = world::load_shard_specs(assets);
        scene3d_new(rs.scene_surface, assets,
                    specs ? std::span<const world::ShardSpec>(*specs) : std::span<const world::ShardSpec>{});
        if (!rs.scene_surface.scene) {
            std::fprintf(stderr, "[ui-shot] Scene 3D lỗi: %s\n",
                         rs.scene_surface.last_scene_error.value_or("").c_str());
            return 1;
        }
        const world::BoardWorld board = world::board_world_new(core::initial_position_pieces(), core::Side::Red, false);
        pieces = world::build_piece_scene_at_rest(board);
        set_board_viewport(rs, BoardViewport{0, 0, 1, 1});
    }
    const SceneFrameInput scene_in = borrow_scene_frame_input(pieces);
    // Passed to the draw functions whatever the name is, so it stays an empty listing for
    // galleries that need no catalog.
    app::CatalogListing seeded;
    if (name.starts_with("learn-home-")) seeded = app::build_catalog_listing(catalog_gen::generate_catalog_view({}));
    if (is_catalog_gallery(name)) {
        catalog_gen::CatalogGenOptions options;
        options.courses = 30;  // more than a page of results
        seeded = app::build_catalog_listing(catalog_gen::generate_catalog_view(options));
    }

    std::error_code ec;
    // A picture left by an earlier run would satisfy the existence test at the end even if this
    // run wrote nothing. The error_code overload keeps a failed removal from throwing.
    std::filesystem::remove(out, ec);
    // Areas that size to their content settle on the second frame, and the glass texture
    // of one frame is what the next frame's panels sample: draw a few, capture the last.
    constexpr int kFrames = 4;
    for (int frame = 0; frame < kFrames; ++frame) {
        // The rectangle is in points, like screen_size, not in pixels. While there is no texture
        // yet, nullopt is published instead.
        if (rs.glass_texture)
            publish_glass_backdrop(GlassBackdrop{*rs.glass_texture, Rect{{0, 0}, {float(w), float(h)}}});
        else
            publish_glass_backdrop(std::nullopt);
        RawInput in;
        in.screen_size = {float(w), float(h)};
        in.pixels_per_point = ppp;
        // Time comes from the frame number, not from a clock, so each run shows the same moments;
        // the captured frame 3 is at 0.05 s.
        in.time = frame / 60.0;
        in.events.push_back(InputEvent::pointer_gone());
        bool known = true;
        FullOutput o = ctx.run(
            in, [&](Context& c) {
                // The first function that knows the name draws it and || skips the rest, so the
                // order decides if two share a name. If none does, the run ends with 2 in the
                // first frame, before a capture is requested.
                known = shell::draw_shell_gallery(c, name) || draw_learn_home_gallery(c, name, seeded) ||
                        draw_catalog_gallery(c, name, seeded) || draw_gallery(c, name);
            });
        if (!known) {
            std::fprintf(stderr, "[ui-shot] không có bộ mẫu: %s\n", name.c_str());
            return 2;
        }
        // Read after ctx.run and before the frame is rendered, so the board follows the place
        // given by this frame's gallery. Without one it gets 0, 0, 1, 1.
        if (gallery_over_board(name)) {
            const auto vp = gallery_board_viewport();
            set_board_viewport(rs, vp ? BoardViewport{vp->min.x, vp->min.y, vp->width(), vp->height()}
                                      : BoardViewport{0, 0, 1, 1});
        }
        // Set for the last frame only, so the settling frames before it request no capture.
        if (frame == kFrames - 1) rs.capture_path = out;
        const FrameStatus st = render_surface_frame(rs, o, scene_in, ppp);
        if (st != FrameStatus::Presented) {
            std::fprintf(stderr, "[ui-shot] khung không được trình bày (%d)\n", int(st));
            return 1;
        }
    }
    // A presented frame doesn't prove that the PNG was written, so success is decided by the file
    // itself.
    if (!std::filesystem::exists(out)) return 1;
    std::printf("[ui-shot] %s %ux%u %s tier %ld -> %s\n", name.c_str(), pw, ph, theme.c_str(), tier, out.c_str());
    return 0;
}
