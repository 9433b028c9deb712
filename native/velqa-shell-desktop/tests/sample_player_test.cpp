/*
 * Drives the sample player frame by frame with a hand-moved clock, then the real audio output
 * through SDL's disk driver. Samples hold constant levels, so one output value tells which sounds
 * are being mixed and whether the ambient track is ducked. Sounds go in through play, which picks
 * a channel and may set the duck's end; render then mixes the channels with the ambient. The duck
 * follows the clock while the mix follows rendered frames, so the tests must move both.
 */
#include "velqa-shell-desktop/platform/sample_player.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

#include "scratch_dir.hpp"
#include "velqa-shell-desktop/platform/sound_assets.hpp"
#include "velqa-shell-desktop/platform/sound_decode.hpp"
#include "velqa-shell-desktop/platform/synth.hpp"
#include "wav_fixture.hpp"

namespace velqa::shell {
namespace {

using namespace std::chrono_literals;
using testing::wav16;
using world::SoundRecipe;

// A clock the test moves by hand; read from the audio thread too.
struct FakeClock {
    // Starts well above zero, so the instants are ordinary positive times and none looks like an
    // unset one.
    std::atomic<std::int64_t> ns{1'000'000'000'000};
    AudioNow fn() {
        // Captures this, so the clock must not move or die while a player still holds the
        // function.
        return [this] { return AudioClock::time_point(std::chrono::nanoseconds(ns.load())); };
    }
    AudioClock::time_point now() const { return AudioClock::time_point(std::chrono::nanoseconds(ns.load())); }
    void advance(std::chrono::nanoseconds d) { ns += d.count(); }
};

// Sample i of the test pack holds constant values: 0.01 for the ordinary ones, 0.1 for
// the ducking ones; 5 lasts 0.5 s and 8 lasts 0.1 s.
std::vector<std::int16_t> constant(std::size_t frames, double v) {
    // Scaling by 32768 gives 328 for 0.01 and 3277 for 0.1. The rounding error is why mixed levels
    // are compared with a small tolerance.
    return std::vector<std::int16_t>(frames, static_cast<std::int16_t>(std::lround(v * 32768)));
}

// Members are destroyed in reverse order, so the player goes before the pack, the clock and the
// bytes it was made from. Keep the player last.
struct Fixture {
    testing::TestPackFiles files;
    std::vector<std::uint8_t> ambient = wav16(constant(1000, 0.25));  // loops every 1000 frames
    FakeClock clock;
    std::unique_ptr<SamplePack> pack;
    std::unique_ptr<SamplePlayer> player;

    Fixture() {
        // Ordinary samples last 44100 frames, one second, and ducking ones 4410 frames, a tenth of
        // a second. Samples 5 and 8 are then set by hand because the ducking test relies on their
        // lengths.
        for (std::size_t i = 0; i < 17; ++i) {
            files.files[i] = is_ducking_sample(i) ? wav16(constant(4410, 0.1)) : wav16(constant(44100, 0.01));
        }
        files.files[5] = wav16(constant(22050, 0.1));
        files.files[8] = wav16(constant(4410, 0.1));
        pack = std::make_unique<SamplePack>(files.spans());
        player = SamplePlayer::create(*pack, ambient, clock.fn());
    }
    std::vector<float> render(std::size_t frames) {
        std::vector<float> out(frames);
        player->render(out);
        return out;
    }
};

SoundRecipe sample(std::uint64_t index, float gain = 1.0f, float pitch = 1.0f) {
    SoundRecipe r;
    r.layers = {{index, gain, pitch}};
    return r;
}

// The track's level times the ambient's share of the volume: 0.1125 at full volume.
constexpr float kAmbient = 0.25f * 0.45f;

TEST(SamplePlayer, StartsQuietWithTheAmbientPaused) {
    Fixture fx;
    ASSERT_TRUE(fx.player);
    EXPECT_TRUE(fx.player->ambient_paused());
    EXPECT_EQ(fx.player->volume(), 1.0f);
    EXPECT_TRUE(fx.player->enabled());
    EXPECT_EQ(fx.player->next_channel(), 0u);
    EXPECT_FALSE(fx.player->duck_until());
    // Exact zeros are expected, since a paused ambient and empty channels add nothing that could
    // be rounded.
    for (float v : fx.render(256)) ASSERT_EQ(v, 0.0f);
    // A track the decoder refuses, or one not at 44.1 kHz mono, gives no player.
    const std::vector<std::uint8_t> junk = {1, 2, 3};
    EXPECT_FALSE(SamplePlayer::create(*fx.pack, junk));
    const auto stereo = wav16({1, 2, 3, 4}, 44100, false, 2);
    EXPECT_FALSE(SamplePlayer::create(*fx.pack, stereo));
    const auto slow = wav16({1, 2}, 22050);
    EXPECT_FALSE(SamplePlayer::create(*fx.pack, slow));
}

TEST(SamplePlayer, BuiltInAmbientTrackLoopsSeamlessly) {
    auto decoder = SoundDecoder::open(embedded_ambient_track());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(decoder->sample_rate(), 44100u);
    EXPECT_EQ(decoder->channels(), 1u);
    std::vector<std::int16_t> all, buf(4096);
    // A read of zero frames ends the loop; n may be smaller than the buffer, so only the first n
    // values are copied.
    while (std::size_t n = decoder->read(buf))
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(n));
    ASSERT_GT(all.size(), 44100u * 10);
    // The step from the last value back to the first is no bigger than a step inside the track.
    int largest = 0;
    // The 16-bit values are promoted to int before subtraction, so even a swing from lowest to
    // highest can't overflow.
    for (std::size_t i = 1; i < all.size(); ++i) largest = std::max(largest, std::abs(all[i] - all[i - 1]));
    EXPECT_LE(std::abs(all.front() - all.back()), largest);
    EXPECT_GT(largest, 0);

    SamplePack pack;
    auto player = SamplePlayer::create(pack, embedded_ambient_track());
    ASSERT_TRUE(player);
    player->set_music(true);
    std::vector<float> out(44100);
    player->render(out);
    float peak = 0;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.05f);
    // A full-scale track value of 1 times the ambient's 0.45 is the highest level that can come
    // out.
    EXPECT_LE(peak, 0.45f);
}

TEST(SamplePlayer, VolumeIsClamped) {
    struct Case {
        float given, stored;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // Finite values are clamped to 0..1, but anything not finite becomes 0, so plus infinity gives
    // silence and not full volume.
    for (const Case c :
         {Case{1.5f, 1.0f}, Case{-0.2f, 0.0f}, Case{nan, 0.0f}, Case{inf, 0.0f}, Case{-inf, 0.0f}, Case{0.3f, 0.3f}}) {
        SCOPED_TRACE(c.given);
        Fixture fx;
        fx.player->set_volume(c.given);
        EXPECT_EQ(fx.player->volume(), c.stored);
        EXPECT_FLOAT_EQ(fx.player->ambient_volume(), c.stored * 0.45f);
        EXPECT_EQ(fx.player->channel_volume(3), c.stored);
        fx.player->set_enabled(false);
        // Switching off silences the effect channels without touching the stored volume or the
        // ambient's. At 0.3 the ambient stays at 0.135, and setting the volume again while off
        // must not bring the channels back.
        EXPECT_EQ(fx.player->channel_volume(3), 0.0f);
        fx.player->set_volume(c.given);
        EXPECT_EQ(fx.player->channel_volume(3), 0.0f);
        EXPECT_FLOAT_EQ(fx.player->ambient_volume(), c.stored * 0.45f);
    }
}

TEST(SamplePlayer, OrdinarySoundsRotateOverFifteenChannels) {
    Fixture fx;
    fx.player->play(sample(0, 5.0f));  // 0.05 on channel 0
    for (std::size_t i = 1; i < 15; ++i) {
        EXPECT_EQ(fx.player->next_channel(), i);
        fx.player->play(sample(1));
    }
    EXPECT_EQ(fx.player->next_channel(), 0u);
    // One sound at 0.05 and fourteen at 0.01 add up to 0.19, which shows that the fifteen channels
    // sound together.
    EXPECT_NEAR(fx.render(64)[10], 0.05f + 14 * 0.01f, 5e-4f);
    fx.player->play(sample(2));  // the sixteenth cuts channel 0
    EXPECT_EQ(fx.player->next_channel(), 1u);
    // A count of one means the new sound replaced the old one and was not queued behind it. The
    // level drops from 0.19 to 0.15 as the 0.05 goes.
    EXPECT_EQ(fx.player->queued(0), 1u);
    EXPECT_EQ(fx.player->queued(kDuckChannel), 0u);
    EXPECT_NEAR(fx.render(64)[10], 15 * 0.01f, 5e-4f);
}

TEST(SamplePlayer, NothingPlays) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    SoundRecipe rejected;
    // A zero pitch, a negative pitch and a gain that is not a number each rule out their layer.
    // With no layer left, the recipe must neither duck nor use up a channel, although its sample
    // numbers are ducking ones.
    rejected.layers = {{5, 1.0f, 0.0f}, {8, 1.0f, -1.0f}, {9, nan, 1.0f}};  // ducking numbers, all refused
    SoundRecipe silent_synth;
    silent_synth.partials = {{440, 0.0f, 1.0f, 0.0f, 0}};
    for (const SoundRecipe* r : {&rejected, &silent_synth}) {
        Fixture fx;
        fx.player->play(*r);
        EXPECT_EQ(fx.player->next_channel(), 0u);
        EXPECT_FALSE(fx.player->duck_until());
        for (std::size_t c = 0; c < kEffectChannels; ++c) EXPECT_EQ(fx.player->queued(c), 0u);
    }
    Fixture off;
    off.player->set_enabled(false);
    off.player->play(sample(5));
    off.player->play(sample(1));
    EXPECT_EQ(off.player->next_channel(), 0u);
    EXPECT_FALSE(off.player->duck_until());
    // The counts are unsigned, so a sum of zero proves that both are zero.
    EXPECT_EQ(off.player->queued(kDuckChannel) + off.player->queued(0), 0u);
}

TEST(SamplePlayer, SynthesisedSoundsPlayAtTheVolume) {
    Fixture fx;
    SoundRecipe tone;
    tone.partials = {{440, 0.05f, 0.5f, 0.0f, 0}};
    const std::vector<float> want = render_sound_recipe(tone, 44100);
    fx.player->set_volume(0.5f);
    fx.player->play(tone);
    EXPECT_EQ(fx.player->queued(0), 1u);
    // Ten extra frames show that the channel falls silent once the tone has run out.
    const auto out = fx.render(want.size() + 10);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_FLOAT_EQ(out[i], 0.5f * want[i]) << i;
    EXPECT_EQ(out[want.size() + 5], 0.0f);
}

TEST(SamplePlayer, DuckingSoundsTakeChannelFifteenAndLowerTheAmbient) {
    Fixture fx;
    fx.player->set_music(true);
    // Frame 2400 lies in the third pass over the 1000-frame track.
    EXPECT_FLOAT_EQ(fx.render(2500)[2400], kAmbient);  // loops past 1000 frames

    const auto t0 = fx.clock.now();
    SoundRecipe mixed = sample(5);
    mixed.layers.push_back({1, 1.0f, 1.0f});  // one ducking layer is enough
    fx.player->play(mixed);
    EXPECT_EQ(fx.player->queued(kDuckChannel), 1u);
    EXPECT_EQ(fx.player->next_channel(), 0u);
    // The mixed sound ends with its longest layer: sample 5 lasts 0.5 s, but sample 1 lasts 1 s,
    // so the duck ends one second after t0.
    const auto first_end = t0 + std::chrono::duration_cast<AudioClock::duration>(std::chrono::duration<float>(1.0f));
    ASSERT_TRUE(fx.player->duck_until());
    EXPECT_NEAR(std::chrono::duration<double>(*fx.player->duck_until() - first_end).count(), 0.0, 1e-6);

    fx.clock.advance(100ms);
    // Sample 8 would end its own duck 200 ms after t0, earlier than the end already set, so the
    // later one must win.
    fx.player->play(sample(8));  // 0.1 s: cuts the first, keeps the later end
    EXPECT_EQ(fx.player->queued(kDuckChannel), 1u);
    EXPECT_NEAR(std::chrono::duration<double>(*fx.player->duck_until() - first_end).count(), 0.0, 1e-6);

    // The stage refreshes once per 882 frames (20 ms); the 2500 frames above left it 146
    // frames short of a refresh, so its gain changes exactly at the next boundaries.
    auto out = fx.render(146 + 882);
    // A level of 0.1 over the ambient belongs to sample 8 alone; had the first sound gone on, its
    // second layer would make it 0.11.
    EXPECT_NEAR(out[0], kAmbient + 0.1f, 5e-4f);  // old gain for the rest of the period
    EXPECT_NEAR(out[146], kAmbient * kDuckedGain + 0.1f, 5e-4f);
    fx.clock.advance(200ms);  // the second sound's end has passed, the first's has not
    out = fx.render(4410);
    // Sample 8 has 4410 frames and 1028 are already played, so it ends at frame 3382 of this
    // block. At frame 4000 just the ducked ambient is left.
    EXPECT_FLOAT_EQ(out[4000], kAmbient * kDuckedGain);
    fx.clock.advance(800ms);  // now past both; that block ended on a boundary
    out = fx.render(882);
    EXPECT_FLOAT_EQ(out[0], kAmbient);
    EXPECT_TRUE(fx.player->duck_until());  // nobody clears the passed instant
}

TEST(SamplePlayer, StopAllAndSwitchingOffRestoreTheAmbient) {
    for (bool switch_off : {false, true}) {
        SCOPED_TRACE(switch_off);
        Fixture fx;
        fx.player->set_music(true);
        fx.player->play(sample(9));
        fx.player->play(sample(1));
        // On a fresh player the first frame is a refresh boundary, so the ducked gain already
        // holds at frame 5.
        EXPECT_NEAR(fx.render(882)[5], kAmbient * kDuckedGain + 0.1f + 0.01f, 5e-4f);
        if (switch_off)
            fx.player->set_enabled(false);
        else
            fx.player->stop_all();
        EXPECT_FALSE(fx.player->duck_until());
        EXPECT_EQ(fx.player->queued(kDuckChannel) + fx.player->queued(0), 0u);
        // The previous block was exactly one 882-frame period, so the restored gain shows from
        // this block's start.
        EXPECT_FLOAT_EQ(fx.render(882)[5], kAmbient);
        EXPECT_EQ(fx.player->channel_volume(0), switch_off ? 0.0f : 1.0f);
        fx.player->set_music(false);
        EXPECT_EQ(fx.render(16)[3], 0.0f);
    }
}

TEST(SamplePlayer, TinyPitchDucksAtMostAMinute) {
    Fixture fx;
    const auto t0 = fx.clock.now();
    // Divided by this pitch, a tenth of a second becomes about 1e29 s, far more than a nanosecond
    // clock can count, so the length has to be capped before it is turned into a clock duration.
    fx.player->play(sample(16, 1.0f, 1e-30f));
    ASSERT_TRUE(fx.player->duck_until());
    EXPECT_LE(*fx.player->duck_until() - t0, std::chrono::duration_cast<AudioClock::duration>(kMaxDuck));
    // The lower bound shows that the duck was shortened to the cap and not dropped.
    EXPECT_GE(*fx.player->duck_until() - t0, 59s);
}

}  // namespace
}  // namespace velqa::shell

namespace velqa::shell {
namespace {

// Runs of one level lasting at least 50 ms (at 48 kHz), neighbours of the same level merged.
// The converter to the device's rate ripples a level by a few thousandths.
std::vector<float> plateaus(const std::vector<float>& s) {
    std::vector<float> levels;
    std::size_t start = 0;
    // Running one step past the end closes the last run too. Empty input never enters the loop and
    // gives no levels.
    for (std::size_t i = 1; i <= s.size(); ++i) {
        // Values are compared with the run's first one, not their neighbour, so a slow drift also
        // ends a run.
        if (i < s.size() && std::fabs(s[i] - s[start]) < 4e-3f) continue;
        // Short transitions are dropped, and a level that returns after a blip is not listed
        // twice: 0.1125, a few stray frames and 0.1125 again give one entry.
        if (i - start >= 2400 && (levels.empty() || std::fabs(levels.back() - s[start]) > 1e-2f)) {
            levels.push_back(s[start]);
        }
        start = i;
    }
    return levels;
}

// Runs in real time. SDL's disk driver writes the device's output to a file, and the environment
// must name the driver and file before the output is opened.
TEST(AudioOutSlow, DiskDeviceShowsRotationAmbientAndDucking) {
    testing::ScratchDir dir;
    const std::string file = (dir.path() / "out.raw").string();
    ::setenv("SDL_AUDIODRIVER", "disk", 1);
    ::setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);

    testing::TestPackFiles files;
    for (auto& f : files.files) f = wav16(constant(44100, 0.01));
    files.files[0] = wav16(constant(44100, 0.05));
    files.files[5] = wav16(constant(44100, 0.1));  // 1 s
    files.files[8] = wav16(constant(13230, 0.1));  // 0.3 s
    files.files[9] = wav16(constant(44100, 0.1));
    const std::vector<std::uint8_t> ambient = wav16(constant(1000, 0.25));
    {
        // The enclosing block destroys the output before the file is read, so the device is closed
        // by then.
        SamplePack pack(files.spans());
        OpenedAudioOut opened = open_audio_out(pack, ambient);
        ASSERT_FALSE(opened.silent);
        AudioOut& out = *opened.out;
        out.set_volume(1.0f);
        out.set_music(true);
        std::this_thread::sleep_for(400ms);
        out.play(sample(5));
        std::this_thread::sleep_for(150ms);
        out.play(sample(8));  // cuts the first on channel 15; the duck lasts to the first's end
        std::this_thread::sleep_for(1400ms);
        // Channel 0 begins with the louder sample 0 and is cut straight away by the sixteenth
        // sound. The steady level is therefore fifteen times 0.01; a sixteenth channel would leave
        // it higher.
        for (int i = 0; i < 15; ++i) out.play(sample(i == 0 ? 0 : 1));
        out.play(sample(2));  // the sixteenth: channel 0 again
        std::this_thread::sleep_for(500ms);
        // The ordinary sounds last a second but only half of one has passed, so it is this call
        // that ends them.
        out.stop_all();
        std::this_thread::sleep_for(300ms);
        out.play(sample(9));
        std::this_thread::sleep_for(300ms);
        out.set_enabled(false);
        std::this_thread::sleep_for(300ms);
    }
    ::unsetenv("SDL_AUDIODRIVER");
    ::unsetenv("SDL_DISKAUDIOFILE");

    // The device plays 48 kHz stereo: the effects, converted, on both channels alike.
    const std::string raw = testing::read_text(file);
    // The division drops any bytes of an incomplete last value, and memcpy avoids reading floats
    // through a char pointer.
    std::vector<float> both(raw.size() / sizeof(float));
    std::memcpy(both.data(), raw.data(), both.size() * sizeof(float));
    std::vector<float> s;
    for (std::size_t i = 0; i + 1 < both.size(); i += 2) {
        ASSERT_EQ(both[i], both[i + 1]) << i;
        s.push_back(both[i]);
    }
    ASSERT_GT(s.size(), 48000u * 3);
    const float a = kAmbient, ducked = kAmbient * kDuckedGain;
    // Samples 5 and 8 share the level 0.1, so the cut between them leaves one plateau. The ducked
    // ambient alone follows until the first sound's full second is over.
    const std::vector<float> want = {a, ducked + 0.1f, ducked, a, a + 15 * 0.01f, a, ducked + 0.1f, a};
    const std::vector<float> got = plateaus(s);
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(got);
    // The tolerance is half of one ordinary sound's 0.01, so a missing or extra sound would still
    // be noticed.
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_NEAR(got[i], want[i], 5e-3f) << i;
}

}  // namespace
}  // namespace velqa::shell
