// What the program's one sound device plays: 48 kHz 32-bit float stereo, interleaved. Each
// pull mixes the board's effects and the ambient track (rendered at 44,100 Hz mono and
// converted by SDL's audio stream) with the stream of the scene lesson that plays, if any,
// which its own callback fills in the same pull. A device that takes one stream (SDL's dummy
// driver, a bare ALSA card) so plays both.
//
// A scene stream's buffer is heard one device buffer (the buffer being pulled) after the pull.
//
// Threads: `pull` runs on the device's thread. Scene streams open and drop on the main thread
// under a mutex that the pull holds while it calls the scene's callback, so a dropped stream's
// callback is never called again. The scene callback itself never blocks (it only tries its
// clock's lock).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "velqa-account-host/scene/scene_output.hpp"

namespace velqa::shell {

inline constexpr std::uint32_t kOutputRate = 48'000;
inline constexpr std::uint32_t kOutputChannels = 2;

class OutputMix : public std::enable_shared_from_this<OutputMix> {
public:
    // `effects` fills mono frames at 44,100 Hz (the sample player's render). Null when SDL
    // cannot make the converter.
    static std::shared_ptr<OutputMix> create(std::function<void(std::span<float>)> effects);
    ~OutputMix();
    OutputMix(const OutputMix&) = delete;
    OutputMix& operator=(const OutputMix&) = delete;

    // One device buffer: `out` interleaved stereo, `now_ns` the monotonic instant of the pull.
    void pull(std::span<float> out, std::uint64_t now_ns);

    // Scene lessons' output on this mix: stereo at 48 kHz, one stream at a time (a new one
    // takes the place of the one before).
    std::shared_ptr<accounthost::SceneOutputDevice> scene_device();

    // The scene device's: the stream's callback in, and out unless a newer one took its place.
    std::uint64_t attach(accounthost::SceneOutputCallback callback);
    void detach(std::uint64_t id);

private:
    OutputMix() = default;

    std::function<void(std::span<float>)> effects_;
    SDL_AudioStream* convert_ = nullptr;
    std::vector<float> mono_;  // one block of effects at 44,100 Hz (device thread only)

    std::mutex scene_mu_;
    accounthost::SceneOutputCallback scene_;  // guarded by scene_mu_
    std::uint64_t scene_id_ = 0;              // guarded by scene_mu_
    std::vector<float> scene_buf_;            // device thread, under scene_mu_
};

}  // namespace velqa::shell
