// A catalog lesson's edition, read from the verified release its media was prepared from: the
// ids the lesson review keys its recipes by.
#include <gtest/gtest.h>

#include "velqa-app/learn/protected_review_ids.hpp"
#include "velqa-content/id.hpp"
#include "velqa-content/release.hpp"
#include "velqa-shell-desktop/learn/account_media.hpp"
#include "velqa-store-net/tests/lesson_media_fixture.hpp"

namespace velqa::shell {
namespace {

TEST(AccountEdition, TheLessonsEditionIsTheVerifiedReleases) {
    storenet::testing::LessonMediaRig rig;
    const storenet::LessonMediaContext c = rig.context(rig.base());
    auto prepared = storenet::prepare_lesson_media(c, rig.request());
    ASSERT_TRUE(prepared);
    const std::string video_digest(64, 'd');
    const auto e = lesson_edition(c, *prepared, rig.release.media.item_id, video_digest);
    ASSERT_TRUE(e);
    const content::ReleaseDocument& body = rig.release.release;
    const content::ReleaseAsset* bundle = nullptr;
    for (const content::ReleaseAsset& a : body.assets)
        if (a.asset_class == 2) bundle = &a;
    ASSERT_TRUE(bundle);
    const auto product = content::parse_canonical_ulid(body.product_id);
    ASSERT_TRUE(product);
    EXPECT_EQ(e->product_id, content::format_ulid(*product));
    EXPECT_EQ(e->item_id, rig.release.media.item_id);
    EXPECT_EQ(e->publication_revision, body.revision);
    EXPECT_EQ(e->release_sha256, content::format_sha256_hex(content::sha256_digest(rig.descriptor)));
    EXPECT_EQ(e->video, (app::AssetRef{rig.release.media.video_id, rig.video().asset_rev}));
    EXPECT_EQ(e->bundle.revision, bundle->asset_rev);
    EXPECT_EQ(e->video_sha256, video_digest);
    EXPECT_TRUE(app::edition_ids_are_canonical(*e));

    // Keys that do not verify the release name no edition.
    storenet::LessonMediaContext other = c;
    other.trusted_keys = {};
    EXPECT_FALSE(lesson_edition(other, *prepared, rig.release.media.item_id, video_digest));
}

}  // namespace
}  // namespace velqa::shell
