/*
 * Checks when a wait for the store's catalog runs out, and the text forms of store actions. Time
 * is passed in as plain time points, so ten seconds go by without any sleeping. The wait lives in
 * a StoreRequests, while its outcome lands in the StoreView that the listing is built from.
 */
#include "velqa-shell-desktop/learn/store_requests.hpp"

#include <gtest/gtest.h>

#include "velqa-app/learn/learn_listing.hpp"

#include "velqa-screens/common/actions.hpp"

namespace velqa::shell {
namespace {

using SA = screens::StoreAction;

TEST(StoreRequests, ACatalogNotHadWithinItsTimeOutFailsAndThuLaiWaitsAgain) {
    StoreRequests r;
    app::StoreView view;
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    // The first call starts the wait and so cannot expire it. The next one, 9999 ms on, is still a
    // millisecond short of the ten seconds.
    EXPECT_FALSE(expire_catalog_wait(r, view, t0));
    EXPECT_FALSE(expire_catalog_wait(r, view, t0 + std::chrono::milliseconds(9999)));
    EXPECT_EQ(app::build_catalog_listing(view).load_state, app::CatalogLoadState::Loading);
    EXPECT_TRUE(expire_catalog_wait(r, view, t0 + kCatalogTimeout));
    EXPECT_EQ(view.last_error, std::optional<std::string>(std::string(kCatalogUnreachable)));
    EXPECT_EQ(app::build_catalog_listing(view).load_state, app::CatalogLoadState::Failed);
    EXPECT_FALSE(expire_catalog_wait(r, view, t0 + std::chrono::minutes(5)));  // failed stays failed

    reload_catalog(r, view, t0 + std::chrono::minutes(6));
    EXPECT_EQ(app::build_catalog_listing(view).load_state, app::CatalogLoadState::Loading);
    // The reload counts from the time it is given, not from t0: 9 s after it is too early, 10 s is
    // enough.
    EXPECT_FALSE(expire_catalog_wait(r, view, t0 + std::chrono::minutes(6) + std::chrono::seconds(9)));
    EXPECT_TRUE(expire_catalog_wait(r, view, t0 + std::chrono::minutes(6) + std::chrono::seconds(10)));

    app::StoreView loaded;  // a catalog that came never times out
    loaded.catalog_loaded = true;
    StoreRequests fresh;
    EXPECT_FALSE(expire_catalog_wait(fresh, loaded, t0));
    EXPECT_FALSE(expire_catalog_wait(fresh, loaded, t0 + std::chrono::minutes(1)));
    EXPECT_FALSE(loaded.last_error);
}

TEST(StoreRequests, DebugTextsOfThePayloads) {
    SA::PackGameId id{};
    id[0] = 0xab;
    // Setting the first and the last byte shows that the id prints in index order with leading
    // zeros kept: 0xab comes first and 0x01 ends it as "01".
    id[15] = 0x01;
    EXPECT_EQ(screens::debug_text(SA{SA::PlayFreeVideo{"abc_-1", "Khai cuộc"}}),
              "PlayFreeVideo(\"abc_-1\", \"Khai cuộc\")");
    EXPECT_EQ(screens::debug_text(SA{SA::SelectPackNode{id, 7}}),
              "SelectPackNode(ab000000000000000000000000000001, 7)");
    EXPECT_EQ(screens::debug_text(SA{SA::ShowPackPage{24}}), "ShowPackPage(24)");
    EXPECT_EQ(screens::debug_text(SA{SA::StartReview{}}), "StartReview");
    EXPECT_EQ(screens::store_action_name(SA{SA::ClosePack{}}), "ClosePack");
}

}  // namespace
}  // namespace velqa::shell
