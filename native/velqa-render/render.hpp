// velqa-render: the GPU layer (gpu/), the 3D scene (scene/), the interface frame and
// toolkit (ui/) and the screens (screens/).
#pragma once
