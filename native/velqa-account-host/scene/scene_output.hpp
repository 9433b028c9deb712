// The audio output a scene lesson plays through: a device that offers configurations and opens
// a stream of 48 kHz 32-bit float interleaved frames, calling back on its own real-time thread
// with the buffer to fill and when that buffer will be heard. Dropping a stream stops it; once
// the stream is dropped its callback is never called again.
//
// `open_sdl_scene_output` is the system's default device through SDL2, a stereo stream of
// its own beside the shell's sound; tests use a fake that calls the callback by hand.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace velqa::accounthost {

struct SceneOutputConfig {
    std::uint32_t channels = 2;
    std::uint32_t min_rate = 48'000, max_rate = 48'000;
    bool float32 = true;
};

// The host's timestamps of one callback, in monotonic nanoseconds: when the callback was made
// and when the first frame of its buffer will be played.
struct SceneOutputTimes {
    std::uint64_t callback_ns = 0, playback_ns = 0;
};

// Fills `out` (interleaved, `channels` a frame); `times` is none when the host could not say.
// False tells the host the stream failed.
using SceneOutputCallback =
    std::function<bool(std::span<float> out, std::uint32_t channels, std::optional<SceneOutputTimes> times)>;

class SceneOutputStream {
public:
    virtual ~SceneOutputStream() = default;
};

class SceneOutputDevice {
public:
    virtual ~SceneOutputDevice() = default;
    virtual std::expected<std::vector<SceneOutputConfig>, std::string> output_configs() = 0;
    // Opened at 48 kHz with the host's default buffer size, and started.
    virtual std::expected<std::unique_ptr<SceneOutputStream>, std::string> open_stream(std::uint32_t channels,
                                                                                       SceneOutputCallback callback) = 0;
};

// The default output device through SDL2 (SDL converts to the hardware's format). The play
// instant of a buffer is the callback's instant plus one device buffer.
std::shared_ptr<SceneOutputDevice> open_sdl_scene_output();

}  // namespace velqa::accounthost
