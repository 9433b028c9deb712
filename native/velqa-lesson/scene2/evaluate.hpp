// The timeline of a checked scene document: `build_scene` turns a document into a `Scene`
// once, and `evaluate_scene_timeline` answers, for any tick of the scene clock, what the
// screen shows: the board's position and how far its move or reset has run, the marks, the
// visible layers with their opacity and displacement, where the board lies on the canvas,
// and which narration segment covers the tick.
//
// A `Scene` is read-only after it is built and may be evaluated from several threads at once;
// evaluation is pure, never fails, and allocates only the frame's two lists. Frames hold
// pointers into the scene's presentation and live no longer than the scene.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <utility>
#include <vector>

#include "velqa-lesson/scene.hpp"

namespace velqa::lesson {

struct SceneAudioEntry {
    std::uint64_t start = 0, end = 0;
    std::uint32_t number = 0;
};

struct Scene {
    SceneDocument document;
    // (cue index, motion index), ascending by cue index.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> motion_index;
    // The audio segments in object order: contiguous and ascending.
    std::vector<SceneAudioEntry> audio_segments;
    // Layer and mark indexes in drawing order (layers by z, start, id; marks by z, cue). The
    // keys never change, so a frame walks its lists in this order and needs no sort of its own.
    std::vector<std::uint32_t> layer_order, mark_order;
};

struct ActiveLayer {
    const Layer* layer = nullptr;
    double alpha = 1;        // 0..1
    double dx = 0, dy = 0;   // in full extents, -1..1; negative is left or up
};

struct SceneFrame {
    std::uint64_t tick = 0;  // after clamping to total_ticks
    bool has_motion = false;
    std::uint64_t motion_cue = 0;
    double progress = 1;
    std::uint64_t motion_ticks = 0;
    std::uint32_t node = 0, from_node = 0, to_node = 0;
    std::uint8_t phase = 0;  // 0 settled, 1 moving, 2 fading
    std::vector<const MarkStyle*> marks;
    std::vector<ActiveLayer> layers;
    std::optional<std::uint32_t> audio_segment;
    Rect board_rect, board_crop;
};

// check_scene_document once more (its error on failure), then the two indexes.
std::expected<Scene, SceneError> build_scene(SceneDocument document);

// Any tick; ticks past the end evaluate as total_ticks.
SceneFrame evaluate_scene_timeline(const Scene& scene, std::uint64_t tick);

}  // namespace velqa::lesson
