// The program's sound output, owned by App: the board's effects and the ambient track.
//
// AudioOut is the one small interface the rest of the shell talks to. SamplePlayer
// (sample_player.hpp) plays through the system's audio device; SilentSink stands in
// when no device opens, so nobody else checks whether sound exists. Every operation
// runs on the main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "velqa-world/sound_recipes.hpp"

namespace velqa::shell {

class SamplePack;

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
};

// Opens the default output device (else the first of the system's devices that opens)
// at 44,100 Hz mono and puts a SamplePlayer on it with the built-in ambient track;
// SilentSink when anything fails. The pack (shared with the "audio-decode" thread) must
// outlive the output.
OpenedAudioOut open_audio_out(SamplePack& pack);
// The same with another ambient track (tests); the bytes must outlive the output.
OpenedAudioOut open_audio_out(SamplePack& pack, std::span<const std::uint8_t> ambient_track);

}  // namespace velqa::shell
