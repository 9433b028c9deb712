// The stand-in preparer over `lesson-gen release` folders: the lesson's bundle comes with the
// video when the release has one, and a bundle that does not hold still declares the board
// (so the opening reports it instead of showing a plain video).
#include "velqa-shell-desktop/learn/release_preparer.hpp"

#include <gtest/gtest.h>

#include "bundle_gen.hpp"
#include "release_folder.hpp"
#include "release_gen.hpp"
#include "scratch_dir.hpp"

namespace velqa::shell {
namespace {

struct PreparerCase {
    const char* name;
    std::optional<std::string> bundle;  // the bundle file's text; none: the release has none
    bool declares_board;
    bool has_bundle;
};

TEST(ReleasePreparer, TheReleasesBundleComesWithItsVideo) {
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
    const std::vector<PreparerCase> cases = {
        {"generated bundle", lesson_gen::generate_bundle_text({.seed = 5}), true, true},
        {"no bundle", std::nullopt, false, false},
        {"not a bundle", std::string(R"({"bundle":"lesson"})"), true, false},
    };
    for (const PreparerCase& c : cases) {
        testing::ScratchDir dir;
        lesson_gen::MediaReleaseOptions o;
        o.seed = 21;
        o.video = {{"media.m3u8", {playlist.begin(), playlist.end()}}, {"seg0.ts", std::vector<std::uint8_t>(188, 0x47)}};
        if (c.bundle) o.bundle = lesson_gen::SourceFile{"bundle.json", {c.bundle->begin(), c.bundle->end()}};
        const lesson_gen::MediaReleaseOut release = lesson_gen::generate_media_release(o);
        ASSERT_TRUE(lesson_release::write_release_folder(dir.path() / release.media.item_id, release.files));
        app::LessonOpenRequest request;
        request.item_id = release.media.item_id;
        auto lesson = prepare_from_release_folder(dir.path(), request);
        ASSERT_TRUE(lesson) << c.name;
        EXPECT_EQ(lesson->declares_board, c.declares_board) << c.name;
        EXPECT_EQ(lesson->bundle.has_value(), c.has_bundle) << c.name;
        EXPECT_TRUE(lesson->session) << c.name;
    }
}

TEST(ReleasePreparer, AChangedBundleObjectIsNotHandedOver) {
    testing::ScratchDir dir;
    const std::string playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1.0,\nseg0.ts\n#EXT-X-ENDLIST\n";
    const std::string text = lesson_gen::generate_bundle_text({.seed = 6});
    lesson_gen::MediaReleaseOptions o;
    o.seed = 22;
    o.video = {{"media.m3u8", {playlist.begin(), playlist.end()}}, {"seg0.ts", std::vector<std::uint8_t>(188, 0x47)}};
    o.bundle = lesson_gen::SourceFile{"bundle.json", {text.begin(), text.end()}};
    lesson_gen::MediaReleaseOut release = lesson_gen::generate_media_release(o);
    // The bundle's object: the file holding the bundle's bytes.
    bool changed = false;
    for (auto& [name, bytes] : release.files)
        if (name.starts_with("objects/") && std::string(bytes.begin(), bytes.end()) == text) {
            bytes.back() = bytes.back() == ' ' ? '\n' : ' ';
            changed = true;
        }
    ASSERT_TRUE(changed);
    ASSERT_TRUE(lesson_release::write_release_folder(dir.path() / release.media.item_id, release.files));
    app::LessonOpenRequest request;
    request.item_id = release.media.item_id;
    auto lesson = prepare_from_release_folder(dir.path(), request);
    ASSERT_TRUE(lesson);
    EXPECT_TRUE(lesson->declares_board);
    EXPECT_FALSE(lesson->bundle);
}

}  // namespace
}  // namespace velqa::shell
