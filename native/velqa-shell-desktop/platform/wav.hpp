// The WAV writer of the sound test modes: RIFF/WAVE, one 16-byte "fmt " chunk (PCM,
// 1 channel, 44,100 Hz, 88,200 bytes/s, block align 2, 16 bits), one "data" chunk.
//   "RIFF" <36 + 2n> "WAVE" "fmt " <16> <1> <1> <44100> <88200> <2> <16> "data" <2n> samples
// Each sample is clamped to -1..1, times 32767, truncated; a non-finite one is written as 0.
// The header states 44,100 Hz whatever rate the samples were made at.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace velqa::shell {

inline constexpr std::size_t kWavHeaderBytes = 44;

std::int16_t wav_sample_value(float x);
std::string wav_mono16_bytes(std::span<const float> samples);

// Writes a new private file beside the target (never through a link or into someone
// else's file: the targets sit in /tmp), mode 0644, and renames it over the target.
// The error is "<path>: <system text>".
std::expected<void, std::string> write_wav_mono16(const std::filesystem::path& path, std::span<const float> samples);

}  // namespace velqa::shell
