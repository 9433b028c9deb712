/*
 * Decodes the embedded theme pictures, uploads them as textures and paints frames, icons and
 * corner ornaments with them. A screen passes its ThemeTextures to load_theme_atlases, which runs
 * load_embedded_icons and fills empty slots from a per-thread cache of shared art; the frame
 * atlases have a second per-thread cache. Both caches and each ThemeTextures remember their
 * context by a serial number and a weak lifetime token, which decide when textures are reloaded
 * and whether a handle may still be released. theme_atlas_textures takes no context and relies on
 * icon_texture_cache having run on the thread for the right one.
 */
#include "velqa-ui/theme_textures.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <tuple>

#include "velqa-image/image_codecs.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"

namespace velqa::ui {

using image::decode_image;
using image::sniff_codec;
using image::to_rgba8;

namespace {

// Each name leads to a file and a texture: "gear" is read from nav-gear.webp and uploaded as
// nav-gear. The array size has to follow the list, because a size that is too large leaves empty
// names at the end.
constexpr std::array<std::string_view, 29> kNavIcons{
    "hint",      "camera",      "pause",   "play",         "save",     "restart",       "binh-phap", "thu-vien",
    "soan-pho",  "ban-quan",    "san-thu", "vorna-mark",   "phao-dau", "binh-phong-ma", "tan-cuoc",  "danh-cuoc",
    "khai-cuoc", "tap-cua-toi", "home",    "piece-shuai",  "tree",     "library",       "brush",     "help",
    "book",      "gear",        "history", "chevron-left", "more",
};

// The position here is the index in ThemeAtlases: set[i] holds the image named by entry i.
// Reordering the names changes what every user of an index gets, and the set must not have more
// slots than there are names.
const char* const kAtlasNames[6] = {"a-frame-panel", "a-frame-primary", "a-frame-red",
                                    "a-frame-tile",  "a-marble",        "a-crest"};

// Both values are stored in the context's own data, so they go away together with the context.
const Id kSerialId = make_id("theme-textures", "context-serial");
const Id kAliveId = make_id("theme-textures", "context-alive");

// Counting starts at 1, which leaves 0 to mean "no context yet" in the caches and in
// t_current_serial.
std::atomic<std::uint64_t> g_next_serial{1};
thread_local std::uint64_t t_current_serial = 0;

// Declared early because the cache destructors below call it.
void abandon_if_gone(ThemeTexture& texture, const std::weak_ptr<const int>& alive);

// The atlas set of one context. `set` holds a value only when every atlas was loaded, and `alive`
// belongs to the context that `set` was uploaded to, so the two must change together.
struct AtlasCache {
    bool filled = false;
    std::uint64_t serial = 0;
    std::optional<ThemeAtlases> set;
    std::weak_ptr<const int> alive;
    // At thread exit the context is usually gone already.
    ~AtlasCache() {
        if (set)
            for (ThemeTexture& t : *set) abandon_if_gone(t, alive);
    }
};

AtlasCache& atlas_cache() {
    thread_local AtlasCache cache;
    return cache;
}

// Embedded art is the same image on every screen: one texture per image and context, which
// every screen's ThemeTextures shares, instead of each decoding and uploading its own copy
// (a screen's first frame did that for some 30 images). An image is known by its name and
// the bytes it came from, so art swapped under the same name is loaded again.
struct SharedArt {
    std::uint64_t serial = 0;
    std::weak_ptr<const int> alive;
    // The key owns a copy of the name, because callers pass views of temporary strings. Bytes are
    // compared by address and length, not by content.
    std::map<std::tuple<std::string, const std::uint8_t*, std::size_t>, ThemeTexture> textures;
    // Must run before `alive` is replaced: the old token tells whether the old handles can still
    // be released.
    void clear() {
        for (auto& entry : textures) abandon_if_gone(entry.second, alive);
        textures.clear();
    }
    ~SharedArt() { clear(); }
};

SharedArt& shared_art_cache() {
    thread_local SharedArt cache;
    return cache;
}

// Returns the cached texture or calls `make` once to build it. A failed `make` is not remembered,
// so the next call tries again.
ThemeTexture shared_art(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes,
                        const std::function<std::optional<ImageRgba>()>& make) {
    SharedArt& cache = shared_art_cache();
    const std::uint64_t serial = icon_texture_cache(ctx);
    // The cache serves one context at a time. Another serial or an expired token empties it
    // completely, so two contexts used in turn on one thread make each other's art load again.
    if (cache.serial != serial || cache.alive.expired()) {
        cache.clear();
        cache.serial = serial;
        cache.alive = context_lifetime(ctx);
    }
    auto key = std::tuple(std::string(name), bytes.data(), bytes.size());
    if (auto it = cache.textures.find(key); it != cache.textures.end()) return it->second;
    std::optional<ImageRgba> image = make();
    if (!image) return {};
    ThemeTexture t = register_theme_image(ctx, name, std::move(*image));
    cache.textures.emplace(std::move(key), t);
    return t;
}

// Handles whose context is gone: their manager no longer exists, so they are kept here
// (reachable, never released) instead of being destroyed.
std::vector<TextureHandle>& abandoned() {
    // Allocated and never deleted, so no destructor runs over these handles at program exit.
    static auto* v = new std::vector<TextureHandle>();
    return *v;
}

// With the context gone the handle is moved aside first, so the assignment below has nothing left
// to release. With a live context that assignment lets the handle go in the normal way. The slot
// ends up empty in both cases.
void abandon_if_gone(ThemeTexture& texture, const std::weak_ptr<const int>& alive) {
    if (texture && alive.expired()) abandoned().push_back(std::move(texture.handle));
    texture = ThemeTexture{};
}

std::span<const std::uint8_t> art_bytes(std::string_view file) { return theme_art(file); }

std::string nav_file(std::string_view name) { return "nav-" + std::string(name) + ".webp"; }

}  // namespace

std::span<const std::string_view> nav_icon_table() { return kNavIcons; }

// The context's data keeps the strong pointer and callers get a weak one, which expires when the
// context's data is destroyed. Holding a locked copy for long would make a dead context look
// alive.
std::weak_ptr<const int> context_lifetime(Context& ctx) {
    auto& token = ctx.data().get_or_insert_with<std::shared_ptr<const int>>(
        kAliveId, [] { return std::make_shared<const int>(0); });
    return token;
}

void drop_texture(ThemeTexture& texture, const std::weak_ptr<const int>& alive) { abandon_if_gone(texture, alive); }

ThemeTextures::~ThemeTextures() { drop_theme_textures(*this); }

// Uses the token stored in `t`, so call it before `context_alive` is changed to another context.
// The slots are empty afterwards and the next load fills them again.
void drop_theme_textures(ThemeTextures& t) {
    for (ThemeTexture* slot : {&t.icons, &t.emblem, &t.book, &t.brush, &t.scene, &t.scene_light, &t.emblem_light})
        drop_texture(*slot, t.context_alive);
    for (NavIcon& n : t.nav_icons) drop_texture(n.texture, t.context_alive);
    t.nav_icons.clear();
}

// Gives the number that identifies `ctx`, handing one out on first use. It also makes this context
// the thread's current one, which theme_atlas_textures depends on.
std::uint64_t icon_texture_cache(Context& ctx) {
    std::uint64_t serial;
    if (const std::uint64_t* s = ctx.data().get<std::uint64_t>(kSerialId)) {
        serial = *s;
    } else {
        serial = g_next_serial.fetch_add(1);
        ctx.data().insert<std::uint64_t>(kSerialId, serial);
    }
    t_current_serial = serial;
    return serial;
}

// The serial of the context last passed to icon_texture_cache on this thread, or 0 before the
// first.
std::uint64_t current_ui_serial() { return t_current_serial; }

// Every failure, whether empty input, an unknown format, a decoding error or a zero-sized picture,
// gives nullopt. A returned image therefore has at least one pixel each way.
std::optional<ImageRgba> decode_theme_image(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const auto codec = image::sniff_codec(bytes);
    if (!codec) return std::nullopt;
    auto decoded = image::decode_image(*codec, bytes);
    if (!decoded) return std::nullopt;
    auto rgba = image::to_rgba8(*decoded);
    if (!rgba || rgba->width == 0 || rgba->height == 0) return std::nullopt;
    ImageRgba out;
    out.width = rgba->width;
    out.height = rgba->height;
    out.rgba = std::move(rgba->pixels);
    return out;
}

ThemeTexture register_theme_image(Context& ctx, std::string_view name, ImageRgba image) {
    ThemeTexture t;
    // The size is copied before the image is moved into the upload below.
    t.width = image.width;
    t.height = image.height;
    t.handle = ctx.load_texture(std::string(name), std::move(image), TextureOptions{true, true});
    return t;
}

ThemeTexture load_embedded_texture(Context& ctx, std::string_view name, std::span<const std::uint8_t> bytes) {
    return shared_art(ctx, name, bytes, [&] { return decode_theme_image(bytes); });
}

void load_texture_if_absent(Context& ctx, ThemeTexture& slot, std::string_view name,
                            std::span<const std::uint8_t> bytes) {
    if (!slot) slot = load_embedded_texture(ctx, name, bytes);
}

namespace {

// The picture slot let go, and the shared copy with it: once no screen holds it the texture goes.
void unload_picture(ThemeTexture& slot, std::string_view name, const std::weak_ptr<const int>& alive) {
    // An empty slot leaves the shared copy alone, so a screen that has nothing to let go costs no
    // search. Another screen that still shows the picture keeps it through its own handle.
    if (!slot) return;
    drop_texture(slot, alive);
    SharedArt& cache = shared_art_cache();
    for (auto it = cache.textures.begin(); it != cache.textures.end();) {
        // Matches on the name alone, so copies made from different bytes under this name all go.
        if (std::get<0>(it->first) != name) {
            ++it;
            continue;
        }
        abandon_if_gone(it->second, cache.alive);
        it = cache.textures.erase(it);
    }
}

}  // namespace

void load_embedded_icons(ThemeTextures& t, Context& ctx) {
    const std::uint64_t serial = icon_texture_cache(ctx);
    // A new serial means the slots belong to another context. They are dropped while
    // `context_alive` is still the old token, and only then is the token replaced.
    if (serial != t.context_serial) {
        drop_theme_textures(t);
        t.context_serial = serial;
        t.context_alive = context_lifetime(ctx);
    }
    load_texture_if_absent(ctx, t.book, "theme-a-book", art_bytes("book.png"));
    // One theme's landscape at a time (each is a full-window picture): the other loads when
    // the theme changes. Liquid light paints the dark one only when its own is missing.
    const bool light = is_liquid_light();
    if (light) load_texture_if_absent(ctx, t.scene_light, "theme-a-scene-light", art_bytes("scene-light.webp"));
    if (!light || !t.scene_light) load_texture_if_absent(ctx, t.scene, "theme-a-scene", art_bytes("scene.webp"));
    // In light mode the dark landscape goes only once the light one is there, so a light picture
    // that fails to decode still leaves something to paint. In dark mode the light one always
    // goes.
    if (light && t.scene_light) unload_picture(t.scene, "theme-a-scene", t.context_alive);
    if (!light) unload_picture(t.scene_light, "theme-a-scene-light", t.context_alive);
    if (light) {
        // The list is built once and not topped up. Icons that fail to decode are left out, so
        // find_nav_icon returns null for them. The list stays loaded when the theme turns dark.
        if (t.nav_icons.empty())
            for (std::string_view name : kNavIcons) {
                ThemeTexture tex = load_embedded_texture(ctx, "nav-" + std::string(name), art_bytes(nav_file(name)));
                if (tex) t.nav_icons.push_back({name, std::move(tex)});
            }
        load_texture_if_absent(ctx, t.emblem_light, "theme-a-emblem-light", art_bytes("nav-vorna-mark.webp"));
    }
    load_texture_if_absent(ctx, t.brush, "theme-a-brush", art_bytes("brush.png"));
}

void load_theme_atlases(ThemeTextures& t, Context& ctx) {
    load_embedded_icons(t, ctx);
    // load_footer_icon_mask supplies a blank image when the sheet cannot be decoded, so this
    // lambda always has an image to return.
    if (!t.icons)
        t.icons = shared_art(ctx, "theme-a-icons", art_bytes("icon-sheet.png"),
                             [] { return std::optional(outlined_icon_image(load_footer_icon_mask())); });
    const std::uint64_t serial = icon_texture_cache(ctx);
    AtlasCache& cache = atlas_cache();
    // `cache.set` is part of the test, so a set that failed to load is tried again on the next
    // call.
    if (!(cache.filled && cache.serial == serial && cache.set)) {
        const auto alive = context_lifetime(ctx);
        ThemeAtlases set;
        bool ok = true;
        // Stops at the first atlas that fails, since a partial set is never published.
        for (std::size_t i = 0; i < set.size() && ok; ++i) {
            // The atlas set keeps its own cache and drops a set that failed part way.
            if (auto image = decode_theme_image(art_bytes(std::string(kAtlasNames[i]) + ".webp")))
                set[i] = register_theme_image(ctx, kAtlasNames[i], std::move(*image));
            ok = bool(set[i]);
        }
        // Whatever the cache held before goes now (abandoned when its context is gone).
        if (cache.set)
            for (ThemeTexture& old : *cache.set) drop_texture(old, cache.alive);
        // The old textures had to be dropped with the old token, so the new serial and token are
        // stored only now.
        cache.filled = true;
        cache.serial = serial;
        cache.alive = alive;
        if (ok) {
            cache.set = std::move(set);
        } else {
            // These textures were uploaded to the live `ctx`, so plain assignment releases them
            // and no token check is needed.
            cache.set.reset();
            for (ThemeTexture& partial : set) partial = ThemeTexture{};
        }
    }
    if (!t.emblem) t.emblem = load_embedded_texture(ctx, "theme-a-emblem", art_bytes("a-crest.webp"));
}

// Gives copies of the handles, or nullopt when the set is incomplete, its context is gone, or
// another context has become current on this thread.
std::optional<ThemeAtlases> theme_atlas_textures() {
    const AtlasCache& cache = atlas_cache();
    if (!cache.filled || !cache.set || cache.serial != t_current_serial || cache.alive.expired()) return std::nullopt;
    return *cache.set;
}

ImageRgba icon_mask_from(const ImageRgba& sheet) {
    ImageRgba out = sheet;
    out.channels = 4;
    // The `i + 3` bound skips an incomplete pixel at the end of the buffer.
    for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
        out.rgba[i] = out.rgba[i + 1] = out.rgba[i + 2] = 255;
        // Multiplies alpha by 2.5 in whole numbers and caps it: 40 becomes 100, 101 becomes 252,
        // and from 102 on the result is 255.
        out.rgba[i + 3] = std::uint8_t(std::min(5u * out.rgba[i + 3] / 2u, 255u));
    }
    return out;
}

// Without a usable sheet this returns a small, fully transparent image, so callers need no failure
// path.
ImageRgba load_footer_icon_mask() {
    auto sheet = decode_theme_image(art_bytes("icon-sheet.png"));
    if (!sheet) {
        ImageRgba empty;
        empty.width = 8;
        empty.height = 5;
        empty.rgba.assign(8 * 5 * 4, 0);
        return empty;
    }
    return icon_mask_from(*sheet);
}

// A vertical shade that starts again every 128 rows: row 0 gives 255, row 64 gives 221, row 127
// gives 189 and row 128 is back at 255.
std::uint8_t outlined_icon_grey(std::uint32_t y) {
    const float g = 255.0f * (1.0f - 0.26f * float(y % 128) / 128.0f);
    return std::uint8_t(std::min(std::floor(g), 255.0f));
}

// Grows the mask's alpha by two pixels in each direction and colours it by row. Taking the maximum
// along rows and then along columns equals a 5 by 5 maximum with fewer reads; a single opaque
// pixel becomes a 5 by 5 square. The mask must hold four bytes for each pixel.
ImageRgba outlined_icon_image(const ImageRgba& mask) {
    const std::uint32_t w = mask.width, h = mask.height;
    std::vector<std::uint8_t> a(std::size_t(w) * h), b(a.size());
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = mask.rgba[i * 4 + 3];
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t m = 0;
            // The coordinates are unsigned, so the lower end is tested before subtracting. In a
            // row 8 wide, x = 1 scans 0 to 3.
            for (std::uint32_t xx = x >= 2 ? x - 2 : 0; xx <= std::min(x + 2, w - 1); ++xx)
                m = std::max(m, a[std::size_t(y) * w + xx]);
            b[std::size_t(y) * w + x] = m;
        }
    // The column pass reads `b` and can overwrite `a`, whose original values are no longer needed.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            std::uint8_t m = 0;
            for (std::uint32_t yy = y >= 2 ? y - 2 : 0; yy <= std::min(y + 2, h - 1); ++yy)
                m = std::max(m, b[std::size_t(yy) * w + x]);
            a[std::size_t(y) * w + x] = m;
        }
    ImageRgba out;
    out.width = w;
    out.height = h;
    out.rgba.resize(a.size() * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t grey = outlined_icon_grey(y);
        for (std::uint32_t x = 0; x < w; ++x) {
            const std::size_t i = std::size_t(y) * w + x;
            const std::uint8_t alpha = a[i];
            // Unmultiplied: the renderer's premultiply gives (a * grey / 255, ..., a).
            const std::uint8_t k = alpha ? grey : 0;
            out.rgba[i * 4] = out.rgba[i * 4 + 1] = out.rgba[i * 4 + 2] = k;
            out.rgba[i * 4 + 3] = alpha;
        }
    }
    return out;
}

// Cuts a texture into up to nine cells, row by row, pairing each screen rectangle with its texture
// area. `s` holds the border widths in texture pixels and `d` those on screen, so a border can be
// drawn at a different size from its source.
std::vector<NinePatchCell> nine_patch_cells(Vec2 ts, Rect rect, Insets s, Insets d, bool fill_center) {
    std::vector<NinePatchCell> cells;
    // Written as a negated test so that a NaN size is turned away as well as zero.
    if (!(ts.x > 0.0f) || !(ts.y > 0.0f)) return cells;
    const float uL = s.left / ts.x, uR = 1.0f - s.right / ts.x, vT = s.top / ts.y, vB = 1.0f - s.bottom / ts.y;
    // Shrinks the borders when the rectangle is too small for both: width 30 with borders of 20
    // and 20 gives 0.75, so each takes 15 and the middle column vanishes. The inner max prevents
    // division by zero without borders.
    const float sx = std::min(rect.width() / std::max(d.left + d.right, 1.0f), 1.0f);
    const float sy = std::min(rect.height() / std::max(d.top + d.bottom, 1.0f), 1.0f);
    const float xs[4] = {rect.min.x, rect.min.x + d.left * sx, rect.max.x - d.right * sx, rect.max.x};
    const float ys[4] = {rect.min.y, rect.min.y + d.top * sy, rect.max.y - d.bottom * sy, rect.max.y};
    const float us[4] = {0.0f, uL, uR, 1.0f};
    const float vs[4] = {0.0f, vT, vB, 1.0f};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && !fill_center) continue;
            const Rect r{{xs[col], ys[row]}, {xs[col + 1], ys[row + 1]}};
            // Drops cells that the shrinking, or a zero border, has left without area.
            if (r.width() <= 0.0f || r.height() <= 0.0f) continue;
            cells.push_back({r, Rect{{us[col], vs[row]}, {us[col + 1], vs[row + 1]}}});
        }
    return cells;
}

void paint_atlas_image(Painter& painter, const ThemeTexture& texture, Rect rect, Insets source, Insets dest,
                       bool fill_center, Color32 tint) {
    if (!texture) return;
    for (const NinePatchCell& c : nine_patch_cells(texture.size(), rect, source, dest, fill_center))
        painter.image(texture.id(), c.rect, c.uv, tint);
}

// Colour and alpha fall together because the result is premultiplied: a channel of 200 becomes
// 140, and 179 is 0.7 of 255 rounded. The alpha is fixed, so the input is taken to be opaque.
Color32 flourish_dim_colour(Color32 c) {
    auto dim = [](std::uint8_t v) { return std::uint8_t(std::min(std::lround(float(v) * 0.7f), 255L)); };
    return premultiplied(dim(c.r), dim(c.g), dim(c.b), 179);
}

// Draws an ornament at the corner (cx, cy). `dx` and `dy` are signs that point into the frame, so
// one routine mirrors itself for all four corners, and `L` is how far the outer arms reach.
void paint_corner_flourish(Painter& p, Color32 colour, float cx, float cy, float dx, float dy, float L) {
    const Vec2 o{cx + 3.0f * dx, cy + 3.0f * dy};
    p.line_segment(o, {cx + L * dx, cy + 3.0f * dy}, {1.8f, colour});
    p.line_segment(o, {cx + 3.0f * dx, cy + L * dy}, {1.8f, colour});
    const Color32 dim = flourish_dim_colour(colour);
    const Vec2 i{cx + 8.0f * dx, cy + 8.0f * dy};
    p.line_segment(i, {cx + 0.7f * L * dx, cy + 8.0f * dy}, {1.0f, dim});
    p.line_segment(i, {cx + 8.0f * dx, cy + 0.7f * L * dy}, {1.0f, dim});
    // Joins the free ends of the two inner lines. For a corner at the origin with both signs 1 and
    // L = 40, it runs from (28, 8) to (8, 28), pulled outwards by (38, 20) and (20, 38).
    CubicBezierShape curl;
    curl.points[0] = {cx + 0.7f * L * dx, cy + 8.0f * dy};
    curl.points[1] = {cx + 0.95f * L * dx, cy + 0.5f * L * dy};
    curl.points[2] = {cx + 0.5f * L * dx, cy + 0.95f * L * dy};
    curl.points[3] = {cx + 8.0f * dx, cy + 0.7f * L * dy};
    curl.stroke = {1.0f, dim};
    p.add(curl);
    // Added last so that it covers the joint of the outer arms. It is symmetrical and needs no
    // signs.
    PathShape diamond;
    diamond.points = {{o.x, o.y - 4.0f}, {o.x + 4.0f, o.y}, {o.x, o.y + 4.0f}, {o.x - 4.0f, o.y}};
    diamond.closed = true;
    diamond.fill = colour;
    p.add(diamond);
}

// The pointer refers into `icons` and is valid only until that list changes. Null means the icon
// was not loaded.
const NavIcon* find_nav_icon(std::span<const NavIcon> icons, std::string_view name) {
    for (const NavIcon& n : icons)
        if (n.name == name) return &n;
    return nullptr;
}

void paint_icon_fit(Painter& painter, const ThemeTexture& texture, Vec2 centre, Vec2 box, Color32 tint) {
    if (!texture || texture.width == 0 || texture.height == 0) return;
    // The smaller ratio keeps the proportions and fits both sides: a 64 by 32 texture in a 24 by
    // 24 box is drawn at 24 by 12. Small textures are enlarged in the same way.
    const float s = std::min(box.x / float(texture.width), box.y / float(texture.height));
    painter.image(texture.id(), Rect::from_center_size(centre, {float(texture.width) * s, float(texture.height) * s}),
                  Rect{{0, 0}, {1, 1}}, tint);
}

}  // namespace velqa::ui
