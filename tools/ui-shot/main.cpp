// ui-shot: renders a named interface gallery offscreen and writes it as a PNG.
//   ui-shot GALLERY WIDTHxHEIGHT THEME OUT.png [PIXELS_PER_POINT]
// GALLERY is "controls" or "text"; THEME "liquid-light" or "jade-dark".
#include <png.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "velqa-render/gpu/gl_context.hpp"
#include "velqa-render/gpu/gl_device.hpp"
#include "velqa-render/ui/context.hpp"
#include "velqa-render/ui/fonts.hpp"
#include "velqa-render/ui/gallery.hpp"
#include "velqa-render/ui/palette.hpp"
#include "velqa-render/ui/renderer.hpp"

using namespace velqa::render;

namespace {

bool write_png(const std::string& path, std::uint32_t w, std::uint32_t h, const std::vector<std::uint8_t>& rgba) {
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    volatile bool ok = false;  // survives libpng's longjmp
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (std::uint32_t y = 0; y < h; ++y)
            png_write_row(png, const_cast<png_bytep>(rgba.data() + std::size_t(y) * w * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    bool done = ok;
    done = (std::fflush(f) == 0) && done;
    done = (std::fclose(f) == 0) && done;
    if (!done || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "cách dùng: ui-shot GALLERY WIDTHxHEIGHT liquid-light|jade-dark OUT.png [PPP]\n");
        return 2;
    }
    const std::string gallery = argv[1], theme = argv[3], out = argv[4];
    unsigned w = 0, h = 0;
    if (std::sscanf(argv[2], "%ux%u", &w, &h) != 2 || w == 0 || h == 0 || w > 8192 || h > 8192) {
        std::fprintf(stderr, "[ui-shot] kích thước không hợp lệ: %s\n", argv[2]);
        return 2;
    }
    if (theme != "liquid-light" && theme != "jade-dark") {
        std::fprintf(stderr, "[ui-shot] giao diện không rõ: %s\n", theme.c_str());
        return 2;
    }
    const float ppp = argc > 5 ? std::strtof(argv[5], nullptr) : 1.0f;
    if (!(ppp >= 0.5f && ppp <= 4.0f)) {
        std::fprintf(stderr, "[ui-shot] tỉ lệ điểm ảnh không hợp lệ\n");
        return 2;
    }
    set_ui_theme(theme == "liquid-light" ? ThemeKind::LiquidLight : ThemeKind::JadeDark);

    auto gl = gpu::create_gl_context({"ui-shot", 64, 64});
    if (!gl) {
        std::fprintf(stderr, "[ui-shot] không mở được OpenGL 4.5: %s\n", gl.error().c_str());
        return 1;
    }
    auto dev = gpu::create_gl_device({gpu::TextureFormat::Rgba8UnormSrgb, 16, 16});
    if (!dev) {
        std::fprintf(stderr, "[ui-shot] %s\n", dev.error().message.c_str());
        return 1;
    }
    auto renderer = UiRenderer::create(**dev, gpu::TextureFormat::Rgba8Unorm);
    if (!renderer) {
        std::fprintf(stderr, "[ui-shot] %s\n", renderer.error().message.c_str());
        return 1;
    }
    const std::uint32_t pw = std::uint32_t(float(w) * ppp), ph = std::uint32_t(float(h) * ppp);
    gpu::Texture target = (*dev)->create_texture(
        {"ui-shot", pw, ph, 1, 1, gpu::TextureFormat::Rgba8Unorm,
         gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding});
    gpu::TextureView view = (*dev)->create_view(target);

    Context ctx;
    discover_system_fonts(ctx);
    auto stats = ctx.ensure_fonts(ppp);
    if (!stats) {
        std::fprintf(stderr, "[ui-shot] %s\n", stats.error().c_str());
        return 1;
    }
    std::printf("[ui-shot] atlas %dx%d, %d fonts, %d glyphs, built in %.0f ms\n", stats->width, stats->height,
                stats->fonts, stats->glyphs, stats->build_ms);

    const Color32 bg = gallery_backdrop();
    const std::array<double, 4> clear{bg.r / 255.0, bg.g / 255.0, bg.b / 255.0, 1.0};
    // Areas that size to their content settle on the second frame; draw a few.
    for (int frame = 0; frame < 3; ++frame) {
        RawInput in;
        in.screen_size = {float(w), float(h)};
        in.pixels_per_point = ppp;
        in.time = frame / 60.0;
        in.events.push_back(InputEvent::pointer_gone());
        bool known = true;
        FullOutput o = ctx.run(in, [&](Context& c) { known = draw_gallery(c, gallery); });
        if (!known) {
            std::fprintf(stderr, "[ui-shot] không có bộ mẫu: %s\n", gallery.c_str());
            return 2;
        }
        if (auto r = renderer->paint(o, view, pw, ph, clear); !r) {
            std::fprintf(stderr, "[ui-shot] %s\n", r.error().message.c_str());
            return 1;
        }
    }
    auto pixels = (*dev)->read_texture(target, 0, {0, 0, pw, ph});
    if (!pixels) {
        std::fprintf(stderr, "[ui-shot] %s\n", pixels.error().message.c_str());
        return 1;
    }
    if (!write_png(out, pw, ph, *pixels)) {
        std::fprintf(stderr, "[ui-shot] không ghi được %s\n", out.c_str());
        return 1;
    }
    std::printf("[ui-shot] %s %ux%u %s -> %s\n", gallery.c_str(), pw, ph, theme.c_str(), out.c_str());
    return 0;
}
