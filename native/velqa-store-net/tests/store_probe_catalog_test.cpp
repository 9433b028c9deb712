// store-probe fetch and events, run as the program they are, against the development service.
#include <gtest/gtest.h>

#include <thread>

#include "catalog_fixture.hpp"
#include "identity_fixtures.hpp"
#include "loopback_service.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The build tree's own program is run, so what is checked is its printed text and exit status.
const fs::path kCatalogProbe = fs::path(VELQA_BINARY_DIR) / "tools/store-probe/store-probe";

// The fixture's six items do not fit on one page, so the listing is complete only if the program
// follows the cursor to page 2.
TEST(StoreProbeCatalog, FetchListsEveryPageAndEventsPrintTheBumpedRevision) {
    if (!fs::exists(kCatalogProbe)) GTEST_SKIP() << "store-probe not built";
    ScratchDir content;
    write_catalog_fixture(content.path);
    devservice::Options o;
    o.content_dir = content.path;
    auto service = start_loopback_service(o);
    ASSERT_NE(service, nullptr);

    const auto fetched = run_shell(quoted(kCatalogProbe) + " fetch " + service->address() + " 2>/dev/null");
    EXPECT_EQ(fetched.status, 0) << fetched.out;
    // One unbroken string, so the order is checked too: pages of 4 and 2, the total of 6, then the
    // heading and the first item.
    EXPECT_NE(fetched.out.find("trang 1: 4 mục, rev 1\ntrang 2: 2 mục, rev 1\nrev 1, 6 mục\nKhoá học:\n  " +
                               kFixtureItemIds[0] + "  Khoá 1\n"),
              std::string::npos)
        << fetched.out;
    EXPECT_NE(fetched.out.find("  " + kFixtureItemIds[5] + "  Khoá 6\n"), std::string::npos) << fetched.out;
    EXPECT_NE(fetched.out.find("đã gỡ: 01HZ00000000000000000000ZZ"), std::string::npos) << fetched.out;

    // The stream hears revision 1 when it opens, then the bump's.
    std::thread bumper([&] {
        // Waits at most 2000 x 5 ms, about 10 seconds, for the stream to open; the bound lets the
        // join below return even if the program never connects.
        for (int i = 0; i < 2000 && service->event_streams_accepted() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Leaves time for revision 1 to go out before the bump; the exact match below needs both
        // lines.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        service->bump();
    });
    // The program ends by itself after two revisions. If one never comes, timeout stops it after
    // 30 seconds and the status is not 0.
    const auto events = run_shell("timeout 30 " + quoted(kCatalogProbe) + " events " + service->address() + " --count 2");
    bumper.join();
    EXPECT_EQ(events.status, 0) << events.out;
    EXPECT_EQ(events.out, "luồng ws://127.0.0.1:" + std::to_string(service->port()) +
                              "/v1/catalog/events\nrevision 1\nrevision 2\n");
}

}  // namespace
}  // namespace velqa::storenet
