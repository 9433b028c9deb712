#include "velqa-shell-desktop/lesson/scene_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <variant>

#include "velqa-ui/painter.hpp"

namespace velqa::shell {

ScenePictures::ScenePictures(ScenePictures&& o) noexcept
    : board(o.board),
      layers(std::move(o.layers)),
      incoming(std::move(o.incoming)),
      textures(std::move(o.textures)),
      context_alive(std::move(o.context_alive)) {
    o.textures.clear();
}

ScenePictures& ScenePictures::operator=(ScenePictures&& o) noexcept {
    if (this == &o) return *this;
    drop_textures();
    board = o.board;
    layers = std::move(o.layers);
    incoming = std::move(o.incoming);
    textures = std::move(o.textures);
    context_alive = std::move(o.context_alive);
    o.textures.clear();
    return *this;
}

ScenePictures::~ScenePictures() { drop_textures(); }

void ScenePictures::drop_textures() {
    for (auto& [object, texture] : textures) ui::drop_texture(texture, context_alive);
    textures.clear();
}

void note_scene_picture_layers(ScenePictures& p, const lesson::SceneFrame& frame) {
    p.board = frame.board_rect;
    p.layers.clear();
    for (const lesson::ActiveLayer& a : frame.layers) {
        const auto* image = a.layer ? std::get_if<lesson::Image>(&a.layer->content) : nullptr;
        if (!image) continue;
        p.layers.push_back({image->resource, image->rect, image->crop, image->fit, image->rotation, image->tint, a.alpha,
                            a.dx, a.dy});
    }
}

std::optional<PictureQuad> scene_picture_quad(const ScenePictureLayer& l, lesson::Rect board, ui::Rect area,
                                              std::uint32_t width, std::uint32_t height) {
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
    if (l.fit == lesson::ImageFit::Contain) {
        const double s = std::min(w / cw, h / ch);
        qw = cw * s;
        qh = ch * s;
        qx = x0 + (w - qw) / 2;
        qy = y0 + (h - qh) / 2;
    } else if (l.fit == lesson::ImageFit::Cover) {
        const double s = std::max(w / cw, h / ch);
        const double fx = std::min(w / (cw * s), 1.0), fy = std::min(h / (ch * s), 1.0);
        u0 += uw * (1 - fx) / 2;
        v0 += vh * (1 - fy) / 2;
        uw *= fx;
        vh *= fy;
    }
    const double cx = qx + qw / 2, cy = qy + qh / 2;
    const double angle = l.rotation / 10.0 * std::numbers::pi / 180.0;
    const double c = std::cos(angle), s = std::sin(angle);
    PictureQuad q;
    const std::array<std::array<double, 2>, 4> corners = {{{-qw / 2, -qh / 2}, {qw / 2, -qh / 2}, {qw / 2, qh / 2}, {-qw / 2, qh / 2}}};
    const std::array<std::array<double, 2>, 4> uvs = {{{u0, v0}, {u0 + uw, v0}, {u0 + uw, v0 + vh}, {u0, v0 + vh}}};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto [dx, dy] = corners[i];
        q.pos[i] = {float(cx + dx * c - dy * s), float(cy + dx * s + dy * c)};
        q.uv[i] = {float(uvs[i][0]), float(uvs[i][1])};
    }
    return q;
}

ui::Color32 scene_picture_colour(const ScenePictureLayer& l) {
    const double a = std::clamp(double(l.tint & 0xFFu) * l.alpha, 0.0, 255.0);
    return ui::premultiplied(std::uint8_t(l.tint >> 24), std::uint8_t(l.tint >> 16), std::uint8_t(l.tint >> 8),
                             std::uint8_t(std::lround(a)));
}

void upload_scene_pictures(ui::Context& ctx, ScenePictures& p) {
    if (p.incoming) {
        p.drop_textures();
        p.context_alive = ui::context_lifetime(ctx);
        for (accounthost::SceneImage& image : *p.incoming) {
            ui::ImageRgba rgba{image.width, image.height, std::move(image.rgba)};
            ui::TextureHandle handle = ctx.textures().load("scene-picture-" + std::to_string(image.object), std::move(rgba));
            p.textures[image.object] = ui::ThemeTexture{std::move(handle), image.width, image.height};
        }
        p.incoming.reset();
    }
}

void paint_scene_pictures(ui::Ui& ui, const ScenePictures& p, ui::Rect board_area, ui::Rect clip) {
    ui::Painter painter = ui.painter().with_clip_rect(clip);
    for (const ScenePictureLayer& l : p.layers) {
        const auto texture = p.textures.find(l.object);
        if (texture == p.textures.end() || !texture->second) continue;
        const auto quad = scene_picture_quad(l, p.board, board_area, texture->second.width, texture->second.height);
        if (!quad) continue;
        const ui::Color32 colour = scene_picture_colour(l);
        if (colour.is_transparent()) continue;
        ui::MeshShape mesh;
        mesh.texture = texture->second.id();
        for (std::size_t i = 0; i < 4; ++i) mesh.vertices.push_back({quad->pos[i], quad->uv[i], colour});
        mesh.indices = {0, 1, 2, 0, 2, 3};
        painter.add(std::move(mesh));
    }
}

}  // namespace velqa::shell
