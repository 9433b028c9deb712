// Joining an object that arrived as chunks: accepted only when the chunks agree with the
// object's chunk map in number and size and the whole has the map's SHA-256. All sizes are
// compared before a byte is copied; the result is allocated once at its final size (a failed
// allocation is an error, not an exception), each chunk is copied into it once, and a failed
// result is wiped before it is released. Failures are Vietnamese texts shown as they are.
// A pure function, any thread.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velqa-content/id.hpp"

namespace velqa::store {

struct ChunkMap {
    std::size_t entries = 0;             // only their number matters here
    std::vector<std::uint32_t> lengths;  // one per chunk, in order
    std::uint64_t total = 0;
    content::Sha256Digest sha256;
};

// Owned bytes that are wiped when released.
class AssembledObject {
public:
    AssembledObject() = default;
    AssembledObject(std::unique_ptr<std::uint8_t[]> data, std::size_t size) : data_(std::move(data)), size_(size) {}
    AssembledObject(AssembledObject&&) noexcept = default;
    AssembledObject& operator=(AssembledObject&& other) noexcept;
    ~AssembledObject();
    std::span<const std::uint8_t> bytes() const { return {data_.get(), size_}; }
    std::string_view text() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }

private:
    std::unique_ptr<std::uint8_t[]> data_;
    std::size_t size_ = 0;
};

inline constexpr std::string_view kChunksMissing = "thiếu chunk";
inline constexpr std::string_view kTooManyChunks = "quá nhiều chunk";
inline constexpr std::string_view kChunkLengthOverflow = "độ dài chunk bị tràn";
inline constexpr std::string_view kChunkLengthMismatch = "độ dài chunk không khớp bản đồ";
inline constexpr std::string_view kChunkOutOfMemory = "không đủ bộ nhớ ghép dữ liệu";
inline constexpr std::string_view kChunkDigestMismatch = "SHA-256 không khớp — dữ liệu hỏng";

std::expected<AssembledObject, std::string> assemble_chunked_object(std::string_view object_id, const ChunkMap& map,
                                                                    std::span<const std::span<const std::uint8_t>> chunks);

}  // namespace velqa::store
