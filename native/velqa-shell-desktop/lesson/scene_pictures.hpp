// The layers of a scene lesson in its workspace. The decoded images the session hands over
// become interface textures keyed by object index (the set replaces the one before); shared
// images are the renderer profile's own pictures, read from the program's assets by name the
// first time a layer shows one (an unknown name draws nothing and is logged once). Each pass
// the layers the scene shows at the clock's position are noted, and each frame they are drawn
// over the lecture board in the evaluation's order: the canvas placed so that its board
// rectangle falls on the workspace's board area, every layer at its evaluated opacity and
// offset, clipped to the main column. Pictures keep their rectangle, crop, fit, rotation and
// tint; panels and cards are boxes of their colour with their texts in the interface's fonts;
// geometry layers only move the board rectangle. Colours are r, g, b, a from the high byte
// down, unmultiplied. Main thread only.
//
// A colour layer adjusts its target: 0 the whole canvas (drawn last, over everything), 1 the
// board (drawn first, under every layer), or the layer of that id while both are shown. On a
// panel or card it recolours their colours exactly; on a picture it draws a copy of the
// picture adjusted pixel by pixel over it, at the colour layer's opacity. The canvas and the
// board are drawn by others, so there the adjustment is a wash over the area: brightness,
// contrast below 1 and tint are exact, contrast above 1 and saturation are left out.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-account-host/scene/scene_images.hpp"
#include "velqa-lesson/presentation.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::shell {

// A colour layer's adjustment at its opacity. Brightness moves each channel toward white
// (above 0) or black (below 0) by its share; contrast scales about mid-grey and saturation
// about the Rec. 709 luma (10000 leaves them); the tint washes toward its colour by its alpha.
struct SceneColourAdjust {
    std::int16_t brightness = 0;
    std::uint16_t contrast = 10000, saturation = 10000;
    std::uint32_t tint = 0;
    double alpha = 1;
    friend bool operator==(const SceneColourAdjust&, const SceneColourAdjust&) = default;
};

// One image or shared image layer as the scene shows it at a moment (canvas geometry in 1/10000).
struct ScenePictureLayer {
    std::uint32_t object = 0;  // image object number; 0 for a shared image
    std::string asset;         // a shared image's name
    lesson::Rect rect, crop;
    lesson::ImageFit fit = lesson::ImageFit::Contain;
    std::int16_t rotation = 0;     // tenths of a degree, clockwise
    std::uint32_t tint = 0xFFFFFFFFu;  // r, g, b, a from the high byte down, unmultiplied
    double alpha = 1, dx = 0, dy = 0;  // dx, dy in canvas extents
    std::vector<SceneColourAdjust> adjust;  // the colour layers on it, in drawing order
    friend bool operator==(const ScenePictureLayer&, const ScenePictureLayer&) = default;
};

// A panel or a card as the scene shows it at a moment.
struct SceneBoxLayer {
    std::variant<lesson::Panel, lesson::Card> content;
    double alpha = 1, dx = 0, dy = 0;
    std::vector<SceneColourAdjust> adjust;
    friend bool operator==(const SceneBoxLayer&, const SceneBoxLayer&) = default;
};

using SceneDrawLayer = std::variant<ScenePictureLayer, SceneBoxLayer>;

struct ScenePictures {
    lesson::Rect board{0, 0, 10000, 10000};  // the board's place on the canvas at that moment
    std::vector<SceneDrawLayer> layers;       // in drawing order
    std::vector<SceneColourAdjust> board_adjust, canvas_adjust;  // colour layers on 1 and 0
    // Taken from the session and not yet uploaded (an empty set clears the textures).
    std::optional<std::vector<accounthost::SceneImage>> incoming;
    std::map<std::uint32_t, ui::ThemeTexture> textures;
    // Shared images by name, and the names that are not there (told once).
    std::map<std::string, ui::ThemeTexture, std::less<>> shared;
    std::set<std::string, std::less<>> shared_missing;
    std::filesystem::path assets_dir;  // empty: the program's
    // The pixels of every picture (by picture_key) for the adjusted copies, and those copies.
    std::map<std::string, ui::ImageRgba, std::less<>> pixels;
    std::map<std::string, ui::ThemeTexture, std::less<>> adjusted;
    std::weak_ptr<const int> context_alive;

    ScenePictures() = default;
    ScenePictures(ScenePictures&& o) noexcept;
    ScenePictures& operator=(ScenePictures&& o) noexcept;
    ~ScenePictures();  // safe after the interface context is gone
    void drop_textures();
};

// The drawn layers of the frame with the colour layers on them, and its board rectangle.
void note_scene_picture_layers(ScenePictures& pictures, const lesson::SceneFrame& frame);

// Where a shared image's file lies: the renderer profile's PNG asset of that name under the
// assets folder; none for a name the profile has no picture for.
std::optional<std::filesystem::path> shared_scene_image_path(std::string_view name, const std::filesystem::path& assets);

// A colour (unmultiplied, r in the high byte) through the adjustments in turn, each at its
// opacity; alpha is kept.
std::uint32_t adjust_scene_colour(std::uint32_t rgba, std::span<const SceneColourAdjust> adjust);
// The washes that stand for the adjustments over an area drawn by others, one a colour layer
// in drawing order (premultiplied: each maps a colour d below it to c + (1 - alpha) d).
std::vector<ui::Color32> scene_colour_washes(std::span<const SceneColourAdjust> adjust);

// Where a picture lands: its corners clockwise from the top-left, with their texture points.
struct PictureQuad {
    std::array<ui::Vec2, 4> pos, uv;
};
// None for an empty rectangle or picture.
std::optional<PictureQuad> scene_picture_quad(const ScenePictureLayer& layer, lesson::Rect board, ui::Rect board_area,
                                              std::uint32_t width, std::uint32_t height);
// The layer's colour: its tint at its opacity, premultiplied.
ui::Color32 scene_picture_colour(const ScenePictureLayer& layer);

// Uploads what came in, the shared images and adjusted copies the noted layers need (each
// frame of the workspace, drawn or not).
void upload_scene_pictures(ui::Context& ctx, ScenePictures& pictures);
// Draws the noted layers (pictures only once they are there).
void paint_scene_pictures(ui::Ui& ui, const ScenePictures& pictures, ui::Rect board_area, ui::Rect clip);

}  // namespace velqa::shell
