#include <SDL.h>

#include <chrono>

#include "velqa-account-host/scene/scene_output.hpp"

namespace velqa::accounthost {
namespace {

std::uint64_t sdl_now_ns() {
    return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::steady_clock::now().time_since_epoch())
                             .count());
}

// SDL's audio subsystem, held for as long as a device or stream needs it (SDL counts).
struct SdlAudioHold {
    bool ok = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    ~SdlAudioHold() {
        if (ok) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
};

class SdlStream final : public SceneOutputStream {
public:
    SceneOutputCallback callback;
    std::uint32_t channels = 2;
    std::uint64_t buffer_ns = 0;
    SDL_AudioDeviceID device = 0;
    SdlAudioHold hold;

    ~SdlStream() override {
        // Closing waits for a running callback; none is made afterwards.
        if (device) SDL_CloseAudioDevice(device);
    }

    static void SDLCALL pull(void* user, Uint8* stream, int len) {
        auto* self = static_cast<SdlStream*>(user);
        const std::span out(reinterpret_cast<float*>(stream), std::size_t(len) / sizeof(float));
        const std::uint64_t now = sdl_now_ns();
        // SDL gives no play instant: a buffer is heard one device buffer after it is asked for.
        self->callback(out, self->channels, SceneOutputTimes{now, now + self->buffer_ns});
    }
};

class SdlDevice final : public SceneOutputDevice {
public:
    std::expected<std::vector<SceneOutputConfig>, std::string> output_configs() override {
        SdlAudioHold hold;
        if (!hold.ok) return std::unexpected(std::string(SDL_GetError()));
        // SDL converts our 48 kHz float stereo to whatever the hardware takes.
        return std::vector<SceneOutputConfig>{{2, 48'000, 48'000, true}, {1, 48'000, 48'000, true}};
    }

    std::expected<std::unique_ptr<SceneOutputStream>, std::string> open_stream(std::uint32_t channels,
                                                                               SceneOutputCallback callback) override {
        auto stream = std::make_unique<SdlStream>();
        if (!stream->hold.ok) return std::unexpected(std::string(SDL_GetError()));
        stream->callback = std::move(callback);
        stream->channels = channels;
        SDL_AudioSpec want{};
        want.freq = 48'000;
        want.format = AUDIO_F32SYS;
        want.channels = Uint8(channels);
        want.samples = 1024;
        want.callback = &SdlStream::pull;
        want.userdata = stream.get();
        SDL_AudioSpec have{};
        stream->device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (stream->device == 0) return std::unexpected(std::string(SDL_GetError()));
        stream->buffer_ns = std::uint64_t(have.samples) * 1'000'000'000ull / 48'000;
        SDL_PauseAudioDevice(stream->device, 0);
        return std::unique_ptr<SceneOutputStream>(std::move(stream));
    }
};

}  // namespace

std::shared_ptr<SceneOutputDevice> open_sdl_scene_output() { return std::make_shared<SdlDevice>(); }

}  // namespace velqa::accounthost
