// The narration codec is opened at the first decoding, not at the process's start. The first
// test runs in a fresh process of its own (a "threadsafe" death test starts the test binary
// again), so what earlier tests of this process decoded does not count.
#include "velqa-account-host/scene/narration_codec.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "scene_fixtures.hpp"
#include "velqa-account-host/scene/scene_audio.hpp"

namespace {

using namespace scene_fixtures;

// Whether a file of that name is mapped into this process: the maps show the file the name
// links to, the name with the full version after it ("libx.so.2" is "libx.so.2.0.0").
bool codec_file_mapped(const std::string& file_name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string base = line.substr(line.rfind('/') + 1);
        if (base == file_name || base.starts_with(file_name + ".")) return true;
    }
    return false;
}

TEST(NarrationCodecLoading, OpenedByTheFirstDecodingAndNotBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            for (const char* f : {kAvcodecLibraryFile, kAvutilLibraryFile})
                if (codec_file_mapped(f)) {
                    std::fprintf(stderr, "%s mapped before any decoding\n", f);
                    std::exit(2);
                }
            const std::uint64_t frames = 4'800;
            const auto adts = ffmpeg_tone(frames, 1, "codec-first-use");
            if (adts.empty()) std::exit(3);
            TestScene scene = one_segment_scene(adts, frames);
            auto source = scene.source();
            const SceneAudioSegment* seg = nullptr;
            for (const auto& e : source->objects)
                if (const auto* a = std::get_if<SceneAudioSegment>(&e)) seg = a;
            if (!seg) std::exit(4);
            SceneDecodeState state;
            const auto out = decode_scene_segment(*seg, adts, state, [] { return true; });
            if (!out || !*out || (*out)->size() != frames) {
                std::fprintf(stderr, "the narration did not decode\n");
                std::exit(5);
            }
            for (const char* f : {kAvcodecLibraryFile, kAvutilLibraryFile})
                if (!codec_file_mapped(f)) {
                    std::fprintf(stderr, "%s not mapped after decoding\n", f);
                    std::exit(6);
                }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(NarrationCodecLoading, AMissingLibraryOrFunctionIsNamed) {
    const auto no_codec = load_narration_codec("libavcodec-velqa-missing.so.59", kAvutilLibraryFile);
    ASSERT_FALSE(no_codec);
    EXPECT_TRUE(no_codec.error().starts_with("không nạp được thư viện libavcodec-velqa-missing.so.59"))
        << no_codec.error();
    const auto no_util = load_narration_codec(kAvcodecLibraryFile, "libavutil-velqa-missing.so.57");
    ASSERT_FALSE(no_util);
    EXPECT_TRUE(no_util.error().starts_with("không nạp được thư viện libavutil-velqa-missing.so.57"))
        << no_util.error();
    // A library without the functions: the first one missing is named, with the library.
    const auto wrong = load_narration_codec("libc.so.6", "libc.so.6");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "thư viện libc.so.6 không có hàm av_log_set_level");
    const auto wrong_codec = load_narration_codec("libc.so.6", kAvutilLibraryFile);
    ASSERT_FALSE(wrong_codec);
    EXPECT_EQ(wrong_codec.error(), "thư viện libc.so.6 không có hàm avcodec_find_decoder");
}

}  // namespace
