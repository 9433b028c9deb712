/*
 * Joins the sample player, the shared output mix and an SDL device into one output. SDL's callback
 * pulls the mix, and the mix in turn pulls the player through a plain pointer, so teardown has to
 * run in the opposite direction: device first, then player. A failure on the way leaves the caller
 * with a silent sink instead of an error.
 */
#include "velqa-shell-desktop/platform/audio_out.hpp"

#include <SDL.h>

#include "velqa-account-host/scene/scene_clock.hpp"
#include "velqa-shell-desktop/platform/output_mix.hpp"
#include "velqa-shell-desktop/platform/sample_player.hpp"
#include "velqa-shell-desktop/platform/sound_assets.hpp"

namespace velqa::shell {

namespace {

// SDL gives len in bytes, while the span counts floats over all channels: 8192 bytes are 2048
// floats, or 1024 stereo frames.
void SDLCALL pull_audio(void* user, Uint8* stream, int len) {
    auto* mix = static_cast<OutputMix*>(user);
    mix->pull(std::span(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float)),
              accounthost::monotonic_ns());
}

// The device is opened on the mix's format (SDL converts to the hardware's).
SDL_AudioDeviceID open_device(const char* name, OutputMix* mix) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kOutputRate);
    want.format = AUDIO_F32SYS;
    want.channels = kOutputChannels;
    want.samples = 1024;
    want.callback = pull_audio;
    want.userdata = mix;
    SDL_AudioSpec have{};
    return SDL_OpenAudioDevice(name, 0, &want, &have, 0);
}

}  // namespace

std::optional<OpenedDevice> open_sdl_audio_device(OutputMix& mix) {
    // SDL counts these initialisations, so a successful one is paired with one quit: below when no
    // device opens, otherwise in close.
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return std::nullopt;
    std::string name;
    SDL_AudioDeviceID dev = open_device(nullptr, &mix);
    if (dev == 0) {
        // SDL may report -1 when it cannot list the devices; the loop then does not run and the
        // open fails.
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count && dev == 0; ++i) {
            const char* n = SDL_GetAudioDeviceName(i, 0);
            if (n && (dev = open_device(n, &mix)) != 0) name = n;
        }
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        name = std::string("default device (") + (driver ? driver : "?") + ")";
    }
    if (dev == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return std::nullopt;
    }
    // SDL opens devices paused; from here on the callback may run on SDL's audio thread, before
    // the caller has the result.
    SDL_PauseAudioDevice(dev, 0);
    return OpenedDevice{std::move(name), [dev] {
                            SDL_CloseAudioDevice(dev);
                            SDL_QuitSubSystem(SDL_INIT_AUDIO);
                        }};
}

OpenedAudioOut open_audio_out(SamplePack& pack) { return open_audio_out(pack, embedded_ambient_track()); }

OpenedAudioOut open_audio_out(SamplePack& pack, std::span<const std::uint8_t> ambient_track,
                              const AudioDeviceOpen& opener) {
    // Starts as the complete silent result, so each early return below hands back a usable sink.
    OpenedAudioOut out{std::make_unique<SilentSink>(), true, {}, nullptr};
    auto player = SamplePlayer::create(pack, ambient_track);
    if (!player) return out;
    // The device is closed before the player goes (on_drop), so the mix never renders a
    // player that is gone.
    std::shared_ptr<OutputMix> mix = OutputMix::create([p = player.get()](std::span<float> o) { p->render(o); });
    if (!mix) return out;
    std::optional<OpenedDevice> device = opener(*mix);
    if (!device) return out;
    // The closure also holds a share of the mix, which keeps the callback's userdata alive until
    // the device is closed.
    player->on_drop([close = std::move(device->close), mix] { close(); });
    out.scene = mix->scene_device();
    out.out = std::move(player);
    out.silent = false;
    out.device = std::move(device->name);
    return out;
}

}  // namespace velqa::shell
