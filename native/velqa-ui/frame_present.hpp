// One complete window frame: the scene at the quality tier's size (or straight into the
// surface at tier 0), its upscale to the window, the glass blur of that backdrop, the
// interface at native resolution on top, GPU timestamps of the frame, an optional capture
// or frame grab, and the presentation. The result tells the shell whether the frame
// reached the screen (only presented frames feed the frame governor). Main thread only.
#pragma once

#include <cstdint>

#include "velqa-scene/frame.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/render_surface.hpp"

namespace velqa::ui {

enum class FrameStatus : std::uint8_t {
    Presented = 0,
    Reconfigured = 1,  // the surface was outdated or lost: reconfigured, nothing drawn
    Skipped = 2,       // no surface, or no surface texture this time: nothing drawn
};

// `ui` is the interface's output of this frame (texture changes and draw lists);
// `scene` the board world's frame, drawn when a scene exists and a board is visible.
FrameStatus render_surface_frame(RenderSurface& rs, const FullOutput& ui, const scene::SceneFrameInput& scene,
                                 float pixels_per_point);

// Finished GPU times of earlier frames into `gpu_samples` and `gpu_ms`, without waiting.
void collect_gpu_timings(RenderSurface& rs);

}  // namespace velqa::ui
