// Developer galleries of the themed chrome: panels over the scene (with and without the
// frame atlases), a centred dialog and a sheet, the navigation dock's three forms, the
// footer bar with each key, and the theme artwork itself.
#include "velqa-ui/theme_gallery.hpp"

#include <algorithm>
#include <memory>
#include <string>

#include "velqa-ui/controls.hpp"
#include "velqa-ui/footer_bar.hpp"
#include "velqa-ui/modal_dialog.hpp"
#include "velqa-ui/navigation_dock.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/panels.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::ui {
namespace {

// What the galleries keep between frames, per thread, for the context it was made for.
struct GalleryState {
    // Tells which context the textures below belong to; compared on every call of state_for.
    std::uint64_t serial = 0;
    // Weak, so that this state does not keep the context's token alive; the destructor hands it
    // over with each texture it drops.
    std::weak_ptr<const int> alive;
    // Its theme member holds the textures that all the galleries share, not only the footer one.
    FooterTextures footer;
    ThemeTexture glass;  // a blurred copy of the backdrop, published as the glass backdrop
    ThemeTexture solid_icons;
    ~GalleryState() {
        drop_texture(glass, alive);
        drop_texture(solid_icons, alive);
    }
};

// Holds one state per thread. A different serial replaces it, and the old state's destructor drops
// its textures using its own lifetime token. Two contexts drawn in turn on one thread would
// therefore rebuild the state at every switch.
GalleryState& state_for(Context& ctx) {
    thread_local std::unique_ptr<GalleryState> state;
    const std::uint64_t serial = icon_texture_cache(ctx);
    if (!state || state->serial != serial) {
        state = std::make_unique<GalleryState>();
        state->serial = serial;
        state->alive = context_lifetime(ctx);
    }
    return *state;
}

// The backdrop shrunk 16 times with a box filter: the linear filter blurs it on the way up.
ImageRgba blurred(const ImageRgba& src) {
    constexpr std::uint32_t k = 16;
    ImageRgba out;
    // Partial blocks at the right and bottom are left out: 1920 by 1080 becomes 120 by 67, and the
    // last 8 rows are not sampled.
    out.width = std::max(1u, src.width / k);
    out.height = std::max(1u, src.height / k);
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    for (std::uint32_t y = 0; y < out.height; ++y)
        for (std::uint32_t x = 0; x < out.width; ++x)
            for (int c = 0; c < 4; ++c) {
                // Each channel is averaged over one 16 by 16 block; output pixel (2, 1) covers
                // source columns 32 to 47 and rows 16 to 31. The sum is at most 256 * 255 = 65280,
                // far below the 32-bit limit. The indexing assumes four bytes per pixel.
                std::uint32_t sum = 0;
                for (std::uint32_t yy = 0; yy < k; ++yy)
                    for (std::uint32_t xx = 0; xx < k; ++xx)
                        sum += src.rgba[((std::size_t(y) * k + yy) * src.width + x * k + xx) * 4 + std::size_t(c)];
                out.rgba[(std::size_t(y) * out.width + x) * 4 + std::size_t(c)] = std::uint8_t(sum / (k * k));
            }
    return out;
}

Color32 ink() { return theme_text.pick(); }
Color32 muted() { return theme_text_muted.pick(); }

// Backdrop and glass for one frame; `atlases` false leaves the frame atlases unloaded.
ThemeTextures& prepare(Context& ctx, GalleryState& s, bool atlases) {
    ThemeTextures& t = s.footer.theme;
    if (atlases)
        load_theme_atlases(t, ctx);
    else
        load_embedded_icons(t, ctx);
    // The blurred copy is made once, and only in the light glass look that uses it. If decoding
    // fails the handle stays empty and the next frame tries again.
    if (!s.glass && is_liquid_light())
        if (auto image = decode_theme_image(theme_art("scene-light.webp")))
            s.glass = register_theme_image(ctx, "gallery-glass", blurred(*image));
    const Rect screen{{0, 0}, ctx.screen_size()};
    // The other branch publishes "none" on purpose, so that a backdrop from an earlier frame does
    // not linger after the look changes or when the picture is not available.
    if (s.glass && is_liquid_light())
        publish_glass_backdrop(GlassBackdrop{s.glass.id(), screen});
    else
        publish_glass_backdrop(std::nullopt);
    Painter bg = ctx.layer_painter({Order::Background, make_id("gallery", "backdrop")});
    paint_screen_backdrop(t, bg, screen, {0.5f, 0.5f}, 0.1f);
    return t;
}

// The second line starts 28 below the top of the first, which leaves 10 under the 18 high title.
void caption(Painter& p, Vec2 at, std::string_view title, std::string_view sub) {
    p.text(at, Align2::left_top(), title, FontId{18.0f, FontFamily::named(kHeadingFamily)}, ink());
    p.text(at + Vec2{0, 28}, Align2::left_top(), sub, FontId{14.0f}, muted());
}

void panels(Context& ctx, bool atlases) {
    GalleryState& s = state_for(ctx);
    prepare(ctx, s, atlases);
    Painter p = ctx.layer_painter({Order::Background, make_id("gallery", "panels")});
    const float W = ctx.screen_size().x, H = ctx.screen_size().y;
    // Three equal columns with 32 at both edges and between them. At a width of 1280 each is 384
    // wide, starting at 32, 448 and 864, and the last ends at 1248.
    const float col = (W - 4 * 32.0f) / 3.0f;
    auto cell = [&](int i, float top, float h) {
        return Rect::from_min_size({32.0f + float(i) * (col + 32.0f), top}, {col, h});
    };
    const Rect glass = cell(0, 32, 200), card = cell(1, 32, 200), strong = cell(2, 32, 200);
    paint_glass_panel(p, glass, std::nullopt, 22.0f);
    caption(p, glass.min + Vec2{22, 20}, "Kính mờ", "paint_glass_panel, bo góc 22");
    paint_card_panel(p, card, false);
    caption(p, card.min + Vec2{22, 20}, "Thẻ thường", "paint_card_panel");
    paint_card_panel(p, strong, true);
    caption(p, strong.min + Vec2{22, 20}, "Thẻ nhấn mạnh", "emphasised");

    // Spans the first two columns and the gap between them, 32 to 832 at a width of 1280. The top
    // is 264 because the first row of panels ends at 232.
    const Rect outer{{32, 264}, {32 + 2 * col + 32, H - 32}};
    // The deeper inset at the top leaves room for the caption; the rows are then drawn inside the
    // hole.
    const Rect hole = Rect{{outer.min.x + 28, outer.min.y + 64}, {outer.max.x - 28, outer.max.y - 28}};
    paint_list_panel(p, outer, hole);
    caption(p, outer.min + Vec2{28, 16}, "Danh sách ván", "paint_list_panel quanh một lỗ trống");
    const char* rows[] = {"Pháo đầu đối Bình phong mã",
                          "Tiên nhân chỉ lộ",
                          "Phi tượng cục",
                          "Thuận pháo",
                          "Nghịch pháo",
                          "Quá cung pháo"};
    float y = hole.min.y + 10;
    for (const char* r : rows) {
        // Stops before a row that would cross the lower edge. At a height of 480 the hole ends at
        // 420, so rows at 338, 368 and 398 fit and the one at 428 does not.
        if (y + 22 > hole.max.y) break;
        p.text({hole.min.x + 12, y}, Align2::left_top(), r, FontId{16.0f}, ink());
        y += 30;
    }

    // The space under the first row is halved around a gap of 24. At a height of 720 both halves
    // are 200 high, 264 to 464 and 488 to 688.
    const Rect frame = cell(2, 264, (H - 32 - 264 - 24) / 2);
    paint_card_panel(p, frame, false);
    paint_theme_frame_panel(p, frame.shrink(14.0f));
    caption(p, frame.min + Vec2{30, 30}, "Khung chạm",
            is_liquid_light() ? "không vẽ trong Liquid Glass" : "paint_theme_frame_panel");
    const Rect fade{{frame.min.x, frame.max.y + 24}, {frame.max.x, H - 32}};
    // The order matters: picture, then shadow, then text, so that the shadow darkens the picture
    // and not the words. Without the picture the shadow and text are still drawn.
    if (s.footer.theme.book) paint_texture_cover(p, s.footer.theme.book, fade, 255);
    paint_card_shadow(p, fade);
    p.text({fade.min.x + 16, fade.max.y - 40}, Align2::left_top(), "Lớp mờ cho chữ dễ đọc", FontId{16.0f}, ink());
}

// Over the 3D board of ui-shot's "board-" galleries: the glass samples the surface's own
// blurred scene (published by the frame), so nothing here is drawn behind the panels.
void panels_over_board(Context& ctx, bool with_dock) {
    GalleryState& s = state_for(ctx);
    // Loads the atlases directly instead of calling prepare, which would publish the gallery's own
    // glass backdrop, or none, and paint a backdrop over the board.
    load_theme_atlases(s.footer.theme, ctx);
    Painter p = ctx.layer_painter({Order::Background, make_id("gallery", "board-panels")});
    const float W = ctx.screen_size().x, H = ctx.screen_size().y;
    const Rect glass{{24, 24}, {W * 0.3f, H * 0.45f}};
    paint_glass_panel(p, glass, std::nullopt, 22.0f);
    // The subtitle says whether a blurred scene was published, so the picture itself shows which
    // case was drawn.
    caption(p, glass.min + Vec2{22, 20}, "Kính mờ", glass_backdrop() ? "trên cảnh đã làm mờ" : "không có ảnh nền mờ");
    // With the dock shown, 120 is kept free at the bottom instead of 24. At a height of 720 the
    // card runs from 348 to 600, or to 696 without the dock.
    const Rect card{{24, H * 0.45f + 24}, {W * 0.3f, H - (with_dock ? 120.0f : 24.0f)}};
    paint_card_panel(p, card, true);
    caption(p, card.min + Vec2{22, 20}, "Thẻ nhấn mạnh", "paint_card_panel");
    const Rect outer{{W * 0.72f, 24}, {W - 24, H - (with_dock ? 120.0f : 24.0f)}};
    paint_list_panel(p, outer, Rect{{outer.min.x + 20, outer.min.y + 64}, {outer.max.x - 20, outer.max.y - 20}});
    caption(p, outer.min + Vec2{20, 16}, "Danh sách", "bàn cờ nhìn qua lỗ trống");
    if (with_dock) {
        // The form is set before the dock is laid out in the same frame. The dock's result is
        // dropped, since a gallery has nowhere to navigate.
        set_dock_form(ctx, false, false);
        ctx.central_panel([&](Ui& ui) {
            (void)navigation_dock(ui, s.footer.theme.nav_icons, Rect{{0, 0}, ctx.screen_size()}, "opening");
        });
    }
}

void dialog(Context& ctx, bool sheet, bool atlases) {
    // The panels are drawn first so that the dialog has real content behind it.
    panels(ctx, atlases);
    const float H = ctx.screen_size().y;
    if (!sheet) {
        modal_dialog(ctx, "Lưu ván cờ", "notice", false, [&](Ui& ui) {
            apply_dialog_content_style(ui, DialogStyle::Full);
            dialog_header(ui, "Lưu ván cờ", wide_layout());
            ui.label("Ván đang chơi sẽ được lưu vào thư viện “Ván của tôi”. Bạn có thể mở lại bất cứ lúc nào.",
                     FontId{16.0f}, theme_dialog_text.pick());
            dialog_button_row(ui, [](DialogButtonRow& row) {
                row.button("Lưu", kPrimary);
                row.button("Hủy", kSecondary);
            });
        });
        return;
    }
    modal_dialog(ctx, "Thiết lập cấp 20", "level-20-settings", true, [&](Ui& ui) {
        apply_dialog_content_style(ui, DialogStyle::Full);
        dialog_header(ui, "Thiết lập cấp 20", wide_layout());
        // The body follows the window height within limits: 720 gives 480, 800 would give 560 and
        // is held at 510, and 360 would give 120 and is raised to 140. The header and buttons stay
        // outside it, so they do not scroll away.
        dialog_scroll_body(ui, std::clamp(H - 240.0f, 140.0f, 510.0f), [](Ui& body) {
            const char* rows[] = {"Số luồng tìm kiếm", "Bộ nhớ bảng băm", "Thời gian mỗi nước", "Độ sâu tối đa",
                                  "Sách khai cuộc",    "Âm thanh",        "Nhạc nền",           "Hiệu ứng vỡ quân",
                                  "Gợi ý nước đi",     "Ngôn ngữ"};
            for (const char* r : rows) path_chip_row(body, r, true, false);
        });
        dialog_button_row(ui, [](DialogButtonRow& row) {
            row.button("Áp dụng", kPrimary);
            row.button("Đóng", kSecondary);
        });
    });
}

// Gives the dock and footer galleries something to sit on top of; it calls prepare itself, with
// the atlases loaded.
void shelf_behind(Context& ctx, GalleryState& s) {
    prepare(ctx, s, true);
    Painter p = ctx.layer_painter({Order::Background, make_id("gallery", "shelf")});
    const float W = ctx.screen_size().x;
    const char* titles[] = {"Ván của tôi", "Khai cuộc kinh điển", "Tàn cuộc", "Kỳ phổ danh thủ"};
    for (int i = 0; i < 4; ++i) {
        // Two columns by two rows, with i % 2 as the column and i / 2 as the row. At a width of
        // 1280 the cards span 32 to 624 and 656 to 1248; rows are 190 apart and 160 high, leaving
        // 30 between them.
        const Rect r = Rect::from_min_size({32.0f + float(i % 2) * (W / 2 - 16), 32.0f + float(i / 2) * 190.0f},
                                           {W / 2 - 48, 160});
        paint_card_panel(p, r, i == 0);
        caption(p, r.min + Vec2{22, 20}, titles[i], "tập kỳ phổ");
    }
}

void dock(Context& ctx, bool expanded, bool hidden) {
    GalleryState& s = state_for(ctx);
    shelf_behind(ctx, s);
    // Set again on every draw, so the gallery keeps to the form that was asked for.
    set_dock_form(ctx, expanded, hidden);
    ctx.central_panel([&](Ui& ui) {
        (void)navigation_dock(ui, s.footer.theme.nav_icons, Rect{{0, 0}, ctx.screen_size()}, "library");
    });
}

void footer(Context& ctx) {
    GalleryState& s = state_for(ctx);
    prepare(ctx, s, true);
    const float W = ctx.screen_size().x, H = ctx.screen_size().y;
    // In this look a single footer is drawn over the shelf, using the full screen as its area; the
    // six-band comparison below is for the other looks.
    if (is_liquid_light()) {
        shelf_behind(ctx, s);
        ctx.central_panel([&](Ui& ui) { (void)footer_bar(ui, s.footer, Rect{{0, 0}, {W, H}}, "library"); });
        return;
    }
    // The last entry is empty to show the footer with no key selected. The loop and the band
    // height below both rely on there being six entries.
    const std::optional<std::string_view> keys[] = {"home", "library", "opening", "learn", "settings", std::nullopt};
    const float band = H / 6.0f;
    // In the foreground so that the labels stay readable over the footers.
    Painter labels = ctx.layer_painter({Order::Foreground, make_id("gallery", "footer-keys")});
    ctx.central_panel([&](Ui& ui) {
        for (int i = 0; i < 6; ++i) {
            const Rect area{{24, float(i) * band}, {W - 24, float(i + 1) * band}};
            // The same footer is submitted six times in one frame, so each gets its own id scope
            // to keep the widgets apart. At a height of 720 the bands are 120 high and the third
            // covers 240 to 360.
            ui.with_id(std::to_string(i), [&](Ui& u) { (void)footer_bar(u, s.footer, area, keys[i]); });
            labels.text({32, area.min.y + 4}, Align2::left_top(),
                        keys[i] ? "khóa \"" + std::string(*keys[i]) + "\"" : std::string("không có khóa"),
                        FontId{14.0f}, muted());
        }
    });
}

void art(Context& ctx) {
    GalleryState& s = state_for(ctx);
    ThemeTextures& t = s.footer.theme;
    load_theme_atlases(t, ctx);
    // Built once and kept in the state; later frames reuse it.
    if (!s.solid_icons)
        s.solid_icons = register_theme_image(ctx, "gallery-solid", solid_icon_sheet(load_footer_icon_mask()));
    Painter p = ctx.layer_painter({Order::Background, make_id("gallery", "art")});
    const Rect screen{{0, 0}, ctx.screen_size()};
    p.rect_filled(screen, {}, opaque(24, 61, 52));
    // Two sheets side by side with 16 at the edges and between them: at a width of 1280 each is
    // 616 wide, at 16 and 648. The height keeps the 1024 by 640 proportion, here 385.
    const float w = screen.width() / 2 - 24, h = w * 640.0f / 1024.0f;
    const Rect sheet{{16, 16}, {16 + w, 16 + h}};
    if (t.icons) p.image(t.icons.id(), sheet, {{0, 0}, {1, 1}}, opaque(255, 255, 255));
    const Rect solid{{32 + w, 16}, {32 + 2 * w, 16 + h}};
    if (s.solid_icons) p.image(s.solid_icons.id(), solid, {{0, 0}, {1, 1}}, opaque(200, 205, 196));
    float x = 16, y = sheet.max.y + 16;
    // A pale strip 160 high behind the icons, enough for two rows 72 apart.
    p.rect_filled(Rect{{0, y - 8}, {screen.max.x, y + 152}}, {}, opaque(236, 242, 238));
    for (const NavIcon& n : t.nav_icons) {
        paint_icon_fit(p, n.texture, {x + 32, y + 32}, {60, 60}, opaque(255, 255, 255));
        x += 72;
        // The comma makes both assignments part of the if. At a width of 1280 a row holds 17
        // icons, the last one starting at 1168.
        if (x + 64 > screen.max.x) x = 16, y += 72;
    }
    // Steps from the last icon row to the pictures; after two rows they begin 8 below the strip.
    y += 88;
    const ThemeTexture* pictures[] = {&t.book, &t.brush, &t.emblem, &t.emblem_light};
    x = 16;
    for (const ThemeTexture* pic : pictures) {
        if (*pic) paint_icon_fit(p, *pic, {x + 110, y + 80}, {220, 160}, opaque(255, 255, 255));
        // Moves on even when a picture is not loaded, so each one keeps its place and a gap shows
        // which is absent.
        x += 236;
    }
    // Drawn to the right of the four picture slots, from x = 960, and only once the atlases are
    // available. The marble goes first because the frame is laid over it.
    if (auto atlases = theme_atlas_textures()) {
        const Rect frame{{x, y}, {screen.max.x - 16, y + 160}};
        paint_texture_cover(p, (*atlases)[kAtlasMarble], frame, 255);
        paint_atlas_image(p, (*atlases)[kAtlasFrameRed], frame, Insets::same(72), Insets::same(16), false,
                          opaque(255, 255, 255));
    }
}

}  // namespace

// Draws one gallery for the current frame, so it has to be called again each frame. The "-plain"
// names leave the frame atlases unloaded but still load the embedded icons. The "board-" names
// paint no backdrop, as they expect a scene beneath them.
bool draw_theme_gallery(Context& ctx, std::string_view name) {
    if (name == "panels")
        panels(ctx, true);
    else if (name == "panels-plain")
        panels(ctx, false);
    else if (name == "dialog")
        dialog(ctx, false, true);
    else if (name == "dialog-plain")
        dialog(ctx, false, false);
    else if (name == "dialog-sheet")
        dialog(ctx, true, true);
    else if (name == "dock-bar")
        dock(ctx, false, false);
    else if (name == "dock-sheet")
        dock(ctx, true, false);
    else if (name == "dock-hidden")
        dock(ctx, false, true);
    else if (name == "footer")
        footer(ctx);
    else if (name == "theme-art")
        art(ctx);
    else if (name == "board-panels")
        panels_over_board(ctx, false);
    else if (name == "board-dock")
        panels_over_board(ctx, true);
    else
        return false;
    // An unknown name has already returned false with nothing drawn, so the caller can tell a
    // mistyped name from an empty gallery.
    return true;
}

}  // namespace velqa::ui
