// Wires the board effects and the two cinematics into a scene's frame hooks, with the
// renderers' state kept alongside the hooks. While a cinematic runs, the uniforms hook
// replaces the frame's view, projection and lights with the cinematic's, and the passes
// use the same view, so the board and the effects agree.
#pragma once

#include <memory>
#include <optional>

#include "velqa-scene/cinematic_launch.hpp"
#include "velqa-scene/cinematic_result.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-scene/markers.hpp"

namespace velqa::scene {

struct CinematicState {
  VfxBuilder vfx;
  LaunchCinematicRenderer launch;
  ResultCinematicRenderer result;
  double last_result_clock = -1;
  std::optional<ResultView> frame_view;  // set by the uniforms hook for this frame's passes
};

// The frame's camera, or the launch path or result orbit while one of them runs. The
// result's orbit is taken from the frame's camera on its first frame and kept to its end.
ResultView cinematic_view(Scene3d& scene, CinematicState& state, const SceneFrameInput& in, const SceneCamera& camera);

// Installs the three hooks; the state lives as long as the scene's hooks.
std::shared_ptr<CinematicState> install_cinematic_hooks(Scene3d& scene);

}  // namespace velqa::scene
