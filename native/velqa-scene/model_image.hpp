// Decoding one embedded image of a GLB model into RGBA8 (one job per image; jobs share the
// buffers read-only, so any number may run at once).
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "velqa-image/image_codecs.hpp"

namespace velqa::scene {

struct GlbBufferView {
  uint64_t buffer = 0;
  uint64_t offset = 0;
  uint64_t length = 0;
};

// What a job is given of one image of the document.
struct GlbImageRef {
  uint32_t index = 0;
  std::optional<std::string> uri;  // set for an image given by URI instead of a buffer view
  uint64_t buffer_view = 0;
  std::string mime_type;
  // How the image is sampled: grey images spread to (c, c, c) as colour but keep the
  // metallic-roughness form (0, c, 0) when every use of the image is a data map.
  image::GreyUse grey = image::GreyUse::Colour;
};

struct GlbImageUri {
  std::string uri;
};

using GlbImageResult = std::variant<image::RgbaImage, GlbImageUri>;

std::expected<GlbImageResult, std::string> decode_glb_image(const std::vector<GlbBufferView>& views,
                                                            const std::vector<std::vector<uint8_t>>& buffers,
                                                            const GlbImageRef& image);

struct GlbImageJob {
  const std::vector<GlbBufferView>* views = nullptr;
  const std::vector<std::vector<uint8_t>>* buffers = nullptr;
  const GlbImageRef* image = nullptr;
};

std::expected<GlbImageResult, std::string> decode_glb_image_job(const GlbImageJob& job);

}  // namespace velqa::scene
