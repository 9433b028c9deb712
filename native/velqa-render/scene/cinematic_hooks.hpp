// Wires the board effects and the two cinematics into a scene's frame hooks, with the
// renderers' state kept alongside the hooks. `cinematic_camera` is the camera a frame of
// a cinematic is seen through; the frame render should use it for its own passes too (and
// `launch_lights` / `result_lights` on its `Global`) so the board and the effects agree.
#pragma once

#include <memory>
#include <optional>

#include "velqa-render/scene/cinematic_launch.hpp"
#include "velqa-render/scene/cinematic_result.hpp"
#include "velqa-render/scene/frame.hpp"
#include "velqa-render/scene/markers.hpp"

namespace velqa::render {

struct CinematicState {
  VfxBuilder vfx;
  LaunchCinematicRenderer launch;
  ResultCinematicRenderer result;
  double last_result_clock = -1;
  // The camera the cinematics start from, when the scene's own camera is set to the
  // cinematic one (offscreen pictures); else the scene's current camera.
  std::optional<SceneCamera> base_camera;
};

// The scene's camera, or the launch path or result orbit while one of them runs. The
// result's orbit is taken from the scene's camera on its first frame and kept to its end.
ResultView cinematic_view(Scene3d& scene, CinematicState& state, const SceneFrameInput& in);

// Installs the three hooks; the state lives as long as the scene's hooks.
std::shared_ptr<CinematicState> install_cinematic_hooks(Scene3d& scene);

}  // namespace velqa::render
