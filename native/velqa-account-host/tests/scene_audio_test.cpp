/*
 * Checks narration decoding, time stretching and the audio thread, mostly by comparing samples
 * with an outside reference: ffmpeg's decoding of the same bytes, or a numpy script. The decode
 * and thread tests share one generated tone scene, built at its first use and left unedited, so a
 * test that needs a different segment changes a copy. The thread tests run the real audio thread
 * on a fake time and a fake device, so playback moves on just as far as the test pulls and passes
 * time. The thread fills the queue at its own pace, which is why those tests wait for buffers
 * before they look at them.
 */
#include "velqa-account-host/scene/scene_audio.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

#include "scene_fixtures.hpp"

namespace {

using namespace scene_fixtures;
using namespace std::chrono_literals;

// Gives the k-th audio segment, counted from 0, skipping objects of other types. The reference
// points into the source's own list, so the source has to outlive it.
const SceneAudioSegment& segment_of(const SceneSource& s, std::size_t k) {
    std::size_t seen = 0;
    for (const auto& e : s.objects)
        if (const auto* a = std::get_if<SceneAudioSegment>(&e); a && seen++ == k) return *a;
    throw std::out_of_range("segment");
}

// A failed read comes back as an empty vector, the same as an object without content.
std::vector<std::uint8_t> content_of(SceneSource& s, std::uint32_t object) {
    const auto b = request_scene_object_bytes(s, object);
    return b ? std::vector<std::uint8_t>(b->content.begin(), b->content.end()) : std::vector<std::uint8_t>{};
}

// A generated scene with two tone segments of 1 s, and ffmpeg's decoding of each.
struct ToneScene {
    TestScene scene;
    std::shared_ptr<SceneSource> source;
    std::vector<std::vector<float>> ffmpeg;

    // Failures are thrown here because gtest's ASSERT macros return from the function and do not
    // compile in a constructor.
    ToneScene() {
        lesson_gen::SceneGenOptions o;
        o.seed = 5;
        o.narration = lesson_gen::Narration::Tone;
        o.segments = 2;
        o.segment_ms = 1000;
        o.images = 1;
        auto g = lesson_gen::generate_scene(o);
        if (!g) throw std::runtime_error(g.error());
        scene = test_scene_of(*g);
        source = scene.source();
        for (std::size_t k = 0; k < 2; ++k) {
            const auto& seg = segment_of(*source, k);
            ffmpeg.push_back(ffmpeg_decode(content_of(*source, seg.object), "tone" + std::to_string(k)));
        }
    }
};

// Built on the first call and kept for the whole process, so the generation and the ffmpeg runs
// are paid for once. What the tests change must be a copy.
ToneScene& tones() {
    static ToneScene t;
    return t;
}

const auto kAlways = [] { return true; };

TEST(SceneAudioDecode, SamplesAreFfmpegsAfterThePriming) {
    ToneScene& t = tones();
    for (std::size_t k = 0; k < 2; ++k) {
        const auto& seg = segment_of(*t.source, k);
        const auto& ff = t.ffmpeg[k];
        ASSERT_FALSE(ff.empty());
        SceneDecodeState state;
        const auto frames = decode_scene_segment(seg, content_of(*t.source, seg.object), state, kAlways);
        ASSERT_TRUE(frames && *frames) << k;
        ASSERT_EQ((*frames)->size(), seg.end - seg.start);
        // ffmpeg's output still has the priming frames at its front, while the decoder leaves them
        // out. Sample 0 of the segment is therefore compared with ff[seg.priming].
        ASSERT_GE(ff.size(), seg.priming + (*frames)->size());
        for (std::size_t i = 0; i < (*frames)->size(); ++i)
            ASSERT_NEAR((**frames)[i], ff[seg.priming + i], 1e-6) << k << " at " << i;
    }
}

TEST(SceneAudioDecode, StereoNarrationKeepsBothChannels) {
    const std::uint64_t frames = 20'000;
    const auto adts = ffmpeg_tone(frames, 2, "stereo");
    ASSERT_FALSE(adts.empty());
    const auto ff = ffmpeg_decode(adts, "stereo-dec");
    TestScene scene = one_segment_scene(adts, frames);
    auto source = scene.source();
    const auto& seg = segment_of(*source, 0);
    ASSERT_EQ(seg.channels, 2);
    SceneDecodeState state;
    const auto out = decode_scene_segment(seg, adts, state, kAlways);
    ASSERT_TRUE(out && *out);
    ASSERT_EQ((*out)->size(), frames * 2);
    // The samples of the two channels are interleaved, so 1024 frames of priming are 2048 floats:
    // out[0] pairs with ff[2048], and out[1], the other channel of the same frame, with ff[2049].
    for (std::size_t i = 0; i < (*out)->size(); ++i) ASSERT_NEAR((**out)[i], ff[1024 * 2 + i], 1e-6) << i;
}

TEST(SceneAudioDecode, SegmentsThatBreakTheirDescriptionAreRefused) {
    ToneScene& t = tones();
    const SceneAudioSegment good = segment_of(*t.source, 1);
    const auto bytes = content_of(*t.source, good.object);
    // Each case breaks one field of a segment that decodes as it stands, so the refusal can come
    // only from that field. The bytes stay the same throughout.
    const std::vector<std::pair<const char*, std::function<void(SceneAudioSegment&)>>> cases = {
        {"one frame short", [](SceneAudioSegment& s) { --s.end; }},
        {"one frame of padding more", [](SceneAudioSegment& s) { ++s.padding; }},
        {"codec", [](SceneAudioSegment& s) { s.codec = 2; }},
        {"rate", [](SceneAudioSegment& s) { s.sample_rate = 44'100; }},
        {"channels", [](SceneAudioSegment& s) { s.channels = 2; }},
        {"config length", [](SceneAudioSegment& s) { s.config.push_back(0); }},
        {"config", [](SceneAudioSegment& s) { s.config[1] ^= 0x08; }},
        {"decode start", [](SceneAudioSegment& s) { ++s.decode_start; }},
        {"empty", [](SceneAudioSegment& s) { s.end = s.start; }},
    };
    for (const auto& [name, edit] : cases) {
        SceneAudioSegment s = good;
        edit(s);
        // A fresh state for each case, so that no case goes on from the packets of the one before.
        SceneDecodeState state;
        const auto r = decode_scene_segment(s, bytes, state, kAlways);
        ASSERT_FALSE(r) << name;
        EXPECT_EQ(r.error(), ScenePlaybackError::Decode) << name;
    }
    // An object one byte over the size limit is refused, and the same state then still serves a
    // good decode.
    SceneDecodeState state;
    EXPECT_FALSE(decode_scene_segment(good, std::vector<std::uint8_t>(kSceneSegmentObjectBytes + 1, 0), state, kAlways));
    EXPECT_TRUE(decode_scene_segment(good, bytes, state, kAlways));
}

TEST(SceneAudioDecode, APacketChangedBetweenDecodesIsRefused) {
    ToneScene& t = tones();
    const SceneAudioSegment seg = segment_of(*t.source, 0);
    auto bytes = content_of(*t.source, seg.object);
    SceneDecodeState state;
    // The callback is asked whether the work is still wanted. It says yes twice and no the third
    // time, and by then the state has moved on to packet 3.
    int packets = 0;
    // The work goes stale after three packets; the state keeps them.
    const auto r = decode_scene_segment(seg, bytes, state, [&] { return ++packets < 3; });
    ASSERT_TRUE(r);
    // Two layers of result: the outer one holds, since going stale is no error, and the inner one
    // is empty because no frames were finished.
    EXPECT_FALSE(*r);
    EXPECT_EQ(state.next_packet, 3u);
    // The control: a copy of the state goes on with the same bytes and finishes. The refusal below
    // is thus due to the changed byte and not to the interruption.
    auto unchanged = state;
    EXPECT_TRUE(decode_scene_segment(seg, bytes, unchanged, kAlways).value());
    const auto packets_list = lesson::decode_scene_aac_packets(bytes);
    // Packet 1 was already decoded, as the state stands at packet 3. Going on must still notice
    // that the bytes behind it are no longer the same.
    bytes[packets_list->frames[1].payload.begin + 2] ^= 0x40;
    const auto changed = decode_scene_segment(seg, bytes, state, kAlways);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error(), ScenePlaybackError::Decode);
}

TEST(SceneAudioStretch, LengthsFollowTheRate) {
    const std::vector<float> in(480'000, 0.1f);
    // The rate is in thousandths, and the frames out are the frames in × 1000 / rate: 480,000 ×
    // 1000 / 2000 = 240,000. At 1000 the input comes back unchanged.
    EXPECT_EQ(scene_time_stretch(in, 1, 2000).size(), 240'000u);
    EXPECT_EQ(scene_time_stretch(in, 1, 750).size(), 640'000u);
    EXPECT_EQ(scene_time_stretch(in, 2, 1500).size(), 2 * 160'000u);  // 240,000 frames of 2
    EXPECT_EQ(scene_time_stretch(in, 1, 1000), in);
    // A segment shorter than one search window reads no frame past its end.
    const std::vector<float> tiny(300, 0.5f);
    const auto out = scene_time_stretch(tiny, 1, 750);
    // 300 × 1000 / 750 = 400 frames. A constant input must stay constant, so a gap or a wrongly
    // weighted overlap would show as a value other than 0.5.
    ASSERT_EQ(out.size(), 400u);
    for (float v : out) ASSERT_NEAR(v, 0.5f, 1e-6);
}

TEST(SceneAudioStretch, EqualsTheNumpyVersion) {
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    const std::size_t n = 24'000;
    std::vector<float> in(n * 2);
    // The channels carry different tones and separate noise, so swapped or mixed channels would
    // not match. The fixed seed gives the same input on each run.
    for (std::size_t i = 0; i < n; ++i) {
        in[2 * i] = 0.4f * std::sin(float(i) * 0.031f) + noise(rng);
        in[2 * i + 1] = 0.3f * std::sin(float(i) * 0.017f + 1.0f) + noise(rng);
    }
    const auto src = temp_path("stretch-in.f32");
    // The script is given the raw floats, four bytes each, with the two channels interleaved.
    write_file(src, std::span(reinterpret_cast<const std::uint8_t*>(in.data()), in.size() * 4));
    // One rate slower than normal and one faster, so both a longer and a shorter output are
    // compared.
    for (const std::uint32_t rate : {750u, 2000u}) {
        const auto dst = temp_path("stretch-out.f32");
        // Debian's interpreter, which python3-numpy serves (a python3 earlier on PATH may lack it).
        const auto run = lesson_gen::run_program({"/usr/bin/python3", VELQA_SOURCE_DIR "/native/velqa-account-host/tests/stretch_check.py",
                                                  src.string(), "2", std::to_string(rate), dst.string()});
        ASSERT_TRUE(run) << run.error();
        const auto want = floats_of(read_file(dst));
        std::filesystem::remove(dst);
        const auto got = scene_time_stretch(in, 2, rate);
        ASSERT_EQ(got.size(), want.size()) << rate;
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_NEAR(got[i], want[i], 1e-5) << rate << " at " << i;
    }
    std::filesystem::remove(src);
}

// The audio thread on a clock over the tone scene, its output on a fake device.
struct ThreadRig {
    std::shared_ptr<SceneSource> source;
    FakeTime time;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    SceneAudio audio;
    std::jthread thread;

    explicit ThreadRig(std::shared_ptr<SceneSource> s) : source(std::move(s)) {
        // The thread works on the clock, so the clock has to exist first, and the device is in
        // place before the thread starts.
        audio.clock = make_scene_clock(source, time.fn());
        audio.device = device;
        thread = start_scene_audio_thread(audio.clock);
    }
    ~ThreadRig() {
        // The shutdown must come before the join, which otherwise waits for a thread that was not
        // told to end.
        scene_clock_shutdown(*audio.clock);
        thread.join();
    }
    // Waits (bounded) until the queue holds a buffer, and gives a copy of the queue.
    std::deque<SceneAudioBuffer> queued(std::size_t at_least = 1) {
        // 2000 tries with 5 ms between them make about ten seconds. The wait also ends when the
        // clock has stopped or decoding is done, so fewer buffers than asked for can come back,
        // and callers check the size.
        for (int i = 0; i < 2000; ++i) {
            {
                // The lock is held for the look and the copy only. Sleeping with it held would
                // keep the audio thread from filling the queue.
                std::lock_guard lock(audio.clock->mutex);
                if (audio.clock->buffers.size() >= at_least || audio.clock->stop_reason != kSceneNoError ||
                    audio.clock->decode_done)
                    return audio.clock->buffers;
            }
            std::this_thread::sleep_for(5ms);
        }
        return {};
    }
};

TEST(SceneAudioThread, ASeekIntoASegmentQueuesAudioFromThere) {
    ToneScene& t = tones();
    ThreadRig r(t.scene.source());
    const auto& seg = segment_of(*t.source, 1);
    // 10,007 is a multiple of neither 1024 nor 4096, so the seek lands inside a packet and inside
    // what would be a buffer counted from the segment's start.
    const std::uint64_t at = seg.start + 10'007;
    // Playing starts before the seek, so buffers from frame 0 may already be queued. The first
    // buffer below must still start at the target.
    ASSERT_EQ(scene_output_set_playing(r.audio, true), kSceneNoError);
    ASSERT_EQ(scene_clock_seek(r.audio, at), kSceneNoError);
    const auto q = r.queued(2);
    ASSERT_GE(q.size(), 2u);
    EXPECT_EQ(q[0].from, at);
    EXPECT_EQ(q[0].to, at + 4096);
    EXPECT_EQ(q[1].from, at + 4096);
    for (std::size_t i = 0; i < 4096; ++i)
        ASSERT_NEAR(q[0].samples[i], t.ffmpeg[1][seg.priming + (at - seg.start) + i], 1e-6) << i;
}

TEST(SceneAudioThread, ARateChangeDropsTheQueueAndStretches) {
    ToneScene& t = tones();
    ThreadRig r(t.scene.source());
    ASSERT_EQ(scene_output_set_playing(r.audio, true), kSceneNoError);
    ASSERT_FALSE(r.queued(2).empty());
    ASSERT_EQ(scene_clock_set_rate(r.audio, 2000), kSceneNoError);
    {
        // Whatever is queued now was made for the new rate.
        std::lock_guard lock(r.audio.clock->mutex);
        // At rate 2000 each frame of output covers two frames of the timeline. The queue may also
        // be empty at this moment, and then the loop has nothing to check.
        for (const auto& b : r.audio.clock->buffers) EXPECT_EQ(b.to - b.from, 2 * std::uint64_t(b.frames()));
    }
    const auto q = r.queued(2);
    ASSERT_GE(q.size(), 2u);
    // Nothing was pulled from the device, so the position is still 0 and the new queue starts
    // there: 4096 frames that cover the timeline up to 8192.
    EXPECT_EQ(q[0].from, 0u);
    EXPECT_EQ(q[0].frames(), 4096u);
    EXPECT_EQ(q[0].to, 8192u);
}

TEST(SceneAudioThread, PlaysToTheEndThroughTheCallback) {
    ToneScene& t = tones();
    ThreadRig r(t.scene.source());
    ASSERT_EQ(scene_output_set_playing(r.audio, true), kSceneNoError);
    std::vector<float> heard;
    const std::uint64_t length = t.source->length;
    for (int guard = 0; guard < 20'000; ++guard) {
        const auto s = scene_clock_snapshot(*r.audio.clock);
        if (!s.running) break;
        // Waiting for two buffers before each pull keeps slow decoding from starving the callback.
        // Near the end the wait returns with fewer, as decoding is done by then.
        if (r.queued(2).empty()) break;
        const auto missed = r.audio.clock->missed.load();
        const auto out = r.device->pull(1024, r.time.now());
        // A callback that found the audio thread holding the mutex took nothing: ask again.
        if (r.audio.clock->missed.load() != missed) continue;
        // Time passes only after a pull that took audio, by the same 1024 frames, so the clock and
        // the device stay in step.
        r.time.pass(1024);
        // The device's output has two channels. Keeping one of them makes the index in heard a
        // timeline frame, as playback starts at 0 at the normal rate.
        for (std::size_t i = 0; i < out.size(); i += 2) heard.push_back(out[i]);
    }
    const auto s = scene_clock_snapshot(*r.audio.clock);
    {
        std::lock_guard lock(r.audio.clock->mutex);
        EXPECT_EQ(r.audio.clock->starved_frames, 0u);
    }
    EXPECT_EQ(s.position, length);
    EXPECT_FALSE(s.running);
    EXPECT_EQ(s.stop_reason, kSceneNoError);
    ASSERT_GE(heard.size(), length);
    const auto& seg1 = segment_of(*t.source, 1);
    // The second segment follows the first without a gap.
    for (std::size_t i = 0; i < 2000; ++i)
        ASSERT_NEAR(heard[seg1.start + i], t.ffmpeg[1][seg1.priming + i], 1e-6) << i;
}

TEST(SceneAudioThread, AMissingObjectOrATimelineWithoutNarrationStops) {
    ToneScene& t = tones();
    {
        auto source = t.scene.source({segment_of(*t.source, 0).object});
        ThreadRig r(source);
        scene_output_set_playing(r.audio, true);
        // The wait ends on the stop reason, which the audio thread sets when it fails to read the
        // object.
        r.queued();
        EXPECT_EQ(scene_clock_snapshot(*r.audio.clock).stop_reason, std::uint8_t(ScenePlaybackError::Access));
    }
    {
        auto source = t.scene.source();
        source->length += 5'000;  // past the narration
        ThreadRig r(source);
        scene_output_set_playing(r.audio, true);
        // The seek itself is accepted, as the target lies within the lengthened timeline. The stop
        // comes afterwards, when the thread finds no narration there.
        ASSERT_EQ(scene_clock_seek(r.audio, source->length - 10), kSceneNoError);
        r.queued();
        EXPECT_EQ(scene_clock_snapshot(*r.audio.clock).stop_reason, std::uint8_t(ScenePlaybackError::Decode));
    }
}

}  // namespace
