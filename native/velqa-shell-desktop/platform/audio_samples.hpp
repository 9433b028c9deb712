// The recorded samples decoded once each, and Mix: the one rule by which sample layers
// are played (the audio output and the launch-audio render both pull from it).
//
// SamplePack holds one once-only cell per sample index. The first caller of decoded()
// for an index decodes it; any other thread asking meanwhile waits and then shares the
// same immutable samples, which live as long as the pack. The "audio-decode" thread
// warms every cell at start so the first sound does not stall a frame.
//
// A Mix borrows the samples of its voices: the pack must outlive every Mix made from it.
// A Mix itself is moved to the audio thread when played and is touched only there.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "velqa-world/sound_recipes.hpp"

namespace velqa::shell {

inline constexpr std::size_t kSampleIndices = 17;
inline constexpr std::uint32_t kMixRate = 44100;
inline constexpr float kMixClip = 0.95f;
// The longest a voice may last, in output frames: a tiny positive pitch would otherwise
// stretch one sample without bound.
inline constexpr std::uint64_t kMaxVoiceFrames = 60ull * kMixRate;

struct DecodedSample {
    std::vector<float> samples;  // mono, v / 32768 for each 16-bit value v
    std::uint32_t sample_rate = 0;
};

// Decodes 16-bit WAV bytes (any chunk but "fmt " and "data" skipped). Multi-channel
// input keeps its interleaved values; ours is mono. nullopt when the bytes are refused.
std::optional<DecodedSample> decode_wav_bytes(std::span<const std::uint8_t> bytes);

class SamplePack {
public:
    // The sounds built into the program.
    SamplePack();
    // Another set of 17 files (tests); the spans must outlive the pack.
    explicit SamplePack(const std::array<std::span<const std::uint8_t>, kSampleIndices>& wavs);
    SamplePack(const SamplePack&) = delete;
    SamplePack& operator=(const SamplePack&) = delete;

    // Decodes on first use. An index above 16 is a programming error and aborts, as
    // does a built-in file the decoder refuses ("embedded audio WAV").
    const DecodedSample& decoded(std::size_t index);
    // How many decodings ran (each index at most once).
    std::size_t decode_count() const { return decodes_.load(); }

private:
    std::array<std::span<const std::uint8_t>, kSampleIndices> wavs_;
    std::array<std::once_flag, kSampleIndices> once_;
    std::array<DecodedSample, kSampleIndices> cells_;
    std::atomic<std::size_t> decodes_{0};
};

// Body of the "audio-decode" thread: decodes indices 0 to 16 in turn, then returns.
void audio_decode_worker(SamplePack& pack);
// Starts that thread; the pack must outlive it (the jthread joins when dropped).
std::jthread start_audio_decode(SamplePack& pack);

using SampleCue = world::SoundSampleLayer;  // sample index, gain, speed

struct MixVoice {
    std::span<const float> samples;  // borrowed from the pack
    double step = 1.0;               // source frames per output frame
    std::uint64_t len = 0;           // output frames
    float gain = 1.0f;
};

struct Mix {
    std::vector<MixVoice> voices;
    std::uint64_t len = 0;  // the longest voice
    std::uint64_t pos = 0;  // next frame to produce
    std::uint32_t sample_rate = kMixRate;
};

// One voice per usable cue (speed positive and finite, gain finite), in order; all start
// at frame 0. A cue naming an index above 16 is a programming error, as in decoded().
Mix mix_from_cues(SamplePack& pack, std::span<const SampleCue> cues);

// Frame j: the sum over voices with j < len of gain * (s0 + (s1 - s0) * frac) at source
// position j * step (s1 is 0 past the end), clamped to +-0.95.
float mix_frame(const Mix& mix, std::uint64_t j);
// The next frame, or nullopt once the mix has ended.
std::optional<float> mix_next(Mix& mix);
// Fills `out` from the current position; returns the frames written (fewer at the end).
std::size_t mix_read(Mix& mix, std::span<float> out);
// Moves the position forward by n frames, never past the end.
void mix_skip(Mix& mix, std::uint64_t n);
// Frames still to come (an exact length hint); the whole length in seconds.
inline std::uint64_t mix_remaining(const Mix& mix) { return mix.len - std::min(mix.pos, mix.len); }
inline double mix_duration_s(const Mix& mix) { return static_cast<double>(mix.len) / mix.sample_rate; }
// A Mix is played straight through: seeking always fails, naming the source type.
inline constexpr std::string_view kMixTypeName = "velqa_shell_desktop::audio_out::audio_samples::Mix";
std::expected<void, std::string> mix_seek(Mix& mix, double seconds);

}  // namespace velqa::shell
