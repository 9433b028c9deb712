// The program's sound output, owned by App: the board's effects and the ambient track.
//
// AudioOut is the one small interface the rest of the shell talks to. SamplePlayer
// (sample_player.hpp) plays through the system's audio device, which it shares with scene
// lessons (output_mix.hpp); SilentSink stands in when no device opens, so nobody else checks
// whether sound exists. Every operation runs on the main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "velqa-world/sound_recipes.hpp"

namespace velqa::accounthost {
class SceneOutputDevice;
}

namespace velqa::shell {

class SamplePack;
class OutputMix;

class AudioOut {
public:
    virtual ~AudioOut() = default;
    // One sound of the board world: sample layers are mixed, a recipe without them is
    // synthesised.
    virtual void play(const world::SoundRecipe& recipe) = 0;
    // Silences every effect channel and lets the ambient track back to full level.
    virtual void stop_all() = 0;
    // Effects on or off; a call that changes nothing costs nothing (it is made every frame).
    virtual void set_enabled(bool on) = 0;
    // Master volume 0..1 (clamped; NaN and infinities give 0).
    virtual void set_volume(float volume) = 0;
    // Starts or pauses the ambient track.
    virtual void set_music(bool on) = 0;
};

class SilentSink final : public AudioOut {
public:
    void play(const world::SoundRecipe&) override {}
    void stop_all() override {}
    void set_enabled(bool) override {}
    void set_volume(float) override {}
    void set_music(bool) override {}
};

struct OpenedAudioOut {
    std::unique_ptr<AudioOut> out;
    bool silent = true;  // SilentSink: no device, or the player could not be built
    std::string device;  // the device's name when one opened
    // Scene lessons' stream on the same device (output_mix.hpp); none with SilentSink.
    std::shared_ptr<accounthost::SceneOutputDevice> scene;
};

// A device opened on the mix's format (48 kHz float stereo), pulling `mix` until `close`.
struct OpenedDevice {
    std::string name;
    std::function<void()> close;
};
// Opens the default output device, else the first of the system's devices that opens; none
// when none does. SDL's in the program.
using AudioDeviceOpen = std::function<std::optional<OpenedDevice>(OutputMix& mix)>;
std::optional<OpenedDevice> open_sdl_audio_device(OutputMix& mix);

// Opens the program's one sound device and puts a SamplePlayer on it with the built-in ambient
// track; the scene lessons play through the same device. SilentSink when anything fails. The
// pack (shared with the "audio-decode" thread) must outlive the output.
OpenedAudioOut open_audio_out(SamplePack& pack);
// The same with another ambient track or device (tests); the bytes must outlive the output.
OpenedAudioOut open_audio_out(SamplePack& pack, std::span<const std::uint8_t> ambient_track,
                              const AudioDeviceOpen& opener = open_sdl_audio_device);

}  // namespace velqa::shell
