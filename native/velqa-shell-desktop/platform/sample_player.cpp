/*
 * Turns sound recipes into sources on the main thread and mixes them on the audio thread. Playing
 * builds a source, picks a channel and swaps the source in under the channel mutex; rendering then
 * reads every channel and adds it to the output. The ambient track is a source that never ends and
 * sits in its own channel, and it learns of ducking only through the shared DuckSlot, which holds
 * the instant the ducking ends.
 */
#include "velqa-shell-desktop/platform/sample_player.hpp"

#include <algorithm>
#include <cmath>

#include "velqa-shell-desktop/platform/sound_decode.hpp"
#include "velqa-shell-desktop/platform/synth.hpp"

namespace velqa::shell {

bool is_ducking_sample(std::uint64_t s) { return s == 5 || s == 8 || s == 9 || s == 10 || s == 11 || s == 16; }

namespace {

// Plays samples already in memory once. The read that passes the end comes back short, which tells
// the mixer to drop the source.
class BufferSource final : public AudioSource {
public:
    explicit BufferSource(std::vector<float> samples) : samples_(std::move(samples)) {}
    std::size_t read(std::span<float> out) override {
        const std::size_t n = std::min(out.size(), samples_.size() - pos_);
        std::copy_n(samples_.begin() + static_cast<std::ptrdiff_t>(pos_), n, out.begin());
        pos_ += n;
        return n;
    }

private:
    std::vector<float> samples_;
    std::size_t pos_ = 0;
};

class MixSource final : public AudioSource {
public:
    explicit MixSource(Mix mix) : mix_(std::move(mix)) {}
    std::size_t read(std::span<float> out) override { return mix_read(mix_, out); }

private:
    Mix mix_;
};

// The ambient track without end (a fresh decoder over the same bytes whenever one runs
// out), through the ducking stage.
class AmbientSource final : public AudioSource {
public:
    // The period is counted in samples: 44,100 * 20 / 1000 * 1 = 882. It is at least 1, because a
    // period of 0 would make the countdown in read wrap around. It reads the member decoder_, as
    // the parameter has already been moved from.
    AmbientSource(std::span<const std::uint8_t> bytes, std::unique_ptr<SoundDecoder> decoder,
                  std::shared_ptr<DuckSlot> duck, AudioNow now)
        : bytes_(bytes),
          decoder_(std::move(decoder)),
          duck_(std::move(duck)),
          now_(std::move(now)),
          period_(std::max<std::size_t>(1, decoder_->sample_rate() * 20 / 1000 * decoder_->channels())) {}

    // Always reports a full buffer, padded with silence if need be, because a short count would
    // make the mixer remove the ambient track for good.
    std::size_t read(std::span<float> out) override {
        std::size_t done = 0;
        bool restarted = false;
        while (done < out.size() && decoder_) {
            const std::size_t want = std::min(out.size() - done, pcm_.size());
            const std::size_t got = decoder_->read(std::span(pcm_).first(want));
            if (got == 0) {
                // An empty track would loop for ever: give silence instead.
                if (restarted || !(decoder_ = SoundDecoder::open(bytes_))) break;
                restarted = true;
                continue;
            }
            // Samples arrived, so the next end of the track may open a new decoder again; only two
            // empty reads in a row stop the loop.
            restarted = false;
            for (std::size_t i = 0; i < got; ++i) {
                if (until_refresh_ == 0) refresh();
                --until_refresh_;
                out[done + i] = gain_ * static_cast<float>(pcm_[i]) / 32768.0f;
            }
            done += got;
        }
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(done), out.end(), 0.0f);
        // If reopening failed above, this prepares another try for the next read.
        if (!decoder_) decoder_ = SoundDecoder::open(bytes_);
        return out.size();
    }

private:
    void refresh() {
        until_refresh_ = period_;
        std::lock_guard lock(duck_->mutex);
        // A past instant is not cleared, only compared, so full gain returns at the first refresh
        // after it.
        gain_ = duck_->until && *duck_->until > now_() ? kDuckedGain : 1.0f;
    }

    std::span<const std::uint8_t> bytes_;
    std::unique_ptr<SoundDecoder> decoder_;
    std::shared_ptr<DuckSlot> duck_;
    AudioNow now_;
    std::size_t period_;
    std::size_t until_refresh_ = 0;
    float gain_ = 1.0f;
    std::array<std::int16_t, 1024> pcm_{};
};

}  // namespace

std::unique_ptr<SamplePlayer> SamplePlayer::create(SamplePack& pack, std::span<const std::uint8_t> ambient_track,
                                                   AudioNow now, SoundSynth synth) {
    auto decoder = SoundDecoder::open(ambient_track);
    // The mixer does no resampling or channel folding, so any other format would play at the wrong
    // speed.
    if (!decoder || decoder->sample_rate() != kMixRate || decoder->channels() != 1) return nullptr;
    std::unique_ptr<SamplePlayer> p(new SamplePlayer());
    p->pack_ = &pack;
    p->now_ = now ? std::move(now) : AudioNow([] { return AudioClock::now(); });
    p->synth_ = synth ? synth : &render_sound_recipe;
    p->duck_ = std::make_shared<DuckSlot>();
    // Silent until set_music(true).
    p->ambient_.paused = true;
    p->ambient_.volume = kAmbientLevel;
    p->ambient_.queue.push_back(std::make_unique<AmbientSource>(ambient_track, std::move(decoder), p->duck_, p->now_));
    return p;
}

SamplePlayer::~SamplePlayer() {
    // Runs before any member is destroyed, so the callback has to stop render before it returns.
    if (close_) close_();
}

// The source is synthesised or mixed before any lock is taken, so a long recipe does not stall the
// audio thread.
void SamplePlayer::play(const world::SoundRecipe& recipe) {
    if (!enabled_) return;
    std::unique_ptr<AudioSource> source;
    std::uint64_t frames = 0;
    if (recipe.layers.empty()) {
        std::vector<float> samples = synth_(recipe, kMixRate);
        frames = samples.size();
        source = std::make_unique<BufferSource>(std::move(samples));
    } else {
        Mix mix = mix_from_cues(*pack_, recipe.layers);
        frames = mix.len;
        source = std::make_unique<MixSource>(std::move(mix));
    }
    // Nothing to play: return before a channel is cut or the rotation moves on.
    if (frames == 0) return;

    const bool ducking = std::any_of(recipe.layers.begin(), recipe.layers.end(),
                                     [](const auto& l) { return is_ducking_sample(l.sample); });
    if (ducking) {
        const float secs = static_cast<float>(frames) / static_cast<float>(kMixRate);
        // Ducking lasts as long as the sound, up to kMaxDuck: 88,200 frames give 2 s. It follows
        // the clock and not the channel, so cutting the sound does not shorten it.
        const auto len = std::min(std::chrono::duration_cast<AudioClock::duration>(std::chrono::duration<float>(secs)),
                                  std::chrono::duration_cast<AudioClock::duration>(kMaxDuck));
        const auto end = now_() + len;
        std::lock_guard lock(duck_->mutex);
        duck_->until = duck_->until ? std::max(*duck_->until, end) : end;
    }
    std::size_t pick = kDuckChannel;
    if (!ducking) {
        pick = next_channel_;
        // Runs 0 to 14 and back to 0, so ordinary sounds never land on the ducking channel.
        next_channel_ = (next_channel_ + 1) % kDuckChannel;
    }
    std::lock_guard lock(mu_);
    Channel& ch = channels_[pick];
    ch.queue.clear();  // a busy channel is cut: its sound stops at once
    ch.volume = volume_;
    ch.queue.push_back(std::move(source));
}

void SamplePlayer::clear_busy_channels() {
    for (Channel& ch : channels_) ch.queue.clear();
}

// Leaves the ambient track playing; with the duck instant gone it returns to full gain at its next
// refresh. The channel lock is released before the duck lock is taken, since render nests them the
// other way round from any code that would hold the duck lock first.
void SamplePlayer::stop_all() {
    {
        std::lock_guard lock(mu_);
        clear_busy_channels();
    }
    std::lock_guard lock(duck_->mutex);
    duck_->until.reset();
}

void SamplePlayer::set_enabled(bool on) {
    // A repeated call with the same value must not cut sounds that are playing.
    if (on == enabled_) return;
    enabled_ = on;
    if (!on) {
        std::lock_guard lock(duck_->mutex);
        duck_->until.reset();
    }
    std::lock_guard lock(mu_);
    clear_busy_channels();
    for (Channel& ch : channels_) ch.volume = on ? volume_ : 0.0f;
}

void SamplePlayer::set_volume(float v) {
    // NaN and both infinities become 0, since clamp alone would let NaN through and turn infinity
    // into full volume.
    volume_ = std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    std::lock_guard lock(mu_);
    for (Channel& ch : channels_) ch.volume = enabled_ ? volume_ : 0.0f;
    // Follows the master volume even while effects are disabled: 0.5 gives 0.225.
    ambient_.volume = volume_ * kAmbientLevel;
}

void SamplePlayer::set_music(bool on) {
    std::lock_guard lock(mu_);
    ambient_.volume = volume_ * kAmbientLevel;
    // A paused channel is not read at all, so the track resumes where it stopped.
    ambient_.paused = !on;
}

// Adds to out, so the caller clears it first, and scratch must hold at least out.size() samples. A
// source of 1000 frames in blocks of 512 gives 512, then 488; the short count removes it and the
// next source, if any, fills the remaining 24.
void SamplePlayer::pull(Channel& ch, std::span<float> out, std::vector<float>& scratch) {
    if (ch.paused) return;
    std::size_t done = 0;
    while (done < out.size() && !ch.queue.empty()) {
        const std::size_t want = out.size() - done;
        const std::size_t got = ch.queue.front()->read(std::span(scratch).first(want));
        for (std::size_t i = 0; i < got; ++i) out[done + i] += ch.volume * scratch[i];
        done += got;
        if (got < want) ch.queue.pop_front();
    }
}

void SamplePlayer::render(std::span<float> out) {
    std::fill(out.begin(), out.end(), 0.0f);
    // Held for the whole block, so main-thread changes fall between blocks. The ambient source
    // locks the duck mutex inside it, so code holding the duck mutex must not then wait for mu_.
    std::lock_guard lock(mu_);
    if (scratch_.size() < out.size()) scratch_.resize(out.size());
    for (Channel& ch : channels_) pull(ch, out, scratch_);
    pull(ambient_, out, scratch_);
}

// An index of 16 or more throws. A finished source still counts until a render sees its short
// read.
std::size_t SamplePlayer::queued(std::size_t channel) {
    std::lock_guard lock(mu_);
    return channels_.at(channel).queue.size();
}

float SamplePlayer::channel_volume(std::size_t channel) {
    std::lock_guard lock(mu_);
    return channels_.at(channel).volume;
}

float SamplePlayer::ambient_volume() {
    std::lock_guard lock(mu_);
    return ambient_.volume;
}

bool SamplePlayer::ambient_paused() {
    std::lock_guard lock(mu_);
    return ambient_.paused;
}

// May lie in the past: only stop_all and disabling reset it.
std::optional<AudioClock::time_point> SamplePlayer::duck_until() {
    std::lock_guard lock(duck_->mutex);
    return duck_->until;
}

}  // namespace velqa::shell
