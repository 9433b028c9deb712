/*
 * Finds an image's bytes through its buffer view, decodes them by mime type and converts them to
 * RGBA8, reporting failures as text and not by throwing them itself.
 */
#include "velqa-scene/model_image.hpp"

#include <fmt/format.h>

namespace velqa::scene {

std::expected<GlbImageResult, std::string> decode_glb_image(const std::vector<GlbBufferView>& views,
                                                            const std::vector<std::vector<uint8_t>>& buffers,
                                                            const GlbImageRef& image) {
  // An image given by URI is handed back undecoded, before its mime type or buffer view is looked
  // at.
  if (image.uri) return GlbImageUri{*image.uri};
  auto codec = image::codec_for_mime(image.mime_type);
  if (!codec) return std::unexpected(fmt::format("mimeType {} chua ho tro", image.mime_type));
  if (image.buffer_view >= views.size()) return std::unexpected(fmt::format("image {} vuot buffer", image.index));
  const GlbBufferView& v = views[image.buffer_view];
  if (v.buffer >= buffers.size()) return std::unexpected(fmt::format("image {} vuot buffer", image.index));
  const auto& buf = buffers[v.buffer];
  uint64_t end = v.offset + v.length;
  // The sum can wrap in 64 bits: offset 2^64 - 1 with length 2 gives end 1, which the first test
  // catches before the range reaches the span.
  if (end < v.offset || end > buf.size()) return std::unexpected(fmt::format("image {} vuot buffer", image.index));
  std::span<const uint8_t> bytes(buf.data() + v.offset, v.length);
  auto decoded = image::decode_image(*codec, bytes);
  if (!decoded) return std::unexpected(fmt::format("image {} ({}): {}", image.index, image.mime_type, decoded.error()));
  auto rgba = image::to_rgba8(*decoded, image.grey);
  if (!rgba) return std::unexpected(rgba.error());
  return GlbImageResult(std::move(*rgba));
}

// The job borrows its three pointers; all must be set and stay valid until the call returns.
std::expected<GlbImageResult, std::string> decode_glb_image_job(const GlbImageJob& job) {
  return decode_glb_image(*job.views, *job.buffers, *job.image);
}

}  // namespace velqa::scene
