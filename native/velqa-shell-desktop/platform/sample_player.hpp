// SamplePlayer: the real AudioOut. Sixteen effect channels and one ambient channel,
// mixed by our own mixer, which the audio device's callback pulls (render).
//
// Ordinary sounds take channels 0-14 in turn; a sound with a layer of one of the ducking
// samples (5, 8, 9, 10, 11, 16) always takes channel 15 and lowers the ambient track to
// 0.22 until it ends (the later end wins when two overlap). A channel still sounding
// when it is picked again is cut first. The ambient track loops at volume x 0.45; its
// ducking stage looks at the shared duck instant once per 20 ms of audio.
//
// Threads: the AudioOut operations run on the main thread; render runs on the audio
// thread. The channel table is guarded by one mutex held for each operation and each
// rendered block; the duck instant has its own mutex, never held with the other.
// Sources are built on the main thread and only read by the audio thread afterwards.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "velqa-shell-desktop/platform/audio_out.hpp"
#include "velqa-shell-desktop/platform/audio_samples.hpp"

namespace velqa::shell {

using AudioClock = std::chrono::steady_clock;
using AudioNow = std::function<AudioClock::time_point()>;
using SoundSynth = std::vector<float> (*)(const world::SoundRecipe&, std::uint32_t);

inline constexpr std::size_t kEffectChannels = 16;
inline constexpr std::size_t kDuckChannel = 15;
inline constexpr float kAmbientLevel = 0.45f;
inline constexpr float kDuckedGain = 0.22f;
inline constexpr std::chrono::seconds kMaxDuck{60};

bool is_ducking_sample(std::uint64_t sample);

// A finite or endless mono source at 44,100 Hz.
class AudioSource {
public:
    virtual ~AudioSource() = default;
    // Fills up to out.size() frames; fewer means the source has ended.
    virtual std::size_t read(std::span<float> out) = 0;
};

struct DuckSlot {
    std::mutex mutex;
    std::optional<AudioClock::time_point> until;
};

class SamplePlayer final : public AudioOut {
public:
    // nullptr when the ambient track cannot be decoded as 44,100 Hz mono. The pack and the
    // track's bytes must outlive the player.
    static std::unique_ptr<SamplePlayer> create(SamplePack& pack, std::span<const std::uint8_t> ambient_track,
                                                AudioNow now = {}, SoundSynth synth = nullptr);
    ~SamplePlayer() override;
    SamplePlayer(const SamplePlayer&) = delete;
    SamplePlayer& operator=(const SamplePlayer&) = delete;

    void play(const world::SoundRecipe& recipe) override;
    void stop_all() override;
    void set_enabled(bool on) override;
    void set_volume(float volume) override;
    void set_music(bool on) override;

    // The audio thread's pull: mixes the next out.size() frames.
    void render(std::span<float> out);
    // Run first when the player is dropped (closes the device so render is not called again).
    void on_drop(std::function<void()> close) { close_ = std::move(close); }

    // Inspection for tests.
    std::size_t queued(std::size_t channel);
    float channel_volume(std::size_t channel);
    float ambient_volume();
    bool ambient_paused();
    std::size_t next_channel() const { return next_channel_; }
    float volume() const { return volume_; }
    bool enabled() const { return enabled_; }
    std::optional<AudioClock::time_point> duck_until();

private:
    struct Channel {
        std::deque<std::unique_ptr<AudioSource>> queue;
        float volume = 1.0f;
        bool paused = false;
    };

    SamplePlayer() = default;
    void clear_busy_channels();  // with mu_ held
    static void pull(Channel& channel, std::span<float> out, std::vector<float>& scratch);

    SamplePack* pack_ = nullptr;  // outlives the player
    AudioNow now_;
    SoundSynth synth_ = nullptr;
    std::shared_ptr<DuckSlot> duck_;
    std::function<void()> close_;

    std::mutex mu_;  // the channels, as the device's channel layer
    std::array<Channel, kEffectChannels> channels_;
    Channel ambient_;
    std::vector<float> scratch_;

    // Main thread only.
    std::size_t next_channel_ = 0;
    float volume_ = 1.0f;
    bool enabled_ = true;
};

}  // namespace velqa::shell
