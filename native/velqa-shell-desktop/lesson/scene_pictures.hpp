// The pictures of a scene lesson in its workspace. The decoded images the session hands over
// become interface textures keyed by object index (the set replaces the one before); each pass
// the image layers the scene shows at the clock's position are noted, and each frame they are
// drawn over the lecture board: the canvas placed so that its board rectangle falls on the
// workspace's board area, every layer with its rectangle, crop, fit, rotation and tint, at its
// evaluated opacity and offset, clipped to the main column. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "velqa-account-host/scene/scene_images.hpp"
#include "velqa-lesson/presentation.hpp"
#include "velqa-lesson/scene2/evaluate.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::shell {

// One image layer as the scene shows it at a moment (canvas geometry in 1/10000).
struct ScenePictureLayer {
    std::uint32_t object = 0;
    lesson::Rect rect, crop;
    lesson::ImageFit fit = lesson::ImageFit::Contain;
    std::int16_t rotation = 0;     // tenths of a degree, clockwise
    std::uint32_t tint = 0xFFFFFFFFu;  // r, g, b, a from the high byte down, unmultiplied
    double alpha = 1, dx = 0, dy = 0;  // dx, dy in canvas extents
    friend bool operator==(const ScenePictureLayer&, const ScenePictureLayer&) = default;
};

struct ScenePictures {
    lesson::Rect board{0, 0, 10000, 10000};  // the board's place on the canvas at that moment
    std::vector<ScenePictureLayer> layers;    // in drawing order
    // Taken from the session and not yet uploaded (an empty set clears the textures).
    std::optional<std::vector<accounthost::SceneImage>> incoming;
    std::map<std::uint32_t, ui::ThemeTexture> textures;
    std::weak_ptr<const int> context_alive;

    ScenePictures() = default;
    ScenePictures(ScenePictures&& o) noexcept;
    ScenePictures& operator=(ScenePictures&& o) noexcept;
    ~ScenePictures();  // safe after the interface context is gone
    void drop_textures();
};

// The image layers of the frame, and its board rectangle.
void note_scene_picture_layers(ScenePictures& pictures, const lesson::SceneFrame& frame);

// Where a picture lands: its corners clockwise from the top-left, with their texture points.
struct PictureQuad {
    std::array<ui::Vec2, 4> pos, uv;
};
// None for an empty rectangle or picture.
std::optional<PictureQuad> scene_picture_quad(const ScenePictureLayer& layer, lesson::Rect board, ui::Rect board_area,
                                              std::uint32_t width, std::uint32_t height);
// The layer's colour: its tint at its opacity, premultiplied.
ui::Color32 scene_picture_colour(const ScenePictureLayer& layer);

// Uploads what came in (each frame of the workspace, drawn or not).
void upload_scene_pictures(ui::Context& ctx, ScenePictures& pictures);
// Draws the noted layers whose pictures are there.
void paint_scene_pictures(ui::Ui& ui, const ScenePictures& pictures, ui::Rect board_area, ui::Rect clip);

}  // namespace velqa::shell
