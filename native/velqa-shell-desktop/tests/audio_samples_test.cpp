/*
 * Follows sound from WAV bytes to mixed output frames. decode_wav_bytes turns 16-bit values into
 * floats, SamplePack decodes a sample once and lends out the result, and mix_from_cues builds
 * voices that read those shared buffers. The mix functions then pull, skip or count frames from
 * one position that moves forward. The built-in sounds are checked against fixed lengths, while
 * the mixing tests use tiny in-memory samples whose output can be worked out by hand.
 */
#include "velqa-shell-desktop/platform/audio_samples.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <thread>

#include "velqa-shell-desktop/platform/sound_assets.hpp"
#include "wav_fixture.hpp"

namespace velqa::shell {
namespace {

using testing::wav16;

// Frames per built-in sample, in pack order. Both the project's decoder and Python's wave module
// are held to these numbers.
constexpr std::array<std::size_t, 17> kFrames = {5733,   14112,  8427,   4410,  5292,  48510,  167580, 12672, 149940,
                                                 220500, 233471, 176400, 52920, 39690, 176400, 52920,  220500};

TEST(AudioSamples, DecodesSixteenBitValues) {
    auto d = decode_wav_bytes(wav16({-32768, 16384, 0, 32767, -1}, 44100, true));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->sample_rate, 44100u);
    // Values are divided by 32768, so -32768 becomes exactly -1 while 32767 stays just below 1.
    EXPECT_EQ(d->samples, (std::vector<float>{-1.0f, 0.5f, 0.0f, 32767.0f / 32768.0f, -1.0f / 32768.0f}));

    // The rate is reported as the file gives it; decoding does not resample to 44100.
    auto slow = decode_wav_bytes(wav16({1, 2}, 22050));
    ASSERT_TRUE(slow);
    EXPECT_EQ(slow->sample_rate, 22050u);

    // A file without frames is valid and keeps its rate, unlike the cut-off header below, which
    // fails.
    auto empty = decode_wav_bytes(wav16({}, 44100));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->samples.empty());
    EXPECT_EQ(empty->sample_rate, 44100u);

    const std::vector<std::uint8_t> junk = {'R', 'I', 'F', 'F', 0, 0};
    EXPECT_FALSE(decode_wav_bytes(junk));
    EXPECT_FALSE(decode_wav_bytes({}));
}

TEST(AudioSamples, BuiltInPackHasTheLengthsThePlayerAssumes) {
    // Two bytes per frame plus a header: 2 * 5733 + 78 = 11544 for the first file. The last five
    // have a 44-byte header, as in 2 * 52920 + 44 = 105884.
    constexpr std::array<std::size_t, 17> kBytes = {11544,  28302, 16932,  8898,   10662,  97098,
                                                    335238, 25422, 299958, 441078, 467020, 352878,
                                                    105884, 79424, 352844, 105884, 441044};
    SamplePack pack;
    std::jthread worker = start_audio_decode(pack);
    // Joined before counting, because the worker may still be decoding until then.
    worker.join();
    EXPECT_EQ(pack.decode_count(), 17u);
    for (std::size_t i = 0; i < 17; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(embedded_sample_wav(i).size(), kBytes[i]);
        const DecodedSample& s = pack.decoded(i);
        EXPECT_EQ(s.samples.size(), kFrames[i]);
        EXPECT_EQ(s.sample_rate, 44100u);
        float peak = 0;
        for (float v : s.samples) peak = std::max(peak, std::fabs(v));
        EXPECT_GT(peak, 0.5f);  // a sound, not silence
    }
    // Reading all the samples decoded nothing a second time.
    EXPECT_EQ(pack.decode_count(), 17u);
    EXPECT_FALSE(embedded_ambient_track().empty());
}

TEST(AudioSamples, GeneratedFilesAsPythonWaveReadsThem) {
    // Prints rate, channels, bytes per value and frames for each file. Error output is merged in,
    // so a Python failure shows up in the comparison.
    const std::string cmd =
        "python3 -c \"import wave,sys\n"
        "for i in range(17):\n"
        "  w=wave.open(sys.argv[1]+'/sample-%02d.wav'%i)\n"
        "  print(w.getframerate(),w.getnchannels(),w.getsampwidth(),w.getnframes())\" '" VELQA_BINARY_DIR
        "/assets/sounds' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    std::string want;
    for (std::size_t i = 0; i < 17; ++i) want += "44100 1 2 " + std::to_string(kFrames[i]) + "\n";
    EXPECT_EQ(out, want);
}

TEST(AudioSamples, ConcurrentCallersShareOneDecoding) {
    testing::TestPackFiles files;
    // A long sample makes it likelier that the threads meet while the decoding is still running.
    std::vector<std::int16_t> long_sample(400000, 1000);
    for (auto& f : files.files) f = wav16({1});
    files.files[9] = wav16(long_sample);
    SamplePack pack(files.spans());
    std::vector<const DecodedSample*> seen(8, nullptr);
    {
        std::vector<std::jthread> threads;
        // Each thread writes only its own slot, so no lock is needed; leaving the block joins them
        // all before seen is read.
        for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = &pack.decoded(9); });
    }
    for (const DecodedSample* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_EQ(seen[0]->samples.size(), long_sample.size());
    EXPECT_EQ(pack.decode_count(), 1u);
}

// A pack whose sample i is given; the rest hold one zero.
struct SampleFixture {
    // Must stay declared before pack, which is built from spans over these bytes.
    testing::TestPackFiles files;
    SamplePack pack;
    explicit SampleFixture(std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> given)
        : files(make(std::move(given))), pack(files.spans()) {}
    static testing::TestPackFiles make(std::vector<std::pair<std::size_t, std::vector<std::uint8_t>>> given) {
        testing::TestPackFiles f;
        for (auto& file : f.files) file = wav16({0});
        for (auto& [i, bytes] : given) f.files[i] = std::move(bytes);
        return f;
    }
};

TEST(AudioSamples, MixVoicesFromCues) {
    SampleFixture fx({{3, wav16({0, 16384, -16384, 8192})}, {4, wav16(std::vector<std::int16_t>(100, 0))}});
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    constexpr float kInf = std::numeric_limits<float>::infinity();
    struct Case {
        const char* name;
        std::vector<SampleCue> cues;
        std::uint64_t len;
        std::size_t voices;
    };
    // Length is frames divided by speed, rounded up: 100 / 3 gives 34. A cue whose speed is zero,
    // negative or not finite, or whose gain is not finite, adds no voice, and the longest
    // remaining voice sets the length.
    const std::vector<Case> cases = {
        {"speed 1", {{4, 1.0f, 1.0f}}, 100, 1},
        {"speed 2 halves", {{4, 1.0f, 2.0f}}, 50, 1},
        {"speed 0.5 doubles", {{4, 1.0f, 0.5f}}, 200, 1},
        {"speed 3 rounds up", {{4, 1.0f, 3.0f}}, 34, 1},
        {"speed 0", {{4, 1.0f, 0.0f}}, 0, 0},
        {"negative speed", {{4, 1.0f, -1.0f}}, 0, 0},
        {"not-a-number speed", {{4, 1.0f, kNan}}, 0, 0},
        {"infinite speed", {{4, 1.0f, kInf}}, 0, 0},
        {"not-a-number gain", {{4, kNan, 1.0f}}, 0, 0},
        {"infinite gain", {{4, kInf, 1.0f}}, 0, 0},
        {"longest voice wins", {{3, 1.0f, 1.0f}, {4, 0.5f, 1.0f}, {4, 1.0f, kNan}}, 100, 2},
        {"a tiny speed is capped at 60 s", {{4, 1.0f, 1e-30f}}, kMaxVoiceFrames, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Mix m = mix_from_cues(fx.pack, c.cues);
        EXPECT_EQ(m.len, c.len);
        EXPECT_EQ(m.voices.size(), c.voices);
        EXPECT_EQ(m.pos, 0u);
        EXPECT_EQ(m.sample_rate, 44100u);
    }
    const std::vector<SampleCue> twice = {{4, 1.0f, 1.0f}, {4, 0.3f, 2.0f}};
    Mix shared = mix_from_cues(fx.pack, twice);
    // Voices point into the pack's buffer and do not copy it, so the pack has to outlive the mix.
    EXPECT_EQ(shared.voices[0].samples.data(), shared.voices[1].samples.data());
    EXPECT_EQ(shared.voices[0].samples.data(), fx.pack.decoded(4).samples.data());
    EXPECT_EQ(fx.pack.decode_count(), 2u);  // indices 3 and 4, each once
}

TEST(AudioSamples, MixFramesInterpolateAndClip) {
    // 0, 0.5, -0.5, 0.25 at 44.1 kHz, and a long constant 0.5.
    SampleFixture fx({{3, wav16({0, 16384, -16384, 8192})}, {5, wav16(std::vector<std::int16_t>(10, 16384))}});
    auto frames = [&](std::vector<SampleCue> cues) {
        Mix m = mix_from_cues(fx.pack, cues);
        std::vector<float> out;
        while (auto v = mix_next(m)) out.push_back(*v);
        // Once the end is reached, asking again still gives nothing.
        EXPECT_FALSE(mix_next(m));
        return out;
    };
    EXPECT_EQ(frames({{3, 1.0f, 1.0f}}), (std::vector<float>{0.0f, 0.5f, -0.5f, 0.25f}));
    // Doubling 0.5 gives 1.0, which is clipped to 0.95; 0.25 becomes 0.5 and passes unchanged.
    EXPECT_EQ(frames({{3, 2.0f, 1.0f}}), (std::vector<float>{0.0f, 0.95f, -0.95f, 0.5f}));
    // Speed 2 reads positions 0 and 2.
    EXPECT_EQ(frames({{3, 1.0f, 2.0f}}), (std::vector<float>{0.0f, -0.5f}));
    // Half speed reads between neighbours: position 0.5 gives 0.25. Position 3.5 lies between 0.25
    // and silence after the end, hence 0.125.
    EXPECT_EQ(frames({{3, 1.0f, 0.5f}}), (std::vector<float>{0.0f, 0.25f, 0.5f, 0.0f, -0.5f, -0.125f, 0.25f, 0.125f}));
    // Four voices of 0.5 add up to 2.0, so clipping applies to the sum.
    const auto loud = frames({{5, 1.0f, 1.0f}, {5, 1.0f, 1.0f}, {5, 1.0f, 1.0f}, {5, 1.0f, 1.0f}});
    EXPECT_EQ(loud.size(), 10u);
    for (float v : loud) EXPECT_EQ(v, 0.95f);
    // A negative gain is accepted and flips the sign, so the lower limit is tested too.
    for (float v : frames({{5, -1.0f, 1.0f}, {5, -1.0f, 1.0f}})) EXPECT_EQ(v, -0.95f);
    // A shorter voice stops adding once its length is reached.
    EXPECT_EQ(frames({{3, 1.0f, 1.0f}, {5, 0.1f, 1.0f}}).back(), 0.05f);
}

TEST(AudioSamples, MixReadAndSkip) {
    SampleFixture fx({{3, wav16({0, 16384, -16384, 8192})}});
    const std::vector<SampleCue> cue = {{3, 1.0f, 1.0f}};
    Mix m = mix_from_cues(fx.pack, cue);
    mix_skip(m, 1);
    std::array<float, 8> out{};
    // The return value is the number of frames delivered: three are left after the skip, although
    // the buffer holds eight.
    EXPECT_EQ(mix_read(m, out), 3u);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[2], 0.25f);
    Mix n = mix_from_cues(fx.pack, cue);
    EXPECT_EQ(mix_remaining(n), 4u);
    EXPECT_DOUBLE_EQ(mix_duration_s(n), 4.0 / 44100);
    mix_skip(n, 2);
    EXPECT_EQ(mix_remaining(n), 2u);
    // Seeking is refused, even back to the start, and leaves the position at 2.
    const auto seek = mix_seek(n, 0.0);
    ASSERT_FALSE(seek);
    EXPECT_NE(seek.error().find("velqa_shell_desktop::audio_out::audio_samples::Mix"), std::string::npos);
    EXPECT_EQ(n.pos, 2u);
    // A skip past the end stops at len, so the remaining count cannot go below zero.
    mix_skip(n, 1000);
    EXPECT_EQ(n.pos, n.len);
    EXPECT_FALSE(mix_next(n));
}

}  // namespace
}  // namespace velqa::shell
