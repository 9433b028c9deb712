/*
 * Turns a scene's AAC narration into timed float buffers on a clock's queue. The thread loop waits
 * under the clock's mutex until more sound is wanted, finds the segment at its decode position,
 * then fetches, decodes, trims and stretches it with the mutex released. The generation noted at
 * the start of a pass is compared again before buffers or failures reach the clock, so a seek
 * discards work in progress. Decoder state outlives a pass, which lets a segment interrupted by a
 * pause go on from its next packet.
 */
#include "velqa-account-host/scene/scene_audio.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "velqa-account-host/scene/narration_codec.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-lesson/scene.hpp"

namespace velqa::accounthost {

using namespace std::chrono_literals;
using u128 = unsigned __int128;

// One AAC-LC decoder of libavcodec for 48 kHz frames of 1,024 samples.
class AacDecoder {
public:
    // Returns null on any failure. The two configuration bytes are handed over as the codec's
    // extradata, since raw AAC packets do not carry their own setup.
    static std::shared_ptr<AacDecoder> make(std::uint8_t channels, std::span<const std::uint8_t, 2> config) {
        const auto& loaded = narration_codec();
        if (!loaded) {
            // The segment fails as undecodable; the log says once which library is missing.
            static std::once_flag told;
            std::call_once(told, [&] {
                std::fprintf(stderr, "[scene] chưa giải mã được lời thuyết minh: %s\n", loaded.error().c_str());
                std::fflush(stderr);
            });
            return nullptr;
        }
        const NarrationCodec& av = *loaded;
        const AVCodec* codec = av.avcodec_find_decoder(AV_CODEC_ID_AAC);
        if (!codec) return nullptr;
        // Owned before anything is allocated, so every early return below runs the destructor,
        // which frees whatever exists by then; the FFmpeg free functions accept null pointers. The
        // private constructor rules out make_shared.
        auto d = std::shared_ptr<AacDecoder>(new AacDecoder(av));
        d->ctx_ = av.avcodec_alloc_context3(codec);
        d->frame_ = av.av_frame_alloc();
        d->packet_ = av.av_packet_alloc();
        if (!d->ctx_ || !d->frame_ || !d->packet_) return nullptr;
        // Taken from FFmpeg's allocator because avcodec_free_context releases extradata itself.
        // The zeroed padding is there for bitstream readers that run past the end; extradata_size
        // counts only the two real bytes.
        d->ctx_->extradata = static_cast<std::uint8_t*>(av.av_mallocz(2 + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!d->ctx_->extradata) return nullptr;
        std::memcpy(d->ctx_->extradata, config.data(), 2);
        d->ctx_->extradata_size = 2;
        d->ctx_->sample_rate = 48'000;
        av.av_channel_layout_default(&d->ctx_->ch_layout, channels);
        if (av.avcodec_open2(d->ctx_, codec, nullptr) < 0) return nullptr;
        d->channels_ = channels;
        return d;
    }
    ~AacDecoder() {
        av_->av_packet_free(&packet_);
        av_->av_frame_free(&frame_);
        av_->avcodec_free_context(&ctx_);
    }
    // The destructor frees raw pointers, so a copy would free them twice.
    AacDecoder(const AacDecoder&) = delete;
    AacDecoder& operator=(const AacDecoder&) = delete;

    // Appends the packet's 1,024 frames (interleaved); false for anything else.
    bool decode(std::span<const std::uint8_t> payload, std::vector<float>& out) {
        // The shift binds tighter than the comparison: the cap is 1,048,576 bytes, which also
        // keeps the conversion to int below in range.
        if (payload.empty() || payload.size() > 1 << 20) return false;
        if (av_->av_new_packet(packet_, int(payload.size())) < 0) return false;
        std::memcpy(packet_->data, payload.data(), payload.size());
        const int sent = av_->avcodec_send_packet(ctx_, packet_);
        // The decoder holds its own reference or copy after the send. Unreferencing here, before
        // the result is looked at, leaves the packet blank for the next av_new_packet on the
        // failure path too.
        av_->av_packet_unref(packet_);
        if (sent < 0) return false;
        if (av_->avcodec_receive_frame(ctx_, frame_) < 0) return false;
        // The copy loop below relies on these checks: it reads exactly 1,024 samples for each of
        // `channels_` channels, as 32-bit floats.
        const bool fits = frame_->nb_samples == 1024 && frame_->sample_rate == 48'000 &&
                          frame_->ch_layout.nb_channels == channels_ &&
                          (frame_->format == AV_SAMPLE_FMT_FLTP || frame_->format == AV_SAMPLE_FMT_FLT);
        if (fits) {
            const std::size_t at = out.size();
            out.resize(at + 1024 * std::size_t(channels_));
            // Taken after the resize, which may move the storage. FLTP keeps one plane per channel
            // and FLT a single interleaved one; both end up interleaved here, so in stereo sample
            // 3 of channel 1 goes to dst[7].
            float* dst = out.data() + at;
            for (int i = 0; i < 1024; ++i)
                for (int c = 0; c < channels_; ++c)
                    dst[std::size_t(i) * channels_ + c] =
                        frame_->format == AV_SAMPLE_FMT_FLTP
                            ? reinterpret_cast<const float*>(frame_->extended_data[c])[i]
                            : reinterpret_cast<const float*>(frame_->extended_data[0])[i * channels_ + c];
        }
        av_->av_frame_unref(frame_);
        // One packet, one frame: a second one waiting would be a stream we do not understand.
        return fits && av_->avcodec_receive_frame(ctx_, frame_) == AVERROR(EAGAIN);
    }

private:
    explicit AacDecoder(const NarrationCodec& av) : av_(&av) {}
    // Points into the static result of narration_codec, so the decoder does not own it.
    const NarrationCodec* av_;
    AVCodecContext* ctx_ = nullptr;
    AVFrame* frame_ = nullptr;
    AVPacket* packet_ = nullptr;
    int channels_ = 1;
};

namespace {

std::array<unsigned char, 32> packet_digest(std::span<const std::uint8_t> bytes) {
    base::Sha256 h;
    h.update(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    return h.digest();
}

// The segment's description against itself and its packets.
bool segment_sound(const SceneAudioSegment& s) {
    // The decode start must be the start less the priming, floored at 0: start 48,000 with priming
    // 1,024 gives 46,976, and start 0 gives 0. The caller reads config[0] and config[1] only once
    // the size has been checked here.
    return s.codec == 1 && s.sample_rate == 48'000 && (s.channels == 1 || s.channels == 2) && s.config.size() == 2 &&
           s.end > s.start && s.end < (std::uint64_t(1) << 53) &&
           s.decode_start == (s.start > s.priming ? s.start - s.priming : 0);
}

}  // namespace

// Validates the description and the packets against each other, decodes what the state still
// lacks, then copies the segment's own frames out. The state keeps its PCM, so a further call for
// a finished segment checks the digests and decodes nothing.
std::expected<std::optional<std::vector<float>>, ScenePlaybackError> decode_scene_segment(
    const SceneAudioSegment& s, std::span<const std::uint8_t> content, SceneDecodeState& state,
    const std::function<bool()>& current) {
    const auto bad = std::unexpected(ScenePlaybackError::Decode);
    if (content.size() > kSceneSegmentObjectBytes || !segment_sound(s)) return bad;
    const auto packets = lesson::decode_scene_aac_packets(content);
    if (!packets) return bad;
    const std::array<std::uint8_t, 2> config{s.config[0], s.config[1]};
    const std::uint64_t count = packets->frames.size();
    if (packets->sample_rate != 48'000 || packets->channels != s.channels || packets->audio_specific_config != config)
        return bad;
    // The packets must cover the segment plus priming and padding exactly. A segment of 96,000
    // frames with priming 1,024 needs 95 packets (97,280 frames) and so a padding of 256. This
    // equality also keeps the slice taken at the end inside the decoded PCM.
    if (count * 1024 > kSceneSegmentFrames || count * 1024 != (s.end - s.start) + s.priming + s.padding) return bad;

    // State made for another segment or layout is thrown away whole, since its decoder history,
    // digests and PCM belong together. After a failed make the decoder stays null, so the next
    // call tries again.
    if (!state.decoder || state.start != s.start || state.channels != s.channels || state.config != config) {
        state = SceneDecodeState{};
        state.decoder = AacDecoder::make(s.channels, config);
        if (!state.decoder) return bad;
        state.start = s.start;
        state.channels = s.channels;
        state.config = config;
    }
    const auto payload = [&](std::size_t k) {
        const auto& r = packets->frames[k].payload;
        return content.subspan(r.begin, r.size());
    };
    // A packet decoded before must be the same packet now.
    for (const auto& [k, digest] : state.digests)
        if (k >= count || packet_digest(payload(k)) != digest) return bad;
    // Packets go in strictly in order, because an AAC frame overlaps with the one before it.
    for (std::size_t k = state.next_packet; k < count; ++k) {
        if (!state.decoder->decode(payload(k), state.pcm)) return bad;
        // Digest and next index are recorded before `current` is asked, so an interruption loses
        // no finished packet and the next call does not decode it twice.
        state.digests[k] = packet_digest(payload(k));
        state.next_packet = k + 1;
        if (!current()) return std::optional<std::vector<float>>();
    }
    // Frame i lies at start − priming + i: the priming frames come before the segment, even
    // for the first segment, whose decoding cannot begin before 0.
    const std::size_t ch = s.channels;
    const auto first = state.pcm.begin() + std::ptrdiff_t(std::size_t(s.priming) * ch);
    return std::optional<std::vector<float>>(std::in_place, first, first + std::ptrdiff_t((s.end - s.start) * ch));
}

// Works in hops of 480 output frames. Each hop takes the matching input position, searches 240
// frames either side for the stretch most like what is already laid down, cross-fades into it and
// lays the following 480 frames as the tail for the next hop. Moving whole waveform pieces instead
// of resampling them is what keeps the pitch.
std::vector<float> scene_time_stretch(std::span<const float> in, std::uint32_t channels, std::uint32_t rate) {
    const std::size_t ch = channels;
    const std::size_t n = ch ? in.size() / ch : 0;
    if (n == 0 || rate == 0) return {};
    if (rate == 1000) return {in.begin(), in.begin() + std::ptrdiff_t(n * ch)};
    // Rounded up: 1,000 frames at rate 1500 become 667. The 128-bit product cannot overflow.
    const std::size_t m = std::size_t((u128(n) * 1000 + rate - 1) / rate);
    constexpr std::size_t kHop = 480, kSearch = 240, kCompare = 120;
    // One hop longer than the result, because the last window starts before m but writes a full
    // 480 frames. The surplus is cut off at the end.
    std::vector<float> out((m + kHop) * ch, 0.0f);
    const std::size_t out_frames = m + kHop;
    // Every input index is clamped to the last frame, so a window at the end reads no further.
    const auto at = [&](std::size_t frame, std::size_t c) { return in[std::min(frame, n - 1) * ch + c]; };
    // The opening is copied unchanged, which gives the first cross-fade, at frame 480, a tail to
    // blend with.
    for (std::size_t f = 0; f < std::min<std::size_t>(2 * kHop, out_frames); ++f)
        for (std::size_t c = 0; c < ch; ++c) out[f * ch + c] = at(f, c);
    // Normalised correlation over 120 frames of all channels, so a louder candidate does not win
    // by volume alone. The floor on the divisor makes silence score 0 instead of dividing by zero.
    const auto similarity = [&](std::size_t o, std::size_t cand) {
        double ab = 0, aa = 0, bb = 0;
        for (std::size_t i = 0; i < kCompare; ++i)
            for (std::size_t c = 0; c < ch; ++c) {
                const double a = out[(o + i) * ch + c], b = at(cand + i, c);
                ab += a * b;
                aa += a * a;
                bb += b * b;
            }
        return ab / std::max(std::sqrt(aa * bb), 1e-12);
    };
    for (std::size_t o = kHop; o < m; o += kHop) {
        // The input position this output frame corresponds to: output 480 at rate 1500 is input
        // 720, searched from 480 to 960. Since o < m, q stays below n, so lo never exceeds hi.
        const std::size_t q = std::size_t(u128(o) * rate / 1000);
        const std::size_t lo = q > kSearch ? q - kSearch : 0;
        const std::size_t hi = std::min(q + kSearch, n - 1);
        const std::size_t qc = std::clamp(q, lo, hi);
        std::size_t best = qc;
        // The nominal position is scored first and others must be strictly better, so in silence,
        // where all score 0, the window stays where the rate puts it.
        double best_sim = similarity(o, qc);
        if (const double s = similarity(o, lo); s > best_sim) best = lo, best_sim = s;
        // Coarse pass in steps of 8, then every frame within 7 of the winner: roughly 78
        // comparisons instead of 481 for a full range.
        for (std::size_t cand = lo; cand <= hi; cand += 8)
            if (const double s = similarity(o, cand); s > best_sim) best = cand, best_sim = s;
        const std::size_t coarse = best;
        // Compared by addition, because the unsigned subtraction could wrap near frame 0.
        for (std::size_t cand = coarse > lo + 7 ? coarse - 7 : lo; cand <= std::min(coarse + 7, hi); ++cand)
            if (const double s = similarity(o, cand); s > best_sim) best = cand, best_sim = s;
        for (std::size_t i = 0; i < kHop; ++i) {
            // Raised cosine from 0 at i = 0 through 0.5 at i = 240. The weights sum to one and the
            // first frame equals the old tail, so the join has no step.
            const float w = (1.0f - std::cos(3.1415927f * float(i) / 480.0f)) / 2.0f;
            for (std::size_t c = 0; c < ch; ++c) {
                float& d = out[(o + i) * ch + c];
                d = (1.0f - w) * d + w * at(best + i, c);
            }
        }
        // Laid unblended; the next hop fades it out. The bound cuts it short at the end of the
        // buffer.
        for (std::size_t j = 0; j < kHop && o + kHop + j < out_frames; ++j)
            for (std::size_t c = 0; c < ch; ++c) out[(o + kHop + j) * ch + c] = at(best + kHop + j, c);
    }
    out.resize(m * ch);
    return out;
}

namespace {

// The work of one pass of the loop, still wanted: the generation it was begun for, the
// clock running and not stopped, the source live. Under the mutex.
bool current_locked(const SceneClock& c, std::uint64_t generation) {
    return c.generation == generation && c.running && c.stopped.load(std::memory_order_acquire) == 0 &&
           (!c.source || scene_source_live(*c.source));
}

// Takes the mutex itself, so a caller already holding it must use current_locked.
bool still_current(SceneClock& c, std::uint64_t generation) {
    std::lock_guard lock(c.mutex);
    return current_locked(c, generation);
}

// Stops the clock with the failure when the work is still current (true: the thread ends);
// stale work is dropped silently.
bool fail_if_current(SceneClock& c, std::uint64_t generation, ScenePlaybackError error) {
    if (!still_current(c, generation)) return false;
    scene_clock_stop(c, error);
    return true;
}

// Names the first two segments, in list order, that start at or after this one's end. The list is
// replaced, not extended, so wishes from before a seek disappear, and after the last segment it
// becomes empty.
void queue_prefetch(SceneClock& c, const SceneAudioSegment& seg) {
    std::vector<std::uint32_t> next;
    for (const SceneObjectEntry& e : c.source->objects) {
        const auto* a = std::get_if<SceneAudioSegment>(&e);
        if (a && a->start >= seg.end && next.size() < 2) next.push_back(a->object);
    }
    {
        auto lock = c.prefetch->mutex.lock();
        c.prefetch->numbers.assign(next.begin(), next.end());
    }
    c.prefetch->pushed.notify_all();
}

}  // namespace

void run_scene_audio(std::shared_ptr<SceneClock> clock) {
    SceneClock& c = *clock;
    if (!c.source) return;
    // The generation the decode position and state belong to. While it matches the clock's,
    // decoding carries on after the last segment queued.
    std::uint64_t decoded_generation = 0, decode_position = 0;
    SceneDecodeState state;
    for (;;) {
        std::uint64_t generation = 0, length = 0;
        std::uint16_t rate = 1000;
        {
            std::unique_lock lock(c.mutex);
            for (;;) {
                if (c.stopped.load(std::memory_order_acquire) != 0) return;
                // Work needs a running clock, room in the queue, and either a new generation or
                // timeline left to decode. With everything decoded the thread stays here, so a
                // later seek back is still served.
                if (c.running && c.buffers.size() < kSceneQueuedBuffers &&
                    (c.generation != decoded_generation || decode_position < c.length))
                    break;
                // Timed, so that a source that is no longer live is noticed even when nobody
                // signals.
                c.wake.wait_for(lock, 100ms);
                if (!scene_source_live(*c.source)) {
                    // Unlocked first, so the clock is stopped without this thread holding its
                    // mutex.
                    lock.unlock();
                    scene_clock_stop(c, ScenePlaybackError::Access);
                    return;
                }
            }
            // A new generation starts from the clock's position, with a fresh decoder.
            if (c.generation != decoded_generation) {
                decode_position = c.position;
                state = SceneDecodeState{};
                decoded_generation = c.generation;
            }
            generation = c.generation;
            rate = c.rate;
            length = c.length;
        }
        const SceneAudioSegment* seg = nullptr;
        for (const SceneObjectEntry& e : c.source->objects) {
            const auto* a = std::get_if<SceneAudioSegment>(&e);
            // The end is exclusive: a position equal to one segment's end belongs to the next.
            if (a && a->start <= decode_position && decode_position < a->end) {
                seg = a;
                break;
            }
        }
        // A timeline position without narration.
        if (!seg) {
            // False means a seek, pause or stop came in meanwhile; the top of the loop sorts out
            // which.
            if (fail_if_current(c, generation, ScenePlaybackError::Decode)) return;
            continue;
        }
        const auto bytes = request_scene_object_bytes(*c.source, seg->object);
        if (!bytes) {
            if (fail_if_current(c, generation, ScenePlaybackError::Access)) return;
            continue;
        }
        queue_prefetch(c, *seg);
        if (!still_current(c, generation)) continue;
        auto frames = decode_scene_segment(*seg, bytes->content, state, [&] { return still_current(c, generation); });
        if (!frames) {
            if (fail_if_current(c, generation, frames.error())) return;
            continue;
        }
        // Interrupted while decoding. After a mere pause the generation, position and state are
        // unchanged, so the same segment is resumed.
        if (!*frames) continue;
        const std::size_t ch = seg->channels;
        std::vector<float> pcm = std::move(**frames);
        // Drops the frames before the position: start 96,000 and position 100,800 remove 4,800
        // frames, 9,600 floats in stereo. The position lies before the segment's end, so something
        // is left.
        pcm.erase(pcm.begin(), pcm.begin() + std::ptrdiff_t((decode_position - seg->start) * ch));
        const std::uint64_t n = pcm.size() / ch;
        const std::uint64_t span = seg->end - decode_position;
        if (rate < 750 || rate > 2000 || n < 1 || n > kSceneSegmentFrames || pcm.size() % ch != 0) {
            if (fail_if_current(c, generation, ScenePlaybackError::Decode)) return;
            continue;
        }
        if (rate != 1000) pcm = scene_time_stretch(pcm, std::uint32_t(ch), rate);
        const std::uint64_t m = pcm.size() / ch;
        bool stale = false;
        for (std::uint64_t k = 0; k < m && !stale; k += kSceneBufferFrames) {
            const std::uint64_t b = std::min<std::uint64_t>(kSceneBufferFrames, m - k);
            SceneAudioBuffer buf;
            buf.channels = std::uint32_t(ch);
            buf.samples.assign(pcm.begin() + std::ptrdiff_t(k * ch), pcm.begin() + std::ptrdiff_t((k + b) * ch));
            // Maps stretched frames back to the timeline. With a span of 96,000 and m = 48,000,
            // frame 12,000 lies 24,000 after the decode position. Each buffer begins where the
            // previous one ended, and the last ends exactly at the segment's end.
            buf.from = decode_position + std::uint64_t(u128(k) * span / m);
            buf.to = decode_position + std::uint64_t(u128(k + b) * span / m);
            std::unique_lock lock(c.mutex);
            // Waits for room in the queue. A pause does not end this wait, so the stretched sound
            // is kept for when playback goes on.
            while (c.buffers.size() >= kSceneQueuedBuffers && c.generation == generation &&
                   c.stopped.load(std::memory_order_acquire) == 0 && scene_source_live(*c.source))
                c.wake.wait_for(lock, 100ms);
            if (c.generation != generation || c.stopped.load(std::memory_order_acquire) != 0) {
                stale = true;
                break;
            }
            c.buffers.push_back(std::move(buf));
        }
        if (stale) continue;
        if (seg->end >= length) {
            // Checked again under the mutex, as a seek may have come since the last buffer was
            // queued.
            std::lock_guard lock(c.mutex);
            if (c.generation == generation) c.decode_done = true;
        }
        // Advanced only once the whole segment is queued; earlier exits leave it for a retry or
        // for the next generation to overwrite.
        decode_position = seg->end;
    }
}

std::jthread start_scene_audio_thread(std::shared_ptr<SceneClock> clock) {
    // The thread shares ownership of the clock. The loop watches the clock's `stopped` and takes
    // no stop token, so stop the clock before joining.
    return std::jthread([clock = std::move(clock)]() mutable {
        base::name_this_thread("tarsu-scene-audio");
        run_scene_audio(std::move(clock));
    });
}

}  // namespace velqa::accounthost
