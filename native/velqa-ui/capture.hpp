// Reading the presented frame back to the CPU: the one-shot capture to an image file and
// the per-frame grab into `last_frame`. Both copy the frame's surface texture into a
// "qa-capture" buffer with rows padded to 256 bytes and wait for it: meant for captures,
// recordings and tests, never for ordinary frames. Main thread only.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "velqa-gpu/gpu.hpp"

namespace velqa::ui {

struct GrabbedFrame {
    std::vector<std::uint8_t> pixels;  // rows top to bottom, 4 bytes per pixel, no padding
    std::uint32_t width = 0, height = 0;
};

// ceil(4 * width / 256) * 256: the GPU layer's row alignment for texture-to-buffer copies.
std::uint32_t padded_row_bytes(std::uint32_t width);

// Copies `frame` (width x height of the surface configuration) and waits for it. With
// `convert` every pixel becomes R, G, B, 255 (BGRA formats swapped); without, the bytes
// are the surface's own.
std::expected<GrabbedFrame, std::string> read_back_frame(gpu::Device& device, const gpu::Texture& frame,
                                                         gpu::TextureFormat format, std::uint32_t width,
                                                         std::uint32_t height, bool convert);

// Writes 8-bit RGBA pixels to `path` in the format of its extension (".png"). Written
// whole to a temporary file beside it, then renamed.
std::expected<void, std::string> write_image_file(const std::string& path, std::uint32_t width, std::uint32_t height,
                                                  const std::vector<std::uint8_t>& rgba);

// The capture step of a frame: takes the request out of `capture_path` (one file per
// request), reads the frame back, writes it and prints "[capture] {path}" or
// "[capture] lỗi {path}: {error}".
void capture_frame(std::optional<std::string>& capture_path, gpu::Device& device, const gpu::Texture& frame,
                   gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);
// The grab step: the raw frame replaces `last_frame`; a failure prints
// "[demo] đọc khung lỗi: {error}" and keeps the previous one.
void grab_frame(std::optional<GrabbedFrame>& last_frame, gpu::Device& device, const gpu::Texture& frame,
                gpu::TextureFormat format, std::uint32_t width, std::uint32_t height);

}  // namespace velqa::ui
