// The catalog agent's real overall limit, on loopback: this waits 10 seconds.
#include <gtest/gtest.h>

#include <chrono>

#include "loopback_service.hpp"
#include "velqa-store-net/catalog/http.hpp"

namespace velqa::storenet {
namespace {

TEST(CatalogHttpSlow, ASilentServiceGivesStatusZeroWithinTenSeconds) {
    auto service = testing::start_loopback_service();
    ASSERT_NE(service, nullptr);
    devservice::Fault silent;
    silent.path = "/v1/catalog";
    silent.stall = true;
    service->add_fault(silent);
    CatalogHttpContext c;
    c.base_url = service->address();
    c.agent = new_catalog_agent();
    const auto start = std::chrono::steady_clock::now();
    const FetchResult got = authorized_get(c, "/v1/catalog?client=native&scene=1", false, std::nullopt);
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(got.status, 0);
    EXPECT_TRUE(got.body.empty());
    EXPECT_GT(waited, 7.5);  // the 8 s read limit or the 10 s overall one, whichever first
    EXPECT_LT(waited, 11.0);
    // The next request is served.
    service->clear_faults();
    EXPECT_EQ(authorized_get(c, "/v1/catalog?client=native&scene=1", false, std::nullopt).status, 404);
}

}  // namespace
}  // namespace velqa::storenet
