// Decoding a picture whose size was promised elsewhere (a scene's object table): the header is
// read first, and the picture is decoded only when its stated size stays within the given
// sides and its RGBA8 form within the memory limit, so a crafted header never makes us
// allocate more than the caller allowed. Pure functions, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>

#include "velqa-image/image_codecs.hpp"

namespace velqa::image {

struct ImageLimits {
    std::uint32_t max_width = 0, max_height = 0;
    std::uint64_t memory = 0;  // bytes of the decoded picture, in the codec's layout and in RGBA8
};

// RGBA8 of the picture, or the reason it was refused (a limit, or the codec's own error).
std::expected<RgbaImage, std::string> decode_rgba8_within(ImageCodec codec, std::span<const std::uint8_t> bytes,
                                                          const ImageLimits& limits);

}  // namespace velqa::image
