// The two provider sign-in buttons. Their images are our own stand-ins from the artwork
// generator (a neutral "G" mark and two plain button faces), not the providers' artwork.
#include <algorithm>
#include <cstdint>

#include "velqa-image/image_codecs.hpp"
#include "velqa-ui/account_section.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/theme_art.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::ui {

using image::decode_image;
using image::ImageCodec;
using image::to_rgba8;

namespace {

// One loaded image with the context serial it was made under. `tried` is set even when loading
// failed, so a missing or undecodable image is not decoded again every frame; the handle is then
// the default one.
struct CachedTexture {
    TextureHandle handle;
    std::uint64_t serial = 0;
    bool tried = false;
};

// The texture of `file` under `id`, made again when the context serial changed.
TextureId cached_texture(Ui& ui, Id id, std::string_view file, std::string name) {
    Context& ctx = ui.ctx();
    const std::uint64_t serial = icon_texture_cache(ctx);
    CachedTexture* c = ctx.data().get<CachedTexture>(id);
    // A hit needs the same serial; a remembered failure counts as a hit and gives the default
    // handle's id.
    if (c && c->serial == serial && c->tried) return c->handle.id();
    CachedTexture fresh;
    fresh.serial = serial;
    fresh.tried = true;
    // Missing bytes, a failed decode or a failed conversion all fall through with the default
    // handle, which is stored like a success.
    const auto bytes = theme_art(file);
    if (!bytes.empty())
        if (auto decoded = image::decode_image(image::ImageCodec::Png, bytes))
            if (auto rgba = image::to_rgba8(*decoded))
                fresh.handle = ctx.load_texture(std::move(name),
                                                ImageRgba{rgba->width, rgba->height, std::move(rgba->pixels)});
    // The id is read before `fresh` is moved into the store.
    const TextureId tex = fresh.handle.id();
    ctx.data().insert(id, std::move(fresh));
    return tex;
}

}  // namespace

float signin_button_width(float available) { return std::min(available, 400.0f); }

// Scales the 280 x 44 artwork down to fit, keeping its proportions, and never enlarges it: w = 140
// gives 140 x 22, w = 400 still gives 280 x 44.
Vec2 apple_artwork_size(float w) {
    const float k = std::min(w / 280.0f, 1.0f);
    return {280.0f * k, 44.0f * k};
}

// The button is drawn from shapes and text with the logo on top, so without the image it still
// shows its wording and takes clicks. The text is centred in the whole button, not in the space
// beside the logo.
bool google_signin_button(Ui& ui) {
    const TextureId logo = cached_texture(ui, make_id("google-auth-logo", 0), "google-auth-logo.png",
                                          "google-auth-logo");
    const Response r = ui.allocate_response({signin_button_width(ui.available_width()), 44.0f}, Sense::clicks(),
                                            "Đăng nhập bằng Google");
    Painter p = ui.painter();
    p.rect(r.rect, CornerRadius::same(4), r.hovered ? opaque(242, 242, 242) : opaque(255, 255, 255),
           Stroke{1.0f, opaque(116, 119, 117)});
    if (logo) {
        // 200 x 204: the longer side becomes 18 points.
        const Vec2 size{18.0f * 200.0f / 204.0f, 18.0f};
        p.image(logo, Rect::from_center_size({r.rect.min.x + 21.0f, r.rect.center().y}, size), Rect{{0, 0}, {1, 1}},
                opaque(255, 255, 255));
    }
    p.text(r.rect.center(), Align2::center_center(), "Đăng nhập bằng Google",
           FontId{14.0f, FontFamily::named(kGoogleSigninFamily)}, opaque(31, 31, 31));
    return r.clicked;
}

// A black button on the light theme and a white one on the dark, with text in the opposite colour.
// The text shrinks with the artwork but not below size 9: a face 22 high would give 7 and gets 9.
bool apple_signin_button(Ui& ui) {
    const bool light = is_liquid_light();
    // The theme is part of the id, so each face has its own cache entry and a theme switch cannot
    // return the other one's texture.
    const TextureId art = cached_texture(ui, make_id("apple-auth-button", light ? 1 : 0),
                                         light ? "apple-auth-button-black.png" : "apple-auth-button-white.png",
                                         "apple-auth-button");
    const Response r = ui.allocate_response({signin_button_width(ui.available_width()), 44.0f}, Sense::clicks(),
                                            "Đăng nhập bằng Apple");
    Painter p = ui.painter();
    p.rect_filled(r.rect, CornerRadius::same(4), light ? opaque(0, 0, 0) : opaque(255, 255, 255));
    // The artwork may be narrower than the button; the background fills the rest, and the whole
    // rectangle takes the click.
    const Rect face = Rect::from_center_size(r.rect.center(), apple_artwork_size(r.rect.width()));
    if (art) p.image(art, face, Rect{{0, 0}, {1, 1}}, opaque(255, 255, 255));
    // Our stand-in faces carry only the mark, so the wording is painted over them.
    p.text({face.center().x + 10.0f, face.center().y}, Align2::center_center(), "Đăng nhập bằng Apple",
           FontId{std::max(14.0f * face.height() / 44.0f, 9.0f)}, light ? opaque(255, 255, 255) : opaque(0, 0, 0));
    return r.clicked;
}

}  // namespace velqa::ui
