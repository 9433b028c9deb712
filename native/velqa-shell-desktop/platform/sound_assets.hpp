// The sounds built into the executable: the 17 recorded samples (RIFF/WAVE, 16-bit mono
// at 44,100 Hz, made by tools/asset-gen-sounds) and the ambient loop (FLAC). The bytes
// live in read-only data for the life of the process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace velqa::shell {

inline constexpr std::size_t kEmbeddedSampleCount = 17;

// Index 0-16; empty when the build had no sound pack.
std::span<const std::uint8_t> embedded_sample_wav(std::size_t index);
std::span<const std::uint8_t> embedded_ambient_track();

}  // namespace velqa::shell
