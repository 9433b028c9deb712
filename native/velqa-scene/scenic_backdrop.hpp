// The scenic frame drawn behind the board in the scenic layouts: a tall painted picture
// (853 pixels wide) with a window, stretched so that the window lands exactly on the board
// viewport. Built on first use and kept in the scene. The two pictures are painted by the
// program itself (no picture files are shipped).
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "velqa-gpu/gpu.hpp"
#include "velqa-scene/camera.hpp"
#include "velqa-image/image_codecs.hpp"

namespace velqa::scene {

inline constexpr uint32_t kScenicWidth = 853, kScenicHeight = 1844;
inline constexpr float kScenicRefWidth = 853, kScenicRefHeight = 1845;

// Window of picture 0 and 1 in reference pixels: x, y, w, h.
inline constexpr std::array<std::array<float, 4>, 2> kScenicWindows{{{22, 355, 809, 440}, {30, 421, 793, 1040}}};

// The 32-byte uniform "mobile-scenic-frame".
struct ScenicFrameUniform {
  std::array<float, 4> frame{};  // picture rectangle in target coordinates: x, y, w, h (y down)
  std::array<float, 4> brightness{1, 0, 0, 0};
};
static_assert(sizeof(ScenicFrameUniform) == 32);

// Where picture `style` (0 or 1) goes so that its window covers the viewport.
ScenicFrameUniform scenic_frame_placement(uint8_t style, const std::optional<BoardViewport>& viewport,
                                          float brightness);

// The painted picture of a style: 853 x 1844 RGBA8, the window's inside left dark.
image::RgbaImage scenic_picture(uint8_t style);

struct ScenicBackdrop {
  gpu::BindGroupLayout layout;  // 0 texture, 1 sampler, 2 uniform
  gpu::Buffer uniform;          // "mobile-scenic-frame"
  gpu::Sampler sampler;
  std::array<gpu::Texture, 2> textures;
  std::array<gpu::TextureView, 2> views;
  std::array<gpu::BindGroup, 2> groups;  // "mobile-backdrop"
  gpu::Pipeline pipeline;                // "mobile-scenic-background"
  gpu::TextureFormat format = gpu::TextureFormat::Rgba8UnormSrgb;
  uint32_t samples = 1;
};

// The fragment stage: picture sampled through the frame, border colour outside it, encoded
// to sRGB by the shader when `encode` is set.
std::string scenic_backdrop_glsl(bool fragment, bool encode);

// A texture "mobile-backdrop" (sRGB) of the decoded image and its bind group; the decoder's
// error text when the bytes do not decode.
struct BackdropGroup {
  gpu::Texture texture;
  gpu::TextureView view;
  gpu::BindGroup group;
};
std::expected<BackdropGroup, std::string> create_backdrop_bind_group(gpu::Device& device,
                                                                     const gpu::BindGroupLayout& layout,
                                                                     const gpu::Sampler& sampler,
                                                                     const gpu::Buffer& uniform,
                                                                     std::span<const uint8_t> encoded);
std::expected<BackdropGroup, std::string> create_backdrop_bind_group(gpu::Device& device,
                                                                     const gpu::BindGroupLayout& layout,
                                                                     const gpu::Sampler& sampler,
                                                                     const gpu::Buffer& uniform,
                                                                     const image::RgbaImage& image);

// Aborts with "compiled scenic backdrop" when the pipeline cannot be made.
ScenicBackdrop build_scenic_backdrop(gpu::Device& device, gpu::TextureFormat format, uint32_t samples);

}  // namespace velqa::scene
