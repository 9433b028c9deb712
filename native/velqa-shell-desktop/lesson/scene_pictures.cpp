/*
 * Draws a scene lesson's pictures, panels and cards over the board, with the scene's colour
 * changes applied. One ScenePictures goes through three steps: noting a frame rebuilds the draw
 * list, uploading makes the textures that list needs, and painting reads both without changing
 * them. Upload belongs between the other two, because painting skips a picture whose texture is
 * absent. Pixels are kept beside the textures, since recoloured copies are computed from them.
 * Positions count 10000 units across the canvas, scaled so that the scene's board rectangle falls
 * on the board on screen.
 */
#include "velqa-shell-desktop/lesson/scene_pictures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <numbers>
#include <string>
#include <variant>

#include "velqa-base/json.hpp"
#include "velqa-lesson/scene2/profile.hpp"
#include "velqa-shell-desktop/startup/entry.hpp"
#include "velqa-ui/painter.hpp"

namespace velqa::shell {

ScenePictures::ScenePictures(ScenePictures&& o) noexcept
    : board(o.board),
      layers(std::move(o.layers)),
      board_adjust(std::move(o.board_adjust)),
      canvas_adjust(std::move(o.canvas_adjust)),
      incoming(std::move(o.incoming)),
      textures(std::move(o.textures)),
      shared(std::move(o.shared)),
      shared_missing(std::move(o.shared_missing)),
      assets_dir(std::move(o.assets_dir)),
      pixels(std::move(o.pixels)),
      adjusted(std::move(o.adjusted)),
      context_alive(std::move(o.context_alive)) {
    // A moved-from map may still hold entries by the language's rules. Clearing the texture maps
    // ensures that the other object's destructor has nothing to drop.
    o.textures.clear();
    o.shared.clear();
    o.adjusted.clear();
}

ScenePictures& ScenePictures::operator=(ScenePictures&& o) noexcept {
    // Without this test a self-assignment would drop the textures it is about to keep.
    if (this == &o) return *this;
    // The old textures go first, while context_alive still belongs to the context they were loaded
    // in; it is overwritten further down.
    drop_textures();
    board = o.board;
    layers = std::move(o.layers);
    board_adjust = std::move(o.board_adjust);
    canvas_adjust = std::move(o.canvas_adjust);
    incoming = std::move(o.incoming);
    textures = std::move(o.textures);
    shared = std::move(o.shared);
    shared_missing = std::move(o.shared_missing);
    assets_dir = std::move(o.assets_dir);
    pixels = std::move(o.pixels);
    adjusted = std::move(o.adjusted);
    context_alive = std::move(o.context_alive);
    o.textures.clear();
    o.shared.clear();
    o.adjusted.clear();
    return *this;
}

ScenePictures::~ScenePictures() { drop_textures(); }

// Hands each texture to the ui together with the context's lifetime token, then empties the maps
// so that a second call does nothing. The kept pixels, the layers and the missing names stay.
void ScenePictures::drop_textures() {
    for (auto& [object, texture] : textures) ui::drop_texture(texture, context_alive);
    for (auto& [name, texture] : shared) ui::drop_texture(texture, context_alive);
    for (auto& [key, texture] : adjusted) ui::drop_texture(texture, context_alive);
    textures.clear();
    shared.clear();
    adjusted.clear();
}

namespace {

// A logo card shows the seal above its texts.
constexpr std::string_view kLogoAsset = "tarsu-seal-v1";

// Object 12 becomes "o12" and a shared image gets "s" before its name, so the two kinds cannot
// collide in the pixel map. The upload relies on the leading 'o' to discard object pixels alone.
std::string picture_key(const ScenePictureLayer& l) {
    return l.asset.empty() ? "o" + std::to_string(l.object) : "s" + l.asset;
}

// The adjusted copy of a picture: its tint and its colour layers name it.
std::string adjusted_key(const ScenePictureLayer& l) {
    // The layers' alpha is left out of the key on purpose: a colour layer that fades in reuses one
    // copy, while a change of any value named here makes another. Object 7 with an opaque white
    // tint starts as "o7|ffffffff".
    std::string key = fmt::format("{}|{:08x}", picture_key(l), l.tint);
    for (const SceneColourAdjust& a : l.adjust)
        key += fmt::format("|{},{},{},{:08x}", a.brightness, a.contrast, a.saturation, a.tint);
    return key;
}

// Full strength of the colour layers on a picture; the copy is drawn at it.
double adjust_strength(std::span<const SceneColourAdjust> adjust) {
    // The weakest layer sets the strength for the whole chain: alphas 0.8 and 0.5 give 0.5. An
    // empty list would give 1, so the caller checks for that first.
    double alpha = 1;
    for (const SceneColourAdjust& a : adjust) alpha = std::min(alpha, a.alpha);
    return std::clamp(alpha, 0.0, 1.0);
}

// Applies brightness, contrast, saturation and tint in that order, then mixes the result with the
// input by the layer's alpha. Values are scaled by 10000, so contrast and saturation of 10000
// change nothing. Brightness 5000 moves a channel of 0.4 halfway to white, 0.4 + 0.5 * 0.6 = 0.7;
// -5000 halves it to 0.2.
std::array<double, 3> adjust_rgb(std::array<double, 3> c, const SceneColourAdjust& a) {
    const std::array<double, 3> in = c;
    const double b = a.brightness / 10000.0, k = a.contrast / 10000.0, s = a.saturation / 10000.0;
    for (double& v : c) v = b >= 0 ? v + b * (1 - v) : v * (1 + b);
    for (double& v : c) v = std::clamp((v - 0.5) * k + 0.5, 0.0, 1.0);
    // The weights are the Rec. 709 ones and add up to 1, so a grey stays as it is at any
    // saturation. Saturation 0 gives all three channels the luma.
    const double luma = 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
    for (double& v : c) v = std::clamp(luma + (v - luma) * s, 0.0, 1.0);
    // The tint's low byte is how far the channels move towards its colour, not an opacity of the
    // picture.
    const double ta = (a.tint & 0xFFu) / 255.0;
    const std::array<double, 3> t = {(a.tint >> 24) / 255.0, ((a.tint >> 16) & 0xFFu) / 255.0,
                                     ((a.tint >> 8) & 0xFFu) / 255.0};
    const double alpha = std::clamp(a.alpha, 0.0, 1.0);
    for (std::size_t i = 0; i < 3; ++i) {
        c[i] += ta * (t[i] - c[i]);
        c[i] = in[i] + alpha * (c[i] - in[i]);
    }
    return c;
}

// Clamps before scaling, so slight overshoot cannot wrap round in the byte; 0.5 becomes 127.5 and
// rounds to 128.
std::uint8_t byte_of(double v) { return std::uint8_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// An unmultiplied colour at an opacity, premultiplied.
ui::Color32 colour_at(std::uint32_t rgba, double alpha) {
    // The colour's own alpha and the layer's opacity multiply: alpha 0x80 at opacity 0.5 gives 64.
    const double a = std::clamp(double(rgba & 0xFFu) * alpha, 0.0, 255.0);
    return ui::premultiplied(std::uint8_t(rgba >> 24), std::uint8_t(rgba >> 16), std::uint8_t(rgba >> 8),
                             std::uint8_t(std::lround(a)));
}

// The renderer profile's pictures: name to path in the assets.
const std::map<std::string, std::string, std::less<>>& profile_pictures() {
    // Built once, at the first lookup. A profile that does not parse or has no assets object
    // leaves the map empty for the rest of the run, and each shared image then counts as missing.
    static const std::map<std::string, std::string, std::less<>> pictures = [] {
        std::map<std::string, std::string, std::less<>> out;
        const auto profile = base::parse_json(lesson::renderer_profile_text());
        const base::Json::Object* top = profile ? profile->if_object() : nullptr;
        // The decltype expression only yields an iterator type for the null case; the test of top
        // on the next line comes first, so that empty iterator is not compared. The path lookup
        // below uses the same pattern.
        const auto assets = top ? top->find("assets") : decltype(top->find("assets")){};
        if (!top || assets == top->end() || !assets->second.if_object()) return out;
        for (const auto& [name, entry] : *assets->second.if_object()) {
            const base::Json::Object* fields = entry.if_object();
            const auto path = fields ? fields->find("path") : decltype(fields->find("path")){};
            if (!fields || path == fields->end() || !path->second.if_string()) continue;
            const std::string& file = *path->second.if_string();
            if (file.ends_with(".png")) out.emplace(name, file);
        }
        return out;
    }();
    return pictures;
}

std::optional<ui::ImageRgba> read_picture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    return ui::decode_theme_image(bytes);
}

// The shared image of that name uploaded, or remembered as missing (told once).
void load_shared(ui::Context& ctx, ScenePictures& p, std::string_view name) {
    // Remembering the missing names keeps a file that cannot be read from being tried again, and
    // reported again, on each upload call.
    if (p.shared.contains(name) || p.shared_missing.contains(name)) return;
    if (p.assets_dir.empty()) p.assets_dir = find_assets_dir();
    const auto path = shared_scene_image_path(name, p.assets_dir);
    std::optional<ui::ImageRgba> image = path ? read_picture(*path) : std::nullopt;
    if (!image) {
        std::fprintf(stderr, "[scene] no shared image %.*s\n", int(name.size()), name.data());
        p.shared_missing.emplace(name);
        return;
    }
    const std::uint32_t w = image->width, h = image->height;
    // This copy has to be made before the image is moved into the texture; load_adjusted finds its
    // source here.
    p.pixels.insert_or_assign("s" + std::string(name), *image);
    ui::TextureHandle handle = ctx.textures().load("scene-shared-" + std::string(name), std::move(*image));
    p.shared.emplace(std::string(name), ui::ThemeTexture{std::move(handle), w, h});
}

// The picture through its tint and colour layers at full strength, for drawing over it.
void load_adjusted(ui::Context& ctx, ScenePictures& p, const ScenePictureLayer& l) {
    const std::string key = adjusted_key(l);
    if (p.adjusted.contains(key)) return;
    const auto source = p.pixels.find(picture_key(l));
    // With no source pixels no copy is made, and paint_picture falls back to the picture in its
    // plain colours.
    if (source == p.pixels.end()) return;
    ui::ImageRgba image = source->second;
    std::vector<SceneColourAdjust> full = l.adjust;
    // The copy is computed at alpha 1 because the strength is applied when it is painted over the
    // original. A fade therefore needs no new texture per step.
    for (SceneColourAdjust& a : full) a.alpha = 1;
    const std::array<double, 3> tint = {(l.tint >> 24) / 255.0, ((l.tint >> 16) & 0xFFu) / 255.0,
                                        ((l.tint >> 8) & 0xFFu) / 255.0};
    // Multiplies the tint in and recolours red, green and blue; the fourth byte stays, so the
    // picture's clear parts keep their shape. The tint's alpha is not used here but in
    // paint_picture.
    for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
        std::array<double, 3> c = {image.rgba[i] / 255.0 * tint[0], image.rgba[i + 1] / 255.0 * tint[1],
                                   image.rgba[i + 2] / 255.0 * tint[2]};
        for (const SceneColourAdjust& a : full) c = adjust_rgb(c, a);
        for (std::size_t k = 0; k < 3; ++k) image.rgba[i + k] = byte_of(c[k]);
    }
    const std::uint32_t w = image.width, h = image.height;
    ui::TextureHandle handle = ctx.textures().load("scene-adjusted-" + std::to_string(p.adjusted.size()), std::move(image));
    p.adjusted.emplace(key, ui::ThemeTexture{std::move(handle), w, h});
}

const ui::ThemeTexture* picture_texture(const ScenePictures& p, const ScenePictureLayer& l) {
    // A named asset decides for the shared map; otherwise the object number is looked up. An entry
    // with an empty handle is treated like no entry.
    if (!l.asset.empty()) {
        const auto t = p.shared.find(l.asset);
        return t == p.shared.end() || !t->second ? nullptr : &t->second;
    }
    const auto t = p.textures.find(l.object);
    return t == p.textures.end() || !t->second ? nullptr : &t->second;
}

}  // namespace

std::optional<std::filesystem::path> shared_scene_image_path(std::string_view name, const std::filesystem::path& assets) {
    const auto& pictures = profile_pictures();
    const auto it = pictures.find(name);
    if (it == pictures.end()) return std::nullopt;
    return assets / it->second;
}

// Recolours one flat colour and keeps its alpha byte. Here each colour layer acts at its own
// alpha, unlike the picture copies, which share the weakest one.
std::uint32_t adjust_scene_colour(std::uint32_t rgba, std::span<const SceneColourAdjust> adjust) {
    std::array<double, 3> c = {(rgba >> 24) / 255.0, ((rgba >> 16) & 0xFFu) / 255.0, ((rgba >> 8) & 0xFFu) / 255.0};
    for (const SceneColourAdjust& a : adjust) c = adjust_rgb(c, a);
    return std::uint32_t(byte_of(c[0])) << 24 | std::uint32_t(byte_of(c[1])) << 16 | std::uint32_t(byte_of(c[2])) << 8 |
           (rgba & 0xFFu);
}

// Turns colour layers into flat premultiplied fills for what is already painted and cannot be
// recomputed. Painting a fill leaves fill + d * (1 - share), which equals the mix of d with m d +
// c at the layer's alpha. For brightness 5000, contrast 10000, no tint and alpha 1, m and c are
// 0.5 and the fill is 128 in all four bytes: 0.4 becomes about 0.7, as in adjust_rgb. Saturation
// is left out because it mixes channels, which a flat fill cannot do.
std::vector<ui::Color32> scene_colour_washes(std::span<const SceneColourAdjust> adjust) {
    // Each kept step maps a channel d to m d + c with one m for all channels; so does their
    // chain, and so does its mix with d at the layer's opacity: one wash a layer.
    std::vector<ui::Color32> out;
    for (const SceneColourAdjust& a : adjust) {
        double m = 1;
        std::array<double, 3> c{};
        // Chains a further step onto the map so far: mi * (m d + c) + ci, so c must be scaled
        // before ci is added.
        const auto step = [&](double mi, std::array<double, 3> ci) {
            for (std::size_t i = 0; i < 3; ++i) c[i] = mi * c[i] + ci[i];
            m *= mi;
        };
        // Contrast above 10000 is capped, since it would need m above 1 and a fill can only weaken
        // what lies beneath.
        const double b = a.brightness / 10000.0, k = std::min(a.contrast / 10000.0, 1.0);
        if (b >= 0)
            step(1 - b, {b, b, b});
        else
            step(1 + b, {0, 0, 0});
        step(k, {0.5 * (1 - k), 0.5 * (1 - k), 0.5 * (1 - k)});
        const double ta = (a.tint & 0xFFu) / 255.0;
        step(1 - ta, {ta * (a.tint >> 24) / 255.0, ta * ((a.tint >> 16) & 0xFFu) / 255.0, ta * ((a.tint >> 8) & 0xFFu) / 255.0});
        const double alpha = std::clamp(a.alpha, 0.0, 1.0);
        const std::uint8_t share = byte_of(alpha * (1 - m));
        // A share that rounds to zero means the layer hardly changes anything, so no fill is spent
        // on it.
        if (share == 0) continue;
        out.push_back({byte_of(alpha * c[0]), byte_of(alpha * c[1]), byte_of(alpha * c[2]), share});
    }
    return out;
}

// Rebuilds the draw list from a frame and leaves textures and pixels alone. The frame is walked
// twice: colour layers are collected first, so one can act on a layer that stands before it in the
// drawing order.
void note_scene_picture_layers(ScenePictures& p, const lesson::SceneFrame& frame) {
    p.board = frame.board_rect;
    p.layers.clear();
    p.board_adjust.clear();
    p.canvas_adjust.clear();
    // The colour layers shown, by target, in drawing order.
    std::map<std::uint32_t, std::vector<SceneColourAdjust>> adjust;
    for (const lesson::ActiveLayer& a : frame.layers)
        if (const auto* c = a.layer ? std::get_if<lesson::Color>(&a.layer->content) : nullptr)
            adjust[c->target].push_back({c->brightness, c->contrast, c->saturation, c->tint, a.alpha});
    const auto on = [&](std::uint32_t id) {
        const auto it = adjust.find(id);
        return it == adjust.end() ? std::vector<SceneColourAdjust>{} : it->second;
    };
    // Target 1 is the board and target 0 the whole canvas; any other target is matched against the
    // id of a picture, panel or card.
    p.board_adjust = on(1);
    p.canvas_adjust = on(0);
    // Frame order is kept because it is the painting order. Layers with other content, the colour
    // layers among them, get no entry of their own.
    for (const lesson::ActiveLayer& a : frame.layers) {
        if (!a.layer) continue;
        const lesson::LayerKind& content = a.layer->content;
        if (const auto* image = std::get_if<lesson::Image>(&content))
            p.layers.push_back(ScenePictureLayer{image->resource, {}, image->rect, image->crop, image->fit, image->rotation,
                                                 image->tint, a.alpha, a.dx, a.dy, on(a.layer->id)});
        else if (const auto* shared = std::get_if<lesson::SharedImage>(&content))
            p.layers.push_back(ScenePictureLayer{0, shared->asset, shared->rect, shared->crop, shared->fit,
                                                 shared->rotation, shared->tint, a.alpha, a.dx, a.dy, on(a.layer->id)});
        else if (const auto* panel = std::get_if<lesson::Panel>(&content))
            p.layers.push_back(SceneBoxLayer{*panel, a.alpha, a.dx, a.dy, on(a.layer->id)});
        else if (const auto* card = std::get_if<lesson::Card>(&content))
            p.layers.push_back(SceneBoxLayer{*card, a.alpha, a.dx, a.dy, on(a.layer->id)});
    }
}

// Places a picture's four corners on screen with matching texture points. With a board rectangle
// at x 2000, 5000 wide, on an area 500 points wide starting at 100, one unit is 0.1 points: a
// picture at x 3000 starts at 100 + 1000 * 0.1 = 200, and dx 0.1 shifts it by another 100.
std::optional<PictureQuad> scene_picture_quad(const ScenePictureLayer& l, lesson::Rect board, ui::Rect area,
                                              std::uint32_t width, std::uint32_t height) {
    // Each of these sizes ends up as a divisor or makes an empty picture, so a zero in any of them
    // gives no quad.
    if (board.width == 0 || board.height == 0 || width == 0 || height == 0 || l.rect.width == 0 ||
        l.rect.height == 0 || l.crop.width == 0 || l.crop.height == 0)
        return std::nullopt;
    // Screen points per canvas unit: the canvas's board rectangle falls on the board area.
    const double sx = double(area.width()) / board.width, sy = double(area.height()) / board.height;
    const double x0 = area.min.x + (double(l.rect.x) - board.x + l.dx * 10000.0) * sx;
    const double y0 = area.min.y + (double(l.rect.y) - board.y + l.dy * 10000.0) * sy;
    const double w = l.rect.width * sx, h = l.rect.height * sy;
    // The shown part of the picture, in texture points and in pixels.
    double u0 = l.crop.x / 10000.0, v0 = l.crop.y / 10000.0;
    double uw = l.crop.width / 10000.0, vh = l.crop.height / 10000.0;
    const double cw = width * uw, ch = height * vh;
    double qx = x0, qy = y0, qw = w, qh = h;
    // Contain shrinks the quad inside the rectangle and centres it: a 200 by 100 picture in a 300
    // by 300 box scales by 1.5 to 300 by 150, 75 points down. A fit that is neither Contain nor
    // Cover stretches the picture to the rectangle.
    if (l.fit == lesson::ImageFit::Contain) {
        const double s = std::min(w / cw, h / ch);
        qw = cw * s;
        qh = ch * s;
        qx = x0 + (w - qw) / 2;
        qy = y0 + (h - qh) / 2;
    } else if (l.fit == lesson::ImageFit::Cover) {
        // Cover keeps the rectangle and trims the texture range instead. The same 200 by 100
        // picture scales by 3 to 600 by 300, so fx is 0.5 and, uncropped, u runs from 0.25 to
        // 0.75. The cap at 1 keeps rounding from reaching outside the crop.
        const double s = std::max(w / cw, h / ch);
        const double fx = std::min(w / (cw * s), 1.0), fy = std::min(h / (ch * s), 1.0);
        u0 += uw * (1 - fx) / 2;
        v0 += vh * (1 - fy) / 2;
        uw *= fx;
        vh *= fy;
    }
    const double cx = qx + qw / 2, cy = qy + qh / 2;
    // Rotation is in tenths of a degree, so 900 is a quarter turn, clockwise on screen because y
    // grows downwards. It turns about the centre of the fitted quad, after the fit was chosen.
    const double angle = l.rotation / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    PictureQuad q;
    // Corners and texture points run in the same order, clockwise from the top left;
    // paint_picture's two triangles depend on it.
    const std::array<std::array<double, 2>, 4> corners = {{{-qw / 2, -qh / 2}, {qw / 2, -qh / 2}, {qw / 2, qh / 2}, {-qw / 2, qh / 2}}};
    const std::array<std::array<double, 2>, 4> uvs = {{{u0, v0}, {u0 + uw, v0}, {u0 + uw, v0 + vh}, {u0, v0 + vh}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [dx, dy] = corners[i];
        q.pos[i] = {float(cx + dx * c - dy * s), float(cy + dx * s + dy * c)};
        q.uv[i] = {float(uvs[i][0]), float(uvs[i][1])};
    }
    return q;
}

ui::Color32 scene_picture_colour(const ScenePictureLayer& l) { return colour_at(l.tint, l.alpha); }

// Brings the textures in line with the noted layers. A newly arrived set replaces the object
// pictures as a whole; shared images stay loaded, and copies are made for whichever layers need
// them.
void upload_scene_pictures(ui::Context& ctx, ScenePictures& p) {
    if (p.incoming) {
        for (auto& [object, texture] : p.textures) ui::drop_texture(texture, p.context_alive);
        // Copies go too, even those of shared images: an object number may now mean another
        // picture, and its old key would still match. Those still needed are made again below.
        for (auto& [key, texture] : p.adjusted) ui::drop_texture(texture, p.context_alive);
        p.textures.clear();
        p.adjusted.clear();
        // Shared pixels must survive because load_shared returns early for a name it has already
        // loaded and would not restore them.
        std::erase_if(p.pixels, [](const auto& entry) { return entry.first.starts_with('o'); });
        p.context_alive = ui::context_lifetime(ctx);
        for (accounthost::SceneImage& image : *p.incoming) {
            ui::ImageRgba rgba{image.width, image.height, std::move(image.rgba)};
            // Stored as a copy before the pixels are moved into the texture, for later
            // recolouring.
            p.pixels.insert_or_assign("o" + std::to_string(image.object), rgba);
            ui::TextureHandle handle = ctx.textures().load("scene-picture-" + std::to_string(image.object), std::move(rgba));
            p.textures[image.object] = ui::ThemeTexture{std::move(handle), image.width, image.height};
        }
        p.incoming.reset();
    }
    // Shared images can be loaded before any object picture arrives, so a lifetime token is needed
    // on this path as well.
    if (p.context_alive.expired()) p.context_alive = ui::context_lifetime(ctx);
    for (const SceneDrawLayer& layer : p.layers) {
        if (const auto* l = std::get_if<ScenePictureLayer>(&layer)) {
            // The shared image comes first because its recoloured copy is made from the pixels
            // this call stores.
            if (!l->asset.empty()) load_shared(ctx, p, l->asset);
            if (!l->adjust.empty()) load_adjusted(ctx, p, *l);
        } else if (const auto* box = std::get_if<SceneBoxLayer>(&layer)) {
            const auto* card = std::get_if<lesson::Card>(&box->content);
            // The seal is named by the card's template and not by a picture layer, so it has to be
            // requested here.
            if (card && card->template_name == "logo") load_shared(ctx, p, kLogoAsset);
        }
    }
}

namespace {

// Screen points of a canvas rectangle moved by (dx, dy) canvas extents.
ui::Rect canvas_rect(lesson::Rect r, double dx, double dy, lesson::Rect board, ui::Rect area) {
    // Divides by the board's size, so callers must have ruled out an empty board;
    // paint_scene_pictures returns early for one.
    const double sx = double(area.width()) / board.width, sy = double(area.height()) / board.height;
    const double x0 = area.min.x + (double(r.x) - board.x + dx * 10000.0) * sx;
    const double y0 = area.min.y + (double(r.y) - board.y + dy * 10000.0) * sy;
    return ui::Rect::from_min_size({float(x0), float(y0)}, {float(r.width * sx), float(r.height * sy)});
}

void paint_picture(ui::Painter& painter, const ScenePictures& p, const ScenePictureLayer& l, ui::Rect board_area) {
    const ui::ThemeTexture* texture = picture_texture(p, l);
    if (!texture) return;
    const auto quad = scene_picture_quad(l, p.board, board_area, texture->width, texture->height);
    if (!quad) return;
    const auto mesh_of = [&](ui::TextureId id, ui::Color32 colour) {
        ui::MeshShape mesh;
        mesh.texture = id;
        for (std::size_t i = 0; i < 4; ++i) mesh.vertices.push_back({quad->pos[i], quad->uv[i], colour});
        mesh.indices = {0, 1, 2, 0, 2, 3};
        painter.add(std::move(mesh));
    };
    // A copy that could not be made counts as strength 0, which leaves the plain picture.
    const auto copy = l.adjust.empty() ? p.adjusted.end() : p.adjusted.find(adjusted_key(l));
    const double strength = copy == p.adjusted.end() ? 0 : adjust_strength(l.adjust);
    // At full strength the copy alone, so its clear parts stay clear.
    const ui::Color32 colour = scene_picture_colour(l);
    // Below full strength the original is drawn first and the copy over it. On an opaque picture,
    // strength 0.3 shows 70% of the original and 30% of the copy.
    if (strength < 1 && !colour.is_transparent()) mesh_of(texture->id(), colour);
    if (strength > 0 && copy->second) {
        // White, because the tint's colour is already in the copy's pixels and would otherwise be
        // multiplied in twice; its alpha is still to be applied.
        const ui::Color32 over = colour_at(0xFFFFFF00u | (l.tint & 0xFFu), l.alpha * strength);
        if (!over.is_transparent()) mesh_of(copy->second.id(), over);
    }
}

struct BoxText {
    ui::FontId font;
    std::string_view text;
    std::uint32_t rgba;
};

// Texts one under another from `top`, wrapped to the box; returns where the next would go.
float paint_texts(ui::Painter& painter, const std::vector<BoxText>& texts, ui::Rect box, float pad, float top,
                  double alpha, bool centred) {
    const float width = std::max(box.width() - 2 * pad, 1.0f);
    for (const BoxText& t : texts) {
        if (t.text.empty()) continue;
        ui::Galley g = painter.layout(t.text, t.font, width, ui::TextWrap::Wrap);
        const float x = centred ? box.center().x - g.size.x / 2 : box.min.x + pad;
        // The height is read before the galley is moved into the painter.
        const float h = g.size.y;
        painter.galley({x, top}, std::move(g), colour_at(t.rgba, alpha));
        top += h + pad * 0.4f;
    }
    return top;
}

void paint_box(ui::Painter& clipped, const ScenePictures& p, const SceneBoxLayer& l, ui::Rect board_area) {
    const lesson::Rect r = std::visit([](const auto& c) { return c.rect; }, l.content);
    const ui::Rect box = canvas_rect(r, l.dx, l.dy, p.board, board_area);
    if (box.width() <= 0 || box.height() <= 0) return;
    // Texts that outgrow the box are cut at its edge instead of running over the board.
    ui::Painter painter = clipped.with_clip_rect(clipped.clip_rect().intersect(box));
    // Sizes follow the canvas's height on screen.
    const float canvas_h = float(board_area.height() / std::max<std::uint16_t>(p.board.height, 1) * 10000.0);
    const auto size = [&](float share) { return std::max(canvas_h * share, 8.0f); };
    const float pad = size(0.016f);
    const auto radius = ui::CornerRadius::same(std::uint8_t(std::clamp(canvas_h * 0.01f, 0.0f, 40.0f)));
    const ui::FontId small{size(0.022f)}, body{size(0.028f)}, heading{size(0.042f), ui::FontFamily::named(ui::kHeadingFamily)};
    // Boxes are flat colours, so colour layers are applied exactly to the values, saturation
    // included, with no copy or fill.
    const auto colour = [&](std::uint32_t rgba) { return adjust_scene_colour(rgba, l.adjust); };
    if (const auto* panel = std::get_if<lesson::Panel>(&l.content)) {
        const std::uint32_t text = colour(panel->text_rgba);
        painter.rect_filled(box, radius, colour_at(colour(panel->rgba), l.alpha));
        // The section label uses the text colour at three quarters of its alpha, 255 becoming 191.
        float top = paint_texts(painter, {{small, panel->section_label, (text & ~0xFFu) | ((text & 0xFFu) * 3 / 4)},
                                          {heading, panel->title, text}},
                                box, pad, box.min.y + pad, l.alpha, false);
        // The move: its side's disc (1 Red, 2 Black, 0 none), its number and text.
        const std::string move = panel->move_no ? fmt::format("{}. {}", panel->move_no, panel->move_text) : panel->move_text;
        if (!move.empty()) {
            float x = box.min.x + pad;
            const float line = body.size * 1.25f;
            if (panel->side == 1 || panel->side == 2) {
                const float radius_disc = body.size * 0.38f;
                const std::uint32_t disc = colour(panel->side == 1 ? 0xC8302AFFu : 0x1E1E1EFFu);
                painter.circle({x + radius_disc, top + line / 2}, radius_disc, colour_at(disc, l.alpha),
                               {std::max(1.0f, body.size * 0.06f), colour_at(text, l.alpha)});
                x += radius_disc * 2 + pad * 0.6f;
            }
            // The move stays on one unwrapped line, centred on the same height as the disc, so a
            // long one is clipped by the box.
            painter.text({x, top + line / 2}, ui::Align2::left_center(), move, body, colour_at(text, l.alpha));
            top += line + pad * 0.4f;
        }
        paint_texts(painter, {{body, panel->caption, text}}, box, pad, top, l.alpha, false);
        return;
    }
    const auto& card = std::get<lesson::Card>(l.content);
    const std::uint32_t text = colour(card.text_rgba);
    painter.rect_filled(box, radius, colour_at(colour(card.rgba), l.alpha));
    if (card.template_name == "section") {
        // An accent bar at the left, the title and subtitle beside it, in the middle.
        const float bar = std::max(canvas_h * 0.008f, 2.0f);
        painter.rect_filled(ui::Rect::from_min_size({box.min.x + pad, box.min.y + pad}, {bar, box.height() - 2 * pad}), {},
                            colour_at(text, l.alpha));
        const ui::Rect inner{{box.min.x + bar + pad, box.min.y}, box.max};
        const ui::FontId big{size(0.055f), ui::FontFamily::named(ui::kHeadingFamily)};
        // Measures both texts at the wrap width paint_texts will use, plus the one gap between
        // them, to centre the block. A change to the spacing there has to be repeated here.
        const float h = painter.layout(card.title, big, std::max(inner.width() - 2 * pad, 1.0f), ui::TextWrap::Wrap).size.y +
                        painter.layout(card.subtitle, body, std::max(inner.width() - 2 * pad, 1.0f), ui::TextWrap::Wrap).size.y +
                        pad * 0.4f;
        // Text taller than the box starts at the top padding, so its beginning stays visible.
        paint_texts(painter, {{big, card.title, text}, {body, card.subtitle, text}}, inner, pad,
                    std::max(inner.center().y - h / 2, inner.min.y + pad), l.alpha, false);
    } else if (card.template_name == "logo") {
        // The seal above the texts, all centred.
        float top = box.min.y + pad;
        const auto seal = p.shared.find(kLogoAsset);
        if (seal != p.shared.end() && seal->second) {
            // The seal is a square of 45% of the box's height, or narrower if the padded width is
            // less; in a box too narrow for any the texts move up.
            const float side = std::min(box.height() * 0.45f, box.width() - 2 * pad);
            if (side > 0) {
                painter.image(seal->second.id(), ui::Rect::from_min_size({box.center().x - side / 2, top}, {side, side}),
                              {{0, 0}, {1, 1}}, colour_at(0xFFFFFFFFu, l.alpha));
                top += side + pad * 0.6f;
            }
        }
        paint_texts(painter, {{heading, card.title, text}, {body, card.subtitle, text}}, box, pad, top, l.alpha, true);
    } else {
        // Any other template name gets title and subtitle from the top left.
        paint_texts(painter, {{heading, card.title, text}, {body, card.subtitle, text}}, box, pad, box.min.y + pad,
                    l.alpha, false);
    }
}

void paint_washes(ui::Painter& painter, std::span<const SceneColourAdjust> adjust, ui::Rect over) {
    if (over.width() <= 0 || over.height() <= 0) return;
    // Fills are painted one over another in layer order, so a later colour layer acts on the
    // result of the earlier ones.
    for (const ui::Color32 wash : scene_colour_washes(adjust)) painter.rect_filled(over, {}, wash);
}

}  // namespace

// Paints from the noted layers and loaded textures without loading anything. The clip bounds all
// of it, while board_area sets the scale, so the two may differ.
void paint_scene_pictures(ui::Ui& ui, const ScenePictures& p, ui::Rect board_area, ui::Rect clip) {
    ui::Painter painter = ui.painter().with_clip_rect(clip);
    if (p.board.width == 0 || p.board.height == 0) return;
    // The board lies under every layer; the whole canvas's colour goes over all of them.
    paint_washes(painter, p.board_adjust, board_area.intersect(clip));
    for (const SceneDrawLayer& layer : p.layers) {
        if (const auto* picture = std::get_if<ScenePictureLayer>(&layer))
            paint_picture(painter, p, *picture, board_area);
        else
            paint_box(painter, p, std::get<SceneBoxLayer>(layer), board_area);
    }
    // The fill covers the canvas's full 10000 by 10000 units, which can reach beyond the board,
    // cut to the clip.
    paint_washes(painter, p.canvas_adjust, canvas_rect({0, 0, 10000, 10000}, 0, 0, p.board, board_area).intersect(clip));
}

}  // namespace velqa::shell
