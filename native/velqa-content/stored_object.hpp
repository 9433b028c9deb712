// The "opaque-v2" stored form of a release object: whole 4,096-byte blocks holding the
// content, zero padding, and the content's length as a big-endian u64 in the last 8 bytes.
//   [content: L][zeros][L: u64 BE]   total = a multiple of 4,096, at least L + 8
// One definition for the generator, the release verifier and the readers of stored
// objects, so that a root decodes and an audio frame ends exactly where it should.
// Pure functions, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velqa::content {

inline constexpr std::size_t kStoredBlock = 4096;
inline constexpr std::size_t kStoredTrailer = 8;

// The stored size for content of `length` bytes: the least multiple of 4,096 that holds
// the content and the trailer.
std::uint64_t opaque_v2_stored_size(std::uint64_t length);

// The stored form of the content.
std::vector<std::uint8_t> encode_opaque_v2(std::span<const std::uint8_t> content);

// The content inside a stored form, or none when the size is not a non-zero multiple of
// 4,096, the length does not fit before the trailer, the padding is not all zero, or the
// blocks are more than the content needs (one form per content).
std::optional<std::span<const std::uint8_t>> decode_opaque_v2(std::span<const std::uint8_t> stored);

}  // namespace velqa::content
