// store-probe metadata, lesson and offline, run as the programs they are against the
// development service: a download that is cut keeps its part and says so, the next run fetches
// the rest, and with the service gone the stored copy opens from the cache.
#include <gtest/gtest.h>

#include "identity_fixtures.hpp"
#include "lesson_media_fixture.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;

const fs::path kMediaProbe = fs::path(VELQA_BINARY_DIR) / "tools/store-probe/store-probe";

TEST(StoreProbeMedia, ACutDownloadResumesAndTheCopyOpensWithTheServiceGone) {
    if (!fs::exists(kMediaProbe)) GTEST_SKIP() << "store-probe not built";
    LessonMediaRig rig(true);
    const std::string base = rig.base();
    const auto& m = rig.release.media;
    const std::string rev = std::to_string(rig.video().asset_rev);

    const auto meta = run_shell(quoted(kMediaProbe) + " metadata " + base + " " + m.video_id + " " + rev);
    EXPECT_EQ(meta.status, 0) << meta.out;
    EXPECT_NE(meta.out.find("item " + m.item_id + "\nvideo " + m.video_id + "\n"), std::string::npos) << meta.out;
    EXPECT_NE(meta.out.find("video index: 5 objects, "), std::string::npos) << meta.out;
    const auto other = run_shell(quoted(kMediaProbe) + " metadata " + base + " " + m.video_id + " 99");
    EXPECT_EQ(other.status, 1);
    // The failed call's own error, not the empty item the next step would refuse.
    EXPECT_TRUE(other.out.starts_with("refused Service ")) << other.out;
    EXPECT_NE(other.out.find(" 404\n"), std::string::npos) << other.out;

    devservice::Fault cut;
    cut.path = rig.object_path(5);
    cut.early_close = true;
    rig.service->add_fault(cut);
    const std::string lesson = quoted(kMediaProbe) + " lesson " + base + " " + quoted(rig.state_dir.path) + " " +
                               m.item_id + " " + m.video_id + " " + rev + " 2>&1";
    const auto first = run_shell(lesson);
    EXPECT_EQ(first.status, 1) << first.out;
    // The cut object may be the playlist or the bundle, which the preparation reads first.
    EXPECT_NE(first.out.find("Kết nối bị gián đoạn. Phần đã tải được giữ; hãy thử tải tiếp."), std::string::npos)
        << first.out;
    const auto second = run_shell(lesson);
    EXPECT_EQ(second.status, 0) << second.out;
    EXPECT_NE(second.out.find("đã lưu " + m.video_id), std::string::npos) << second.out;
    EXPECT_EQ(rig.object_requests().size(), 7u);  // six objects, the cut one twice

    const auto offline = run_shell(quoted(kMediaProbe) + " offline " + quoted(rig.state_dir.path));
    EXPECT_EQ(offline.status, 0);
    EXPECT_NE(offline.out.find("1 bản tải trọn vẹn\nitem " + m.item_id), std::string::npos) << offline.out;

    rig.service.reset();
    const auto gone = run_shell(lesson);
    EXPECT_EQ(gone.status, 0) << gone.out;
    EXPECT_NE(gone.out.find("Đang mở bản đã tải về."), std::string::npos) << gone.out;
}

}  // namespace
}  // namespace velqa::storenet
