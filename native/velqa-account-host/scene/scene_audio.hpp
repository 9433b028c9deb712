// Narration decoding: the thread "tarsu-scene-audio" turns a scene's AAC segments into 48 kHz
// float buffers on the clock's queue, from wherever the clock stands and at the clock's rate
// (time-stretched without changing pitch), and tells the fetch thread which segments come
// next. Its work is tied to the clock's generation: anything decoded for an older one is
// dropped. It ends when the clock is stopped, or after stopping the clock itself.
//
// The segment decoder, the stretch and the checks are pure functions, for tests and the fuzz
// target; only the thread body touches the clock.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "velqa-account-host/scene/scene_clock.hpp"
#include "velqa-account-host/scene/scene_source.hpp"

namespace velqa::accounthost {

inline constexpr std::size_t kSceneSegmentObjectBytes = 4'194'304;
inline constexpr std::uint64_t kSceneSegmentFrames = 1'536'000;

class AacDecoder;

// What is kept between decodes of one segment: the decoder, what it was made for, the next
// packet, the digest of every packet decoded so far, and the frames decoded so far
// (interleaved, from the segment's first packet).
struct SceneDecodeState {
    std::shared_ptr<AacDecoder> decoder;
    std::uint64_t start = 0;
    std::uint8_t channels = 0;
    std::array<std::uint8_t, 2> config{};
    std::size_t next_packet = 0;
    std::map<std::size_t, std::array<unsigned char, 32>> digests;
    std::vector<float> pcm;
};

// The segment's own frames (timeline start..end, interleaved), none when `current` said the
// work went stale (the state keeps what was decoded), or Decode.
std::expected<std::optional<std::vector<float>>, ScenePlaybackError> decode_scene_segment(
    const SceneAudioSegment& segment, std::span<const std::uint8_t> content, SceneDecodeState& state,
    const std::function<bool()>& current);

// Overlap-add with waveform similarity: `in` (n frames of `channels`) to ceil(n × 1000 / rate)
// frames. Rate in per mille, 750..2000 (1000 copies).
std::vector<float> scene_time_stretch(std::span<const float> in, std::uint32_t channels, std::uint32_t rate);

// The thread body; `start_scene_audio_thread` names and starts it.
void run_scene_audio(std::shared_ptr<SceneClock> clock);
std::jthread start_scene_audio_thread(std::shared_ptr<SceneClock> clock);

}  // namespace velqa::accounthost
