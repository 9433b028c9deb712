/*
 * Turns picture bytes into textures held in the hub and gives the geometry for painting them. The
 * upkeep runs first in a frame: it compares the texture cache and theme with those the hub was
 * filled for, then decodes covers from the requests left by the previous frame. Each decoded cover
 * goes into the held textures and each refusal into the failed set, and both sets are consulted
 * before decoding again. Painting needs just a texture and a box, and copes with an empty texture.
 */
#include "velqa-screens/learnui/learn_covers.hpp"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "velqa-scene/face_textures.hpp"
#include "velqa-scene/image_codecs.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::render {
namespace {

ThemeTexture make_texture(Context& ctx, std::string name, ImageRgba image) {
    ThemeTexture t;
    // The sizes are read before the image is moved into the texture.
    t.width = image.width;
    t.height = image.height;
    t.handle = ctx.load_texture(std::move(name), std::move(image), TextureOptions{true, true});
    return t;
}

// Missing or undecodable art gives an empty texture, not an error. These bytes skip the cover
// limits and the 384 fit.
ThemeTexture built_in(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return {};
    auto image = decode_theme_image(bytes);
    if (!image) return {};
    return make_texture(ctx, std::string(name), std::move(*image));
}

// Forgets failures along with textures, so a refused cover gets another try. The requests are left
// alone, which lets the next frame decode them without waiting for widgets to ask again. Storing
// owner and theme is what stops a reset in every frame.
void reset(LearnHubState& hub, Context& ctx, std::uint64_t owner, std::uint8_t theme) {
    hub.cover_textures.clear();
    hub.failed_covers.clear();
    hub.cache_owner = owner;
    hub.cache_theme = theme;
    drop_theme_textures(hub.atlases);
    load_theme_atlases(hub.atlases, ctx);
    hub.hero_texture = built_in(ctx, "learn-course-hero", learn_hero_picture(theme != 0));
    hub.book_texture = built_in(ctx, "learn-book", learn_book_picture());
}

void note_failure(LearnHubState& hub, const std::string& url) {
    // With 128 failures held, the next one empties the set and is then its sole entry; the
    // forgotten URLs may be decoded and refused once more.
    if (hub.failed_covers.size() >= kFailedCoverCap) hub.failed_covers.clear();
    hub.failed_covers.insert(url);
}

}  // namespace

PixelSize cover_fit_size(PixelSize p) {
    if (p.width == 0 || p.height == 0) return {};
    // 800 x 600 gives min(0.48, 0.64) = 0.48, so 384 x 288; 192 x 96 grows to 384 x 192. For 4096
    // x 1 the height rounds to 0 and is lifted to 1. The zero test above keeps the divisions
    // defined.
    const double f = std::min(double(kCoverFit) / p.width, double(kCoverFit) / p.height);
    auto side = [f](std::uint32_t v) {
        return std::max<std::uint32_t>(1, std::uint32_t(std::lround(double(v) * f)));
    };
    return {side(p.width), side(p.height)};
}

std::expected<ImageRgba, std::string> decode_cover(std::span<const std::uint8_t> bytes) {
    if (bytes.size() > kCoverMaxBytes)
        return std::unexpected(fmt::format("ảnh bìa {} byte, quá giới hạn {} byte", bytes.size(), kCoverMaxBytes));
    const auto codec = sniff_codec(bytes);
    if (!codec) return std::unexpected("không nhận ra định dạng ảnh bìa");
    const auto header = read_image_header(*codec, bytes);
    if (!header) return std::unexpected(header.error());
    if (header->width == 0 || header->height == 0) return std::unexpected("ảnh bìa không có kích thước");
    // The comparisons are strict, so 4096 x 4096, exactly 16,777,216 pixels, passes. The product
    // is taken in 64 bits so that it cannot wrap.
    if (header->width > kCoverMaxSide || header->height > kCoverMaxSide ||
        std::uint64_t(header->width) * header->height > kCoverMaxPixels)
        return std::unexpected(fmt::format("ảnh bìa {} × {} quá lớn", header->width, header->height));
    // The decoders check their own output size against this too, so a header that lies
    // about the size cannot make them allocate more.
    constexpr std::uint64_t kLimit = kCoverMaxPixels * 4;
    // The limit is 67,108,864 bytes, four for each allowed pixel. A JPEG is decoded with 384 as
    // its target, which spares most of the work on a big picture; the other formats come out in
    // full and are shrunk below.
    auto decoded = *codec == ImageCodec::Jpeg ? decode_jpeg_towards(bytes, kCoverFit, kLimit)
                                              : decode_image(*codec, bytes, kLimit);
    if (!decoded) return std::unexpected(decoded.error());
    if (decoded->width == 0 || decoded->height == 0) return std::unexpected("ảnh bìa rỗng");
    auto rgba = to_rgba8(*decoded);
    if (!rgba) return std::unexpected(rgba.error());
    // A scaled JPEG keeps the picture's own aspect: fit from the header's size.
    const PixelSize fit = cover_fit_size({header->width, header->height});
    RgbaImage scaled = resize_rgba(*rgba, fit.width, fit.height);
    if (scaled.pixels.empty()) return std::unexpected("không thu nhỏ được ảnh bìa");
    return ImageRgba{scaled.width, scaled.height, std::move(scaled.pixels)};
}

void learn_hero_image(LearnHubState& hub, Context& ctx, const app::CoverCache* store) {
    const std::uint64_t owner = icon_texture_cache(ctx);
    const std::uint8_t theme = ui_theme();
    // Must come before the store test: the built-in pictures are needed even when there is no
    // cover store.
    if (owner != hub.cache_owner || theme != hub.cache_theme) {
        reset(hub, ctx, owner, theme);
        return;
    }
    if (!store) return;
    // The previous frame's requests, ascending, against the store: few, however big the store.
    for (const std::string& url : hub.requested_covers) {
        const auto found = store->images.find(url);
        // A URL with no entry or no bytes yet is skipped, not marked failed, so it is looked up
        // again in later frames while it is still requested.
        if (found == store->images.end()) continue;
        if (hub.cover_textures.contains(url) || hub.failed_covers.contains(url)) continue;
        if (!found->second) continue;
        const std::vector<std::uint8_t>& bytes = *found->second;
        // Full: the smallest URL not asked for in the frame before goes. When every held
        // cover was asked for, none goes and this one waits, so no frame decodes in vain.
        std::string evict;
        // The victim is only chosen here. It is erased after the new cover has decoded, so a bad
        // picture never costs a held one.
        if (hub.cover_textures.size() >= kCoverTextureCap) {
            const auto it = std::ranges::find_if(hub.cover_textures, [&](const auto& held) {
                return !hub.requested_covers.contains(held.first);
            });
            if (it == hub.cover_textures.end()) continue;
            evict = it->first;
        }
        auto image = decode_cover(bytes);
        if (!image) {
            note_failure(hub, url);
            continue;
        }
        if (!evict.empty()) hub.cover_textures.erase(evict);
        hub.cover_textures.emplace(url, make_texture(ctx, url, std::move(*image)));
    }
}

std::span<const std::uint8_t> learn_hero_picture(bool liquid_light) {
    return theme_art(liquid_light ? "learn-course-hero-light.webp" : "learn-course-hero-dark.webp");
}
std::span<const std::uint8_t> learn_book_picture() { return theme_art("learn-book.webp"); }

Rect cover_crop_uv(Vec2 picture, Vec2 box, bool keep_right) {
    if (picture.x <= 0.0f || picture.y <= 0.0f || box.x <= 0.0f || box.y <= 0.0f) return {{0, 0}, {1, 1}};
    // A 1600 x 900 picture in a 400 x 300 box has 1.778 against 1.333, so 0.75 of its width is
    // kept: u runs from 0.125 to 0.875, or from 0.25 to 1 with keep_right. A side of zero or less
    // returns the whole picture and avoids the division.
    const float pic = picture.x / picture.y, want = box.x / box.y;
    if (pic > want) {  // too wide: crop the sides
        const float keep = want / pic;
        if (keep_right) return {{1.0f - keep, 0.0f}, {1.0f, 1.0f}};
        const float m = (1.0f - keep) * 0.5f;
        return {{m, 0.0f}, {1.0f - m, 1.0f}};
    }
    const float keep = pic / want;  // too tall: crop top and bottom
    const float m = (1.0f - keep) * 0.5f;
    return {{0.0f, m}, {1.0f, 1.0f - m}};
}

Vec2 fit_within(Vec2 picture, Vec2 box) {
    if (picture.x <= 0.0f || picture.y <= 0.0f) return {};
    // The smaller factor wins: 1600 x 900 in 400 x 400 scales by 0.25 to 400 x 225.
    const float f = std::min(box.x / picture.x, box.y / picture.y);
    return {picture.x * f, picture.y * f};
}

Rect paint_cover_fill(Ui& ui, const ThemeTexture& texture, float height, float radius) {
    // Space is taken before the texture is tested, so the layout does not shift when a cover
    // arrives later.
    const Rect r = ui.allocate_exact_size({ui.available_width(), height});
    if (texture)
        ui.painter().image(texture.id(), r, cover_crop_uv(texture.size(), r.size()), opaque(255, 255, 255),
                           CornerRadius::same(std::uint8_t(radius)));
    return r;
}

}  // namespace velqa::render
