#include "velqa-shell-desktop/platform/audio_out.hpp"

#include <SDL.h>

#include "velqa-shell-desktop/platform/sample_player.hpp"
#include "velqa-shell-desktop/platform/sound_assets.hpp"

namespace velqa::shell {

namespace {

void SDLCALL pull_audio(void* user, Uint8* stream, int len) {
    auto* player = static_cast<SamplePlayer*>(user);
    player->render(std::span(reinterpret_cast<float*>(stream), static_cast<std::size_t>(len) / sizeof(float)));
}

// The device is opened on our format (SDL converts to the hardware's).
SDL_AudioDeviceID open_device(const char* name, SamplePlayer* player) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(kMixRate);
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 1024;
    want.callback = pull_audio;
    want.userdata = player;
    SDL_AudioSpec have{};
    return SDL_OpenAudioDevice(name, 0, &want, &have, 0);
}

}  // namespace

OpenedAudioOut open_audio_out(SamplePack& pack) { return open_audio_out(pack, embedded_ambient_track()); }

OpenedAudioOut open_audio_out(SamplePack& pack, std::span<const std::uint8_t> ambient_track) {
    OpenedAudioOut out{std::make_unique<SilentSink>(), true, {}};
    auto player = SamplePlayer::create(pack, ambient_track);
    if (!player) return out;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return out;
    std::string name;
    SDL_AudioDeviceID dev = open_device(nullptr, player.get());
    if (dev == 0) {
        const int count = SDL_GetNumAudioDevices(0);
        for (int i = 0; i < count && dev == 0; ++i) {
            const char* n = SDL_GetAudioDeviceName(i, 0);
            if (n && (dev = open_device(n, player.get())) != 0) name = n;
        }
    } else {
        const char* driver = SDL_GetCurrentAudioDriver();
        name = std::string("default device (") + (driver ? driver : "?") + ")";
    }
    if (dev == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return out;
    }
    player->on_drop([dev] {
        SDL_CloseAudioDevice(dev);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    });
    SDL_PauseAudioDevice(dev, 0);
    out.out = std::move(player);
    out.silent = false;
    out.device = std::move(name);
    return out;
}

}  // namespace velqa::shell
