// libmpv is opened at the first video, not at the process's start. The first test runs in a
// fresh process of its own (a "threadsafe" death test starts the test binary again), so what
// earlier tests of this process played does not count.
#include "velqa-player/mpv_library.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "velqa-player/video.hpp"

namespace velqa::player {
namespace {

// Whether a file of that name is mapped into this process: the maps show the file the name
// links to, the name with the full version after it ("libx.so.2" is "libx.so.2.0.0").
bool player_file_mapped(const std::string& file_name) {
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::string base = line.substr(line.rfind('/') + 1);
        if (base == file_name || base.starts_with(file_name + ".")) return true;
    }
    return false;
}

TEST(MpvLibraryLoading, OpenedByTheFirstVideoAndNotBefore) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (player_file_mapped(kMpvLibraryFile)) {
                std::fprintf(stderr, "libmpv mapped before any video\n");
                std::exit(2);
            }
            // No GL context here: mpv starts and its renderer is refused, after the library
            // was opened.
            VideoOptions options;
            options.audio_output = "null";
            const auto video = Video::open("http://127.0.0.1:9/none.m3u8", 0, {}, options);
            if (!video) std::fprintf(stderr, "opening: %s\n", video.error().c_str());
            if (!player_file_mapped(kMpvLibraryFile)) {
                std::fprintf(stderr, "libmpv not mapped after a video opening\n");
                std::exit(3);
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(MpvLibraryLoading, TheLibraryHasEveryFunctionAndAMissingOneIsNamed) {
    const auto& lib = mpv_library();
    ASSERT_TRUE(lib) << lib.error();
    const auto missing = load_mpv_library("libmpv-velqa-missing.so.2");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().starts_with("không nạp được thư viện libmpv-velqa-missing.so.2")) << missing.error();
    const auto wrong = load_mpv_library("libc.so.6");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), "thư viện libc.so.6 không có hàm mpv_create");
}

}  // namespace
}  // namespace velqa::player
