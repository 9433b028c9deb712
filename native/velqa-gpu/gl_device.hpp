// The OpenGL 4.5 core back end of the GPU layer (through libepoxy).
// Needs an OpenGL 4.5 core context current on the calling thread (gl_context.hpp) for the
// whole life of the device; the device changes global GL state (clip control upper-left
// with depth 0..1, sRGB framebuffer writes) and expects to be the only user of the context.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "velqa-gpu/gpu.hpp"

namespace velqa::gpu {

struct GlDeviceOptions {
  TextureFormat surface_format = TextureFormat::Rgba8UnormSrgb;
  uint32_t surface_width = 1, surface_height = 1;
};

std::expected<std::unique_ptr<Device>, Error> create_gl_device(const GlDeviceOptions& options = {});

}  // namespace velqa::gpu
