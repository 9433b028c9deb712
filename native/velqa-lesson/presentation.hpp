// The presentation of a scene document: canvas, board placement and grid, styles, view,
// background and thumbnail, and the three timed lists tied to the script (motions, mark
// styles, layers). Read from the root of the document's value tree by `read_presentation`,
// which applies only the reading rules; the ranges are applied with the document's
// cross-checks (check_scene_document), since many of them need the script.
//
// Records read from a map (every field present, no other key) or an array (the fields in
// their declared order). Enumerations are a name, or a one-entry map {name: null). Tagged
// records (MotionKind, LayerKind) are a map with "kind" and the variant's fields, or an
// array of the variant name followed by its fields.
//
// Geometry is in 1/10000 of the canvas; ticks are 48,000 a second; colours are 32-bit
// values passed on unchanged.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "velqa-lesson/scene_error.hpp"
#include "velqa-lesson/scene_value.hpp"

namespace velqa::lesson {

struct Rect {
    std::uint16_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const Rect&, const Rect&) = default;
};

enum class TransitionEffect : std::uint8_t { Cut, Fade, SlideLeft, SlideRight, SlideUp, SlideDown };
enum class TransitionEase : std::uint8_t { Linear, Smoothstep };
enum class ImageFit : std::uint8_t { Contain, Cover, Stretch };

struct Transition {
    TransitionEffect effect = TransitionEffect::Cut;
    std::uint64_t ticks = 0;
    TransitionEase ease = TransitionEase::Linear;
    friend bool operator==(const Transition&, const Transition&) = default;
};

// Motion variants: "move" and "reset".
struct Move {
    std::uint64_t natural_ticks = 0;
    std::uint32_t speed_num = 1, speed_den = 1;
    std::uint32_t fps_num = 60, fps_den = 1;
    friend bool operator==(const Move&, const Move&) = default;
};
struct Reset {
    std::uint32_t from = 0;
    std::uint64_t fade_ticks = 0;
    friend bool operator==(const Reset&, const Reset&) = default;
};
using MotionKind = std::variant<Move, Reset>;

struct Motion {
    std::uint32_t event = 0;  // cue index
    MotionKind detail;
    friend bool operator==(const Motion&, const Motion&) = default;
};

struct MarkStyle {
    std::uint32_t event = 0;  // cue index of an arrow or circle cue
    std::int16_t z = 0;
    std::uint32_t rgba = 0, outline = 0, glow = 0;
    std::uint16_t width = 1, outline_width = 0, glow_radius = 0, radius = 0, head = 0, glow_width = 0,
                  end_inset = 0, head_angle = 0, head_tip = 0, head_outline = 0;
    bool filled = false, dashed = false;
    friend bool operator==(const MarkStyle&, const MarkStyle&) = default;
};

// Layer variants: "panel", "card", "image", "shared_image", "geometry", "color".
struct Panel {
    Rect rect;
    std::string section_label, title;
    std::uint32_t move_no = 0;
    std::string move_text;
    std::uint8_t side = 0;
    std::string caption;
    std::uint32_t rgba = 0, text_rgba = 0;
    friend bool operator==(const Panel&, const Panel&) = default;
};
struct Card {
    Rect rect;
    std::string template_name;  // "template": "section", "plain" or "logo"
    std::string title, subtitle;
    std::uint32_t rgba = 0, text_rgba = 0;
    friend bool operator==(const Card&, const Card&) = default;
};
struct Image {
    std::uint32_t resource = 0;  // image object number
    Rect rect, crop;
    ImageFit fit = ImageFit::Contain;
    std::int16_t rotation = 0;  // tenths of a degree
    std::uint32_t tint = 0;
    friend bool operator==(const Image&, const Image&) = default;
};
struct SharedImage {
    std::string asset;  // style name of an installed image
    Rect rect, crop;
    ImageFit fit = ImageFit::Contain;
    std::int16_t rotation = 0;
    std::uint32_t tint = 0;
    friend bool operator==(const SharedImage&, const SharedImage&) = default;
};
struct Geometry {
    Rect rect, crop;  // stand in for the presentation's board and crop while active
    friend bool operator==(const Geometry&, const Geometry&) = default;
};
struct Color {
    std::uint32_t target = 0;  // 0, 1 or a layer id
    std::int16_t brightness = 0;
    std::uint16_t contrast = 0, saturation = 0;
    std::uint32_t tint = 0;
    friend bool operator==(const Color&, const Color&) = default;
};
using LayerKind = std::variant<Panel, Card, Image, SharedImage, Geometry, Color>;

struct Layer {
    std::uint32_t id = 2;
    std::int16_t z = 0;
    std::uint64_t start = 0, end = 1;
    std::uint16_t opacity = 10000;
    Transition enter, exit;
    LayerKind content;
    friend bool operator==(const Layer&, const Layer&) = default;
};

struct Presentation {
    std::uint16_t version = 1;
    std::array<std::uint32_t, 2> canvas{};
    Rect board, crop;
    std::vector<std::array<std::uint16_t, 2>> grid;  // canvas point of each board point 0..89
    std::string board_style, piece_style, font_style;
    std::string view;  // "overview", "topview" or "closeup"
    std::uint32_t background = 0;
    std::uint32_t thumbnail = 0;  // image object number
    std::vector<Motion> motions;
    std::vector<MarkStyle> marks;
    std::vector<Layer> layers;
    friend bool operator==(const Presentation&, const Presentation&) = default;
};

inline constexpr std::uint64_t kSceneMaxTransitionTicks = 2'880'000;
inline constexpr std::size_t kSceneMaxLayers = 8192;

// Reads the presentation from the root of the value tree (reading rules only). Fails with
// SceneError::Presentation; nothing partly read is returned.
std::expected<Presentation, SceneError> read_presentation(const SceneValue& root, SceneWhy* why = nullptr);

// Width and height at least 1, x + width and y + height at most 10000.
bool is_valid_rect(const Rect& r);
// UTF-8 of at most `limit` bytes (may be empty) with no character below U+0020 or in
// U+007F..U+009F.
bool is_display_text(std::string_view text, std::size_t limit);
// Ticks at most 2,880,000, and 0 exactly for a cut.
bool is_valid_transition(const Transition& t);

}  // namespace velqa::lesson
