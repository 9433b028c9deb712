// Record-pack files as the program fetches them: the asset opening names the revision and
// file, and the local environment's download source serves it under /v1/objects/.
#include <gtest/gtest.h>

#include <fstream>

#include "catalog_fixture.hpp"
#include "loopback_service.hpp"
#include "velqa-base/json.hpp"
#include "velqa-store-net/catalog/http.hpp"
#include "velqa-store-net/service/endpoint.hpp"
#include "velqa-store-net/service/environment.hpp"

namespace velqa::storenet {
namespace {

// The same id has to appear in assets.json, in the folder name and in the requests, so it is
// written once.
constexpr std::string_view kPack = "01HZ0000000000000000000007";

// Follows one pack from the opening to the saved file. The service reads from one scratch folder
// and the client writes to another, so a file found under state has come through the download.
TEST(StoreObjects, TheAssetNamesItsFileAndTheLocalSourceServesIt) {
    testing::ScratchDir content, state;
    testing::write_catalog_fixture(content.path);
    testing::write_fixture_file(content.path / "assets.json",
                                "{\"" + std::string(kPack) + "\":\"store/" + std::string(kPack) + "/2\"}");
    // The folder matches the path in assets.json; its last part, 2, is the revision that the
    // opening reports below.
    testing::write_fixture_file(content.path / "store" / std::string(kPack) / "2" / "pack.tsb", "TSB bytes");
    devservice::Options o;
    o.content_dir = content.path;
    auto service = testing::start_loopback_service(o);
    ASSERT_NE(service, nullptr);

    CatalogHttpContext c;
    c.base_url = service->address();
    c.state_root = state.path;
    c.events = std::make_shared<base::Channel<store::AccountEvent>>();
    // Sends one request and takes one event. try_receive does not wait, so the event must be in
    // the channel when catalog_http_request returns. If none is there, the check fails and a
    // default event is returned so that the lambda still has a value.
    const auto run = [&](store::StoreRequestKind kind) {
        catalog_http_request(c, store::StoreRequest{std::nullopt, std::move(kind), 0});
        auto e = c.events->try_receive();
        EXPECT_TRUE(e);
        return e ? e->event : store::AccountEventKind{};
    };
    // std::get throws if another kind of event arrives, which ends the test.
    const auto opened = std::get<store::AssetOpened>(run(store::OpenAsset{std::string(kPack)}));
    ASSERT_EQ(opened.status, 200);
    const auto json = base::parse_json(opened.body);
    // Checked first because the lines below dereference the object without a test of their own.
    ASSERT_TRUE(json && json->if_object());
    EXPECT_EQ(*json->if_object()->at("revision").if_uint(), 2u);
    EXPECT_EQ(*json->if_object()->at("file").if_string(), "pack.tsb");

    const auto sources = store_download_sources(service->address());
    ASSERT_EQ(sources, std::vector<std::string>{service->address() + "/v1/objects/"});
    // Ends in a slash because the file name is appended to it: .../v1/objects/<id>/2/ plus
    // pack.tsb.
    const std::string mirror = sources[0] + std::string(kPack) + "/2/";
    const auto ready = run(store::FetchStoreFiles{std::string(kPack), 2, {"pack.tsb"}, {mirror}});
    EXPECT_EQ(ready, store::AccountEventKind(store::StoreFileReady{std::string(kPack), 2, "pack.tsb"}));
    // The saved path repeats id and revision below the state root. A file that is not there reads
    // as an empty string and fails the comparison.
    std::ifstream f(state.path / "store" / std::string(kPack) / "2" / "pack.tsb");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "TSB bytes");

    // Only plain ids, revisions and names reach the folder.
    const auto missing = run(store::FetchStoreFiles{std::string(kPack), 3, {"pack.tsb"}, {sources[0] + std::string(kPack) + "/3/"}});
    // No folder for revision 3 was written, so the fetch has to report a failure.
    EXPECT_TRUE(std::holds_alternative<store::StoreFileFailed>(missing));
    // The event does not give the reason; the service's request log shows that the answer was a
    // 404.
    for (const auto& r : service->requests()) {
        if (r.target.ends_with("/3/pack.tsb")) {
            EXPECT_EQ(r.status, 404);
        }
    }
}

// A loopback address gets its own service as the source, port included. The name localhost and an
// unknown https host get an empty list, not a fallback to the production source.
TEST(StoreObjects, DownloadSourcesFollowTheEnvironment) {
    EXPECT_EQ(store_download_sources("http://127.0.0.1:4000"), std::vector<std::string>{"http://127.0.0.1:4000/v1/objects/"});
    EXPECT_EQ(store_download_sources(production_service_address()).size(), 1u);
    EXPECT_TRUE(store_download_sources(production_service_address())[0].starts_with("https://"));
    EXPECT_TRUE(store_download_sources("http://localhost:4000").empty());
    EXPECT_TRUE(store_download_sources("https://elsewhere.example").empty());
}

}  // namespace
}  // namespace velqa::storenet
