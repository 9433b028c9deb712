/*
 * Applies the caller's limits twice around a decode, first to the header's size and then to the
 * size the codec delivered, and converts the result to RGBA8. Each step hands its error text
 * straight back, so a refused header costs no pixel allocation.
 */
#include "velqa-image/bounded_decode.hpp"

#include <fmt/format.h>

namespace velqa::image {

std::expected<RgbaImage, std::string> decode_rgba8_within(ImageCodec codec, std::span<const std::uint8_t> bytes,
                                                          const ImageLimits& limits) {
    const auto header = read_image_header(codec, bytes);
    if (!header) return std::unexpected(header.error());
    const auto within = [&](std::uint32_t w, std::uint32_t h) -> std::expected<void, std::string> {
        if (w == 0 || h == 0) return std::unexpected("image without pixels");
        if (w > limits.max_width || h > limits.max_height)
            return std::unexpected(
                fmt::format("image of {} x {} is above the limit of {} x {}", w, h, limits.max_width, limits.max_height));
        // Widened before multiplying: 40000 x 40000 x 4 is 6.4 billion, which would wrap in 32
        // bits and slip under the limit.
        if (std::uint64_t(w) * h * 4 > limits.memory)
            return std::unexpected(fmt::format("image of {} x {} needs more than {} bytes", w, h, limits.memory));
        return {};
    };
    if (auto ok = within(header->width, header->height); !ok) return std::unexpected(ok.error());
    auto decoded = decode_image(codec, bytes, limits.memory);
    if (!decoded) return std::unexpected(decoded.error());
    // The codec may disagree with its own header; the limits hold for what was decoded.
    if (auto ok = within(decoded->width, decoded->height); !ok) return std::unexpected(ok.error());
    return to_rgba8(*decoded);
}

}  // namespace velqa::image
