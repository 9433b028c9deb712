/*
 * Turns embedded WAV bytes into float samples once per index and plays layers of them as a single
 * mono stream. Cues become voices that borrow the pack's samples, each with its own step through
 * the source, and the mix functions advance one shared position while summing the voices. Decoding
 * may happen on several threads, but a Mix has no locking of its own.
 */
#include "velqa-shell-desktop/platform/audio_samples.hpp"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "velqa-shell-desktop/platform/sound_assets.hpp"
#include "velqa-shell-desktop/platform/sound_decode.hpp"
#include "velqa-base/thread_name.hpp"

namespace velqa::shell {

std::optional<DecodedSample> decode_wav_bytes(std::span<const std::uint8_t> bytes) {
    auto decoder = SoundDecoder::open(bytes);
    if (!decoder) return std::nullopt;
    DecodedSample out;
    out.sample_rate = decoder->sample_rate();
    std::vector<std::int16_t> buf(4096 * decoder->channels());
    for (;;) {
        const std::size_t n = decoder->read(buf);
        if (n == 0) break;
        // n counts values in buf, not frames. The division maps -32768 to -1.0 and 32767 to just
        // under 1.0.
        for (std::size_t i = 0; i < n; ++i) out.samples.push_back(static_cast<float>(buf[i]) / 32768.0f);
    }
    return out;
}

namespace {

std::array<std::span<const std::uint8_t>, kSampleIndices> builtin_wavs() {
    std::array<std::span<const std::uint8_t>, kSampleIndices> wavs;
    for (std::size_t i = 0; i < kSampleIndices; ++i) wavs[i] = embedded_sample_wav(i);
    return wavs;
}

[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

}  // namespace

SamplePack::SamplePack() : SamplePack(builtin_wavs()) {}

SamplePack::SamplePack(const std::array<std::span<const std::uint8_t>, kSampleIndices>& wavs) : wavs_(wavs) {}

const DecodedSample& SamplePack::decoded(std::size_t index) {
    if (index >= kSampleIndices) fatal("sample index out of range");
    // call_once also makes the filled cell visible to threads that waited. A cell is not written
    // again, so the returned reference stays valid for the pack's life.
    std::call_once(once_[index], [&] {
        auto d = decode_wav_bytes(wavs_[index]);
        if (!d) fatal("embedded audio WAV");
        cells_[index] = std::move(*d);
        decodes_.fetch_add(1);
    });
    return cells_[index];
}

void audio_decode_worker(SamplePack& pack) {
    for (std::size_t i = 0; i < kSampleIndices; ++i) pack.decoded(i);
}

std::jthread start_audio_decode(SamplePack& pack) {
    return std::jthread([&pack] {
        base::name_this_thread("audio-decode");
        audio_decode_worker(pack);
    });
}

Mix mix_from_cues(SamplePack& pack, std::span<const SampleCue> cues) {
    Mix mix;
    for (const SampleCue& cue : cues) {
        // Tested before decoded(), so a skipped cue neither decodes anything nor has its index
        // checked.
        if (!(std::isfinite(cue.rate) && cue.rate > 0.0f) || !std::isfinite(cue.gain)) continue;
        const DecodedSample& s = pack.decoded(cue.sample);
        MixVoice v;
        v.samples = s.samples;
        // A 22050 Hz sample at rate 1 steps 0.5 source frames per output frame, so 1000 samples
        // last 2000 frames.
        v.step = static_cast<double>(s.sample_rate) * static_cast<double>(cue.rate) / kMixRate;
        const double frames = std::ceil(static_cast<double>(s.samples.size()) / v.step);
        // Compared as doubles, because converting a value too large for the integer type would be
        // undefined.
        v.len = frames >= static_cast<double>(kMaxVoiceFrames) ? kMaxVoiceFrames : static_cast<std::uint64_t>(frames);
        v.gain = cue.gain;
        mix.len = std::max(mix.len, v.len);
        mix.voices.push_back(v);
    }
    return mix;
}

float mix_frame(const Mix& mix, std::uint64_t j) {
    float sum = 0.0f;
    for (const MixVoice& v : mix.voices) {
        if (j >= v.len) continue;
        const double t = v.step * static_cast<double>(j);
        const double fi = std::floor(t);
        const std::size_t n = v.samples.size();
        // A position past the end becomes n, which makes both neighbours zero and keeps the
        // conversion in range.
        const std::size_t i = fi < static_cast<double>(n) ? static_cast<std::size_t>(fi) : n;
        const float s0 = i < n ? v.samples[i] : 0.0f;
        const float s1 = i + 1 < n ? v.samples[i + 1] : 0.0f;
        // With step 0.5, frame 3 lies at 1.5 and gives the mean of samples 1 and 2. After the last
        // sample the line runs towards zero.
        sum += v.gain * (s0 + (s1 - s0) * static_cast<float>(t - fi));
    }
    // The limit applies to the sum, not to each voice: two voices at 0.6 give 0.95, not 1.2.
    return std::clamp(sum, -kMixClip, kMixClip);
}

std::optional<float> mix_next(Mix& mix) {
    if (mix.pos >= mix.len) return std::nullopt;
    return mix_frame(mix, mix.pos++);
}

// Values of out beyond the returned count are left as they were.
std::size_t mix_read(Mix& mix, std::span<float> out) {
    std::size_t k = 0;
    while (k < out.size() && mix.pos < mix.len) out[k++] = mix_frame(mix, mix.pos++);
    return k;
}

// Comparing with the remainder first keeps pos + n from overflowing. With len 100 and pos 90,
// skipping 20 stops at 100.
void mix_skip(Mix& mix, std::uint64_t n) { mix.pos = n >= mix_remaining(mix) ? mix.len : mix.pos + n; }

std::expected<void, std::string> mix_seek(Mix&, double) {
    return std::unexpected("seeking is not supported by " + std::string(kMixTypeName));
}

}  // namespace velqa::shell
