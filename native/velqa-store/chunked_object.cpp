/*
 * Joins chunks into one owned buffer and wipes such buffers when they are replaced or destroyed.
 * assemble_chunked_object runs its checks from cheap to costly: counts, lengths, the id, then
 * allocation, copying and the digest.
 */
#include "velqa-store/chunked_object.hpp"

#include <cstring>
#include <new>
#include <utility>

#include "velqa-base/wipe.hpp"

namespace velqa::store {

AssembledObject& AssembledObject::operator=(AssembledObject&& other) noexcept {
    // Self-assignment would otherwise wipe the bytes it is meant to keep.
    if (this != &other) {
        if (data_) base::secure_wipe(data_.get(), size_);
        data_ = std::move(other.data_);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

AssembledObject::~AssembledObject() {
    if (data_) base::secure_wipe(data_.get(), size_);
}

std::expected<AssembledObject, std::string> assemble_chunked_object(std::string_view object_id, const ChunkMap& map,
                                                                    std::span<const std::span<const std::uint8_t>> chunks) {
    const std::size_t n = chunks.size();
    if (n == 0 || n != map.entries || n != map.lengths.size()) return std::unexpected(std::string(kChunksMissing));
    if (std::uint64_t{n} >> 32 != 0) return std::unexpected(std::string(kTooManyChunks));
    std::uint64_t sum = 0;
    for (const std::uint32_t len : map.lengths)
        if (__builtin_add_overflow(sum, std::uint64_t{len}, &sum)) return std::unexpected(std::string(kChunkLengthOverflow));
    if (sum != map.total) return std::unexpected(std::string(kChunkLengthMismatch));
    for (std::size_t i = 0; i < n; ++i)
        if (chunks[i].size() != map.lengths[i]) return std::unexpected(std::string(kChunkLengthMismatch));
    // The id is only checked for form; the parsed value is not used.
    if (const auto id = content::parse_ulid(object_id); !id) return std::unexpected(id.error());
    // Matters where size_t is narrower than 64 bits, as the cast below would cut the total short.
    if (map.total > SIZE_MAX) return std::unexpected(std::string(kChunkOutOfMemory));
    const auto size = static_cast<std::size_t>(map.total);
    std::unique_ptr<std::uint8_t[]> data;
    if (size != 0) {
        data.reset(new (std::nothrow) std::uint8_t[size]);
        if (!data) return std::unexpected(std::string(kChunkOutOfMemory));
    }
    // Each chunk is copied once, straight into place.
    std::size_t at = 0;
    // Lengths 3, 0 and 2 are placed at offsets 0, 3 and 3; the empty chunk is skipped because
    // memcpy must not be given a null pointer.
    for (const auto& chunk : chunks) {
        if (!chunk.empty()) std::memcpy(data.get() + at, chunk.data(), chunk.size());
        at += chunk.size();
    }
    // `out` owns the bytes before the digest is compared, so its destructor wipes them on a
    // mismatch.
    AssembledObject out(std::move(data), size);
    if (content::sha256_digest(out.bytes()) != map.sha256) return std::unexpected(std::string(kChunkDigestMismatch));
    return out;
}

}  // namespace velqa::store
