/*
 * Stores content at the front of whole zero-filled blocks with its length in the last 8 bytes, and
 * reads it back as a view into the caller's buffer, which must outlive the view.
 */
#include "velqa-content/stored_object.hpp"

#include <algorithm>

namespace velqa::content {

std::uint64_t opaque_v2_stored_size(std::uint64_t length) {
    const std::uint64_t need = length + kStoredTrailer;
    // Rounds up: 4,088 bytes of content need 4,096 and fill one block, while 4,089 need 4,097 and
    // take two.
    return (need + kStoredBlock - 1) / kStoredBlock * kStoredBlock;
}

std::vector<std::uint8_t> encode_opaque_v2(std::span<const std::uint8_t> content) {
    std::vector<std::uint8_t> out(opaque_v2_stored_size(content.size()), 0);
    std::copy(content.begin(), content.end(), out.begin());
    std::uint64_t n = content.size();
    for (std::size_t i = 0; i < kStoredTrailer; ++i, n >>= 8) out[out.size() - 1 - i] = static_cast<std::uint8_t>(n);
    return out;
}

std::optional<std::span<const std::uint8_t>> decode_opaque_v2(std::span<const std::uint8_t> stored) {
    if (stored.empty() || stored.size() % kStoredBlock != 0) return std::nullopt;
    std::uint64_t length = 0;
    for (std::size_t i = stored.size() - kStoredTrailer; i < stored.size(); ++i) length = length << 8 | stored[i];
    // The bound is tested first, so a huge length can't wrap the sum in opaque_v2_stored_size.
    if (length > stored.size() - kStoredTrailer || opaque_v2_stored_size(length) != stored.size()) return std::nullopt;
    const auto padding = stored.subspan(length, stored.size() - kStoredTrailer - length);
    if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) return std::nullopt;
    return stored.first(length);
}

}  // namespace velqa::content
