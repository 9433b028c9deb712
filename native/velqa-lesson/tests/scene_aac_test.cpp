// ADTS framing of narration segments: frames with and without CRC, the faults that end a
// stream, the frame limit, and a tone encoded by ffmpeg counted as ffprobe counts it.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include <unistd.h>

#include "scene_fixture.hpp"
#include "velqa-lesson/scene.hpp"

namespace velqa::lesson {
namespace {

using namespace scene_testing;
using lesson_gen::synthetic_adts;

// Frames come back as offsets into the input, so a result stays usable after a temporary string
// passed here is gone.
std::expected<AacPackets, SceneError> split(const std::string& s) { return decode_scene_aac_packets(as_bytes(s)); }

TEST(SceneAacPackets, FramesWithAndWithoutCrc) {
    for (const bool crc : {false, true}) {
        const std::string s = synthetic_adts(7, 5, 20, 3, 2, crc);
        const auto p = split(s);
        ASSERT_TRUE(p) << crc;
        ASSERT_EQ(p->frames.size(), 5u);
        // A CRC adds two bytes to the seven-byte header. Without it frame 1 is bytes 27 to 54, end
        // excluded, and its payload starts at 34.
        const std::size_t header = crc ? 9 : 7;
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(p->frames[i].frame, (ByteRange{i * (header + 20), (i + 1) * (header + 20)}));
            EXPECT_EQ(p->frames[i].payload.begin, p->frames[i].frame.begin + header);
            EXPECT_EQ(p->frames[i].payload.size(), 20u);
        }
        EXPECT_EQ(p->sample_rate, 48'000u);
        EXPECT_EQ(p->channels, 2);
        // Five bits of object type 2, four of rate index 3, four of channel count 2 and three zero
        // bits: 00010 0011 0010 000 is 0x11 0x90. Index 4 with one channel gives 0x12 0x08 below.
        EXPECT_EQ(p->audio_specific_config, (std::array<std::uint8_t, 2>{0x11, 0x90}));
    }
    const auto mono44 = split(synthetic_adts(1, 2, 10, 4, 1));
    ASSERT_TRUE(mono44);
    EXPECT_EQ(mono44->sample_rate, 44'100u);
    EXPECT_EQ(mono44->audio_specific_config, (std::array<std::uint8_t, 2>{0x12, 0x08}));
}

TEST(SceneAacPackets, FaultsEndTheStream) {
    const std::string good = synthetic_adts(3, 4, 16);
    struct Case {
        const char* name;
        std::string bytes;
    };
    std::string he = good;
    he[2] = char((std::uint8_t(he[2]) & 0x3F) | 0x80);  // profile 2
    std::string layer = good;
    // This sets the two layer bits to 01, where ADTS fixes them at 00.
    layer[1] = char(0xF3);
    // The added frame is well formed alone; the stream fails because its rate differs from that of
    // the frames before it.
    std::string rate = good + synthetic_adts(4, 1, 16, 4);
    std::string channels = good + synthetic_adts(4, 1, 16, 3, 2);
    std::string blocks = good;
    // The low two bits hold the number of raw data blocks less one, so 01 means two.
    blocks[6] = char(0xFD);
    std::string sync = good;
    sync[0] = char(0xFE);
    std::string long_frame = good;
    // This byte holds the middle eight of 13 length bits, so 0xFF alone claims 255 * 8 = 2040
    // bytes, far more than four short frames.
    long_frame[4] = char(0xFF);  // frame length past the input
    std::string short_frame = synthetic_adts(3, 1, 0);  // length equal to its header
    std::string rate13 = good;
    // The mask clears the four index bits and keeps the rest; 13 is a reserved index with no rate.
    rate13[2] = char((std::uint8_t(rate13[2]) & 0xC3) | (13 << 2));
    const std::vector<Case> cases = {
        {"empty", ""},
        {"six bytes", good.substr(0, 6)},
        {"a trailing 5-byte fragment", good + good.substr(0, 5)},
        {"a frame of another sample rate", rate},
        {"a frame of other channels", channels},
        {"HE-AAC", he},
        {"layer bits", layer},
        {"two raw data blocks", blocks},
        {"no sync", sync},
        {"frame past the input", long_frame},
        {"frame no longer than its header", short_frame},
        {"sampling-frequency index 13", rate13},
    };
    // The unaltered stream must pass, or the refusals below would prove nothing about the altered
    // bytes.
    ASSERT_TRUE(split(good));
    for (const Case& c : cases) EXPECT_FALSE(split(c.bytes)) << c.name;
}

TEST(SceneAacPackets, TwoMillionFramesAndNoMore) {
    // The limit is inclusive, and one frame more refuses the whole stream instead of cutting it
    // short.
    std::string frames = synthetic_adts(9, 2'000'000, 1);
    EXPECT_EQ(split(frames)->frames.size(), 2'000'000u);
    frames += synthetic_adts(9, 1, 1);
    EXPECT_FALSE(split(frames));
}

TEST(SceneAacPackets, FfmpegToneFramesAsFfprobeCountsThem) {
    const auto aac = lesson_gen::ffmpeg_tone_adts(48'000 * 2 + 123);
    ASSERT_TRUE(aac) << aac.error();
    const auto p = split(*aac);
    ASSERT_TRUE(p);
    const std::string path = ::testing::TempDir() + "scene-tone-" + std::to_string(::getpid()) + ".aac";
    {
        // The inner scope closes the file, so ffprobe reads it complete.
        std::ofstream out(path, std::ios::binary);
        out << *aac;
    }
    const auto counted = lesson_gen::run_program({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                                                  "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", path});
    ASSERT_TRUE(counted) << counted.error();
    EXPECT_EQ(std::stoul(*counted), p->frames.size());
    EXPECT_EQ(p->sample_rate, 48'000u);
    EXPECT_EQ(p->channels, 1);
    // Priming and the rest of the last frame besides the tone's own samples.
    EXPECT_GE(p->frames.size() * 1024, 48'000u * 2 + 123 + 1024);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace velqa::lesson
