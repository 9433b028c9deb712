// libFuzzer target: cover pictures as the learning home decodes them from the network. Any
// bytes give a picture that fits 384 x 384 with its pixels all there, or a refusal in words.
#include "velqa-screens/learn/learn_covers.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::screens;
    const auto image = decode_cover({data, size});
    if (!image) {
        if (image.error().empty()) std::abort();
        return 0;
    }
    if (image->width == 0 || image->height == 0 || std::max(image->width, image->height) > kCoverFit) std::abort();
    if (image->rgba.size() != std::size_t(image->width) * image->height * 4) std::abort();
    return 0;
}
