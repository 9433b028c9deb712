/*
 * Checks sound output from conversion to finished file: float samples become 16-bit mono WAV
 * bytes, those bytes reach disk, and the audio dump and launch audio modes write whole sounds the
 * same way. The byte layout is compared against a literal header, while files on disk are read
 * back by Python's wave module, so writer and reader share no code. File tests work in a scratch
 * directory of their own.
 */
#include "velqa-shell-desktop/platform/wav.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <limits>

#include "scratch_dir.hpp"
#include "velqa-shell-desktop/platform/audio_samples.hpp"
#include "velqa-shell-desktop/platform/audio_test_modes.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::ScratchDir;

// Returns frame rate, channels, bytes per sample and frame count on one line. Standard error is
// merged in, so when Python is missing or rejects the file, its message appears in the failed
// comparison.
std::string python_wave(const fs::path& file) {
    const std::string cmd =
        "python3 -c \"import wave,sys; w=wave.open(sys.argv[1]); "
        "print(w.getframerate(), w.getnchannels(), w.getsampwidth(), w.getnframes())\" '" +
        file.string() + "' 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return "popen failed";
    std::string out;
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    pclose(p);
    return out;
}

TEST(Wav, GoldenHeaderAndSampleValues) {
    const std::vector<float> s = {1.0f,
                                  -1.0f,
                                  2.0f,
                                  -3.0f,
                                  0.5f,
                                  -0.5f,
                                  0.0f,
                                  std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity()};
    const std::string bytes = wav_mono16_bytes(s);
    // The explicit length 44 keeps the embedded zero bytes, at which a plain C string would end.
    // "data" begins a new literal because its d and a are hex digits and would extend the escape
    // before it. With 9 samples the data size is 18 (0x12) and the RIFF size 36 + 18 = 54 (0x36).
    const std::string header(
        "RIFF\x36\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00\x01\x00\x44\xac\x00\x00"
        "\x88\x58\x01\x00\x02\x00\x10\x00"
        "data\x12\x00\x00\x00",
        44);
    ASSERT_EQ(bytes.size(), 44u + 2 * s.size());
    EXPECT_EQ(bytes.substr(0, 44), header);
    // Full scale is 32767 on both sides, so -32768 is not produced. 0.5 gives 16383.5, cut toward
    // zero to 16383; 2 and -3 clamp, but NaN and infinity become silence.
    const std::vector<std::int16_t> want = {32767, -32767, 32767, -32767, 16383, -16383, 0, 0, 0};
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto lo = static_cast<std::uint8_t>(bytes[44 + 2 * i]);
        const auto hi = static_cast<std::uint8_t>(bytes[45 + 2 * i]);
        EXPECT_EQ(static_cast<std::int16_t>(lo | (hi << 8)), want[i]) << i;
    }
}

TEST(Wav, WritesAPrivateFileAndRenamesItOverTheTarget) {
    ScratchDir dir;
    const fs::path target = dir.path() / "out.wav";
    const fs::path victim = dir.path() / "victim";
    testing::write_text(victim, "keep");
    fs::create_symlink(victim, target);  // planted by someone else: must not be followed
    const std::vector<float> s(1000, 0.25f);
    ASSERT_TRUE(write_wav_mono16(target, s));
    // is_symlink looks at the entry itself, so this shows that the link was replaced, not written
    // through.
    EXPECT_FALSE(fs::is_symlink(target));
    EXPECT_EQ(read_text(victim), "keep");
    struct stat st {};
    ASSERT_EQ(::stat(target.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u);
    EXPECT_EQ(python_wave(target), "44100 1 2 1000\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 2);  // no temporary left

    const auto missing = write_wav_mono16(dir.path() / "no" / "such" / "x.wav", s);
    ASSERT_FALSE(missing);
    EXPECT_NE(missing.error().find("Không có tệp hoặc thư mục này"), std::string::npos) << missing.error();
}

TEST(AudioTestModes, AudioDumpWritesTheContactAndTheShatter) {
    ScratchDir dir;
    const std::string line = run_audio_dump(dir.path());
    EXPECT_EQ(line, "[shell] audio_dump → " + (dir.path() / "tarsu_clink.wav").string() + " + " +
                        (dir.path() / "tarsu_impact.wav").string());
    // 0.075 × 44100 is 3307.5, rounded down.
    EXPECT_EQ(python_wave(dir.path() / "tarsu_clink.wav"), "44100 1 2 3307\n");  // 0.075 s
    EXPECT_EQ(python_wave(dir.path() / "tarsu_impact.wav"), "44100 1 2 28664\n");
}

TEST(AudioTestModes, LaunchPeakLimit) {
    struct Case {
        float peak;
        float scale;
    };
    // Peaks up to 0.95 pass unchanged; 1.9 is scaled by 0.95 / 1.9 = 0.5. The largest sample is
    // negative, so the peak must be taken from magnitudes.
    for (const Case c : {Case{0.95f, 1.0f}, Case{0.5f, 1.0f}, Case{1.9f, 0.5f}, Case{0.2f, 1.0f}}) {
        SCOPED_TRACE(c.peak);
        std::vector<float> b = {0.1f, -c.peak, c.peak / 2};
        // The returned peak is the one before scaling.
        EXPECT_EQ(limit_launch_peak(b), c.peak);
        EXPECT_FLOAT_EQ(b[0], 0.1f * c.scale);
        EXPECT_FLOAT_EQ(b[1], -c.peak * c.scale);
    }
}

TEST(AudioTestModesSlow, LaunchAudioRendersTheIntro) {
    ScratchDir dir;
    SamplePack pack;
    const std::vector<float> raw = render_launch_audio(pack);
    ASSERT_EQ(raw.size(), kLaunchAudioSamples);
    float peak = 0;
    // The size stands for "no sound found"; an all-silent render would pass the check on first,
    // but fails the one on peak.
    std::size_t first = raw.size();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        peak = std::max(peak, std::fabs(raw[i]));
        if (raw[i] != 0.0f && first == raw.size()) first = i;
    }
    EXPECT_GT(peak, 0.1f);
    // 735 samples are 44100 / 60, one sixtieth of a second.
    EXPECT_GE(first, 735u);  // nothing before the first frame's cue
    // Rendering again from the same pack must repeat every sample exactly.
    EXPECT_EQ(render_launch_audio(pack), raw);

    const std::string line = run_launch_audio(pack, dir.path());
    EXPECT_EQ(line,
              fmt::format("[shell] launch_audio → {} (đỉnh {:.2f})", (dir.path() / "tarsu_launch.wav").string(), peak));
    // 308700 / 44100 is exactly 7 seconds.
    EXPECT_EQ(python_wave(dir.path() / "tarsu_launch.wav"), "44100 1 2 308700\n");
}

}  // namespace
}  // namespace velqa::shell
