#include "velqa-store-net/catalog/http.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <thread>

#include "catalog_fixture.hpp"
#include "auth_routes.hpp"
#include "loopback_service.hpp"
#include "oidc_routes.hpp"
#include "velqa-base/sha256.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store/catalog_json.hpp"

namespace velqa::storenet {
namespace {

namespace fs = std::filesystem;
using devservice::Fault;
using testing::reply;

constexpr std::string_view kAsset = "01HZ0000000000000000000001";

class CatalogHttp : public ::testing::Test {
protected:
    void SetUp() override {
        testing::write_catalog_fixture(content.path);
        devservice::Options o;
        o.content_dir = content.path;
        service = testing::start_loopback_service(o);
        ASSERT_NE(service, nullptr);
        c.base_url = service->address();
        c.state_root = state.path;
        c.events = std::make_shared<base::Channel<store::AccountEvent>>();
        c.wake = std::make_shared<base::WakeSlot>();
        c.wake->install(std::make_shared<const std::function<void()>>([this] { ++wakes; }));
        c.generation = generation;
        c.agent = new_catalog_agent();
    }

    // Without a token: a session of sample learner 1 that the service issued.
    void sign_in(std::optional<std::expected<std::string, TokenFailure>> given = std::nullopt) {
        if (!given) learner_token = service->auth_routes().issue_session(devservice::sample_learners()[0].id).first;
        const auto token = given.value_or(learner_token);
        c.account_selected = true;
        c.session = AccountSessionHooks{[this, token] {
                                            ++refreshes;
                                            return token;
                                        },
                                        [this] {
                                            ++ended;
                                            return std::optional(store::SignOutFinished{
                                                false, 1, store::SignOutReason::SessionRefused});
                                        }};
    }
    void write_signed_out_marker() { testing::write_fixture_file(state.path / kSignedOutMarkerName, "{}"); }

    std::vector<store::AccountEvent> drain() {
        std::vector<store::AccountEvent> out;
        while (auto e = c.events->try_receive()) out.push_back(std::move(*e));
        return out;
    }
    template <class T>
    T only_event() {
        auto events = drain();
        EXPECT_EQ(events.size(), 1u);
        if (events.size() != 1 || !std::holds_alternative<T>(events[0].event)) {
            ADD_FAILURE() << "not the event expected";
            return T{};
        }
        return std::get<T>(events[0].event);
    }
    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& r : service->requests()) out.push_back(r.target);
        return out;
    }
    void request(store::StoreRequestKind kind) { catalog_http_request(c, store::StoreRequest{std::nullopt, std::move(kind), 0}); }

    testing::ScratchDir content, state;
    std::unique_ptr<devservice::DevService> service;
    std::shared_ptr<std::atomic<std::uint64_t>> generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    CatalogHttpContext c;
    int wakes = 0, refreshes = 0, ended = 0;
    std::string learner_token;
};

TEST_F(CatalogHttp, ReadsRepliesAsStatusBodyAndRetryDelay) {
    struct Case {
        const char* name;
        Fault fault;
        std::optional<std::string> etag;
        std::uint16_t status;
        std::size_t body_size;
        std::optional<std::uint64_t> retry;
        bool cut = false;
    };
    const auto with_retry = [](std::string path, std::uint16_t status, std::string value) {
        Fault f = reply(std::move(path), status, "{}");
        f.headers = {{"Retry-After", std::move(value)}};
        return f;
    };
    Fault big = reply("/v1/big", 200, "");
    big.body_bytes = 3 * 1024 * 1024;
    Fault early = reply("/v1/early", 200, std::string(1000, 'x'));
    early.early_close = true;
    const std::vector<Case> cases = {
        {"not modified", reply("/v1/etag", 304, ""), "\"c1\"", 304, 0, std::nullopt},
        {"retry 120", with_retry("/v1/r1", 200, "120"), {}, 200, 2, 120},
        {"retry +120", with_retry("/v1/r2", 200, "+120"), {}, 200, 2, 120},
        {"retry with unit", with_retry("/v1/r3", 200, "120s"), {}, 200, 2, std::nullopt},
        {"lone plus", with_retry("/v1/r4", 200, "+"), {}, 200, 2, std::nullopt},
        {"lone minus", with_retry("/v1/r5", 200, "-"), {}, 200, 2, std::nullopt},
        {"20 digits", with_retry("/v1/r6", 200, "18446744073709551616"), {}, 200, 2, std::nullopt},
        {"503 keeps its body, not its delay", with_retry("/v1/r7", 503, "120"), {}, 503, 2, std::nullopt},
        {"3 MiB is cut at 2 MiB", big, {}, 200, 2 * 1024 * 1024, std::nullopt, true},
        {"not UTF-8", reply("/v1/latin", 200, "caf\xe9"), {}, 200, 0, std::nullopt},
        {"a body that breaks off", early, {}, 200, 500, std::nullopt},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        service->clear_faults();
        service->add_fault(k.fault);
        const FetchResult got = authorized_get(c, k.fault.path, false, k.etag);
        EXPECT_EQ(got.status, k.status);
        EXPECT_EQ(got.body.size(), k.body_size);
        EXPECT_EQ(got.retry_after_s, k.retry);
        EXPECT_EQ(got.cut, k.cut);
        EXPECT_EQ(service->requests().back().if_none_match, k.etag);
        EXPECT_FALSE(service->requests().back().authorization_sha256);
    }
    c.base_url = "http://127.0.0.1:1";  // nothing listens
    EXPECT_EQ(authorized_get(c, "/v1/catalog", false, std::nullopt).status, 0);
}

TEST_F(CatalogHttp, TokenOnlyWithASessionAndNeverSignedOut) {
    // No session: 401, nothing sent.
    EXPECT_EQ(authorized_get(c, "/v1/store/progress", true, std::nullopt).status, 401);
    // A session, but signed out on this machine: 0, nothing sent, no refresh asked.
    sign_in();
    write_signed_out_marker();
    EXPECT_EQ(authorized_get(c, "/v1/store/progress", true, std::nullopt).status, 0);
    EXPECT_EQ(refreshes, 0);
    EXPECT_TRUE(service->requests().empty());
    fs::remove(state.path / kSignedOutMarkerName);

    const FetchResult got = authorized_get(c, "/v1/store/progress", true, std::nullopt);
    EXPECT_EQ(got.status, 200);
    ASSERT_EQ(service->requests().size(), 1u);
    EXPECT_EQ(service->requests()[0].authorization_sha256, base::sha256_hex("Bearer " + learner_token));
    EXPECT_TRUE(drain().empty());

    // A refused credential ends the session here: one session-ended event, one wake, nothing sent.
    sign_in(std::unexpected(TokenFailure::Refused));
    wakes = 0;
    EXPECT_EQ(authorized_get(c, "/v1/store/progress", true, std::nullopt).status, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(only_event<store::SignOutFinished>().reason, store::SignOutReason::SessionRefused);
    // Any other failure: no token, nothing ends.
    sign_in(std::unexpected(TokenFailure::Unavailable));
    EXPECT_EQ(authorized_get(c, "/v1/store/progress", true, std::nullopt).status, 0);
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(service->requests().size(), 1u);
}

TEST_F(CatalogHttp, CatalogTargetsPagesEntityTagsAndTheLogLine) {
    struct Case {
        store::FetchCatalog request;
        std::string target;
        std::string since_text;
    };
    const std::vector<Case> cases = {
        {{}, "/v1/catalog?client=native&scene=1", "None"},
        {{3, "01HZ0000000000000000000004", {}}, "/v1/catalog?client=native&scene=1&since=3&after=01HZ0000000000000000000004", "Some(3)"},
        {{std::nullopt, "a b&c=d/é", {}}, "/v1/catalog?client=native&scene=1&after=a%20b%26c%3Dd%2F%C3%A9", "None"},
    };
    for (const auto& k : cases) {
        ::testing::internal::CaptureStderr();
        request(k.request);
        const std::string err = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(service->requests().back().target, k.target);
        EXPECT_TRUE(std::regex_match(err, std::regex("\\[store-catalog\\] status=200 since=" + std::regex_replace(k.since_text, std::regex("[()]"), "\\$&") +
                                                     " elapsed_ms=[0-9]+\n")))
            << err;
        EXPECT_EQ(only_event<store::CatalogFetched>().status, 200);
    }

    // The whole catalog over its pages, then the same page again by its tag.
    std::vector<std::string> ids;
    std::optional<store::FetchCatalog> next = store::FetchCatalog{};
    std::string first_tag_page;
    int pages = 0;
    while (next) {
        ::testing::internal::CaptureStderr();
        request(*next);
        ::testing::internal::GetCapturedStderr();
        const auto fetched = only_event<store::CatalogFetched>();
        ASSERT_EQ(fetched.status, 200);
        const auto reply = store::read_catalog_response(fetched.body);
        ASSERT_TRUE(reply) << reply.error().text();
        if (pages++ == 0) {
            EXPECT_EQ(reply->retired_ids, std::vector<std::string>{"01HZ00000000000000000000ZZ"});
        }
        for (const auto& it : reply->items) ids.push_back(it.item_id);
        next.reset();
        if (reply->next) next = store::FetchCatalog{reply->next->since, reply->next->after, {}};
    }
    EXPECT_EQ(pages, 2);
    EXPECT_EQ(ids, testing::kFixtureItemIds);
    ::testing::internal::CaptureStderr();
    request(store::FetchCatalog{std::nullopt, std::nullopt, "\"c1-n-\""});
    ::testing::internal::GetCapturedStderr();
    const auto again = only_event<store::CatalogFetched>();
    EXPECT_EQ(again.status, 304);
    EXPECT_EQ(again.body, "");
}

TEST_F(CatalogHttp, AuthorisedRequestsOnly) {
    // Signed out (no account), while deleting, and with the signed-out marker: no progress list,
    // no progress saved, nothing sent.
    const store::SaveProgress save{std::string(kAsset), 1500, true, 77};
    for (int phase = 0; phase < 3; ++phase) {
        SCOPED_TRACE(phase);
        c = CatalogHttpContext{.base_url = c.base_url, .state_root = c.state_root, .events = c.events, .wake = c.wake,
                               .generation = c.generation};
        if (phase > 0) sign_in();
        if (phase == 1) c.deletion_requested = true;
        if (phase == 2) write_signed_out_marker();
        request(store::FetchProgress{});
        EXPECT_TRUE(drain().empty());
        request(save);
        EXPECT_EQ(only_event<store::ProgressSaved>(), (store::ProgressSaved{std::string(kAsset), 77, false}));
        // An asset opens without a token.
        request(store::OpenAsset{std::string(kAsset)});
        EXPECT_EQ(only_event<store::AssetOpened>().status, 200);
        ASSERT_EQ(service->requests().size(), 1u);
        EXPECT_EQ(service->requests()[0].target, "/v1/store/assets/" + std::string(kAsset) + "/open?client=native");
        EXPECT_FALSE(service->requests()[0].authorization_sha256);
        service = nullptr;
        devservice::Options o;
        o.content_dir = content.path;
        service = testing::start_loopback_service(o);
        c.base_url = service->address();
        fs::remove(state.path / kSignedOutMarkerName);
    }

    // Signed in: progress and asset carry the token; a save counts only a 2xx answer.
    sign_in();
    request(store::FetchProgress{});
    EXPECT_EQ(only_event<store::ProgressFetched>().status, 200);
    request(save);
    EXPECT_TRUE(only_event<store::ProgressSaved>().ok);
    EXPECT_EQ(service->requests().back().method, "PUT");
    EXPECT_EQ(service->requests().back().body_bytes,
              std::string(R"({"completed":true,"position_ms":1500,"updated_ms":77})").size());
    service->add_fault(reply("/v1/store/progress/" + std::string(kAsset), 304, ""));
    request(save);
    EXPECT_FALSE(only_event<store::ProgressSaved>().ok);
    request(store::OpenAsset{std::string(kAsset)});
    EXPECT_EQ(only_event<store::AssetOpened>().status, 200);
    EXPECT_EQ(service->requests().back().authorization_sha256, base::sha256_hex("Bearer " + learner_token));

    // Ids that are not canonical never reach an address.
    const std::size_t sent = service->requests().size();
    for (const std::string bad : {"../x", "01hz0000000000000000000001", "a?b", ""}) {
        request(store::OpenAsset{bad});
        EXPECT_EQ(only_event<store::AssetOpened>().status, 0);
        request(store::SaveProgress{bad, 1, false, 2});
        EXPECT_FALSE(only_event<store::ProgressSaved>().ok);
    }
    EXPECT_EQ(service->requests().size(), sent);
}

TEST_F(CatalogHttp, TheProgressReportHoldsTheSampleRowsAndWhatWasSaved) {
    // The content's own rows, as a learner who has begun a lesson.
    const std::string other = "01HZ0000000000000000000002";
    testing::write_fixture_file(content.path / "progress.json",
                                R"({"items":[{"item_id":")" + other +
                                    R"(","position_ms":30000,"completed":false,"updated_ms":5}]})");
    service = nullptr;
    devservice::Options o;
    o.content_dir = content.path;
    service = testing::start_loopback_service(o);
    ASSERT_NE(service, nullptr);
    c.base_url = service->address();
    sign_in();
    request(store::SaveProgress{std::string(kAsset), 1500, true, 77});
    EXPECT_TRUE(only_event<store::ProgressSaved>().ok);
    request(store::FetchProgress{});
    const auto got = only_event<store::ProgressFetched>();
    EXPECT_EQ(got.status, 200);
    // The rows the program's progress reader takes: its four keys, one row per item.
    EXPECT_EQ(got.body, R"({"items":[{"item_id":")" + std::string(kAsset) +
                            R"(","position_ms":1500,"completed":true,"updated_ms":77},{"item_id":")" + other +
                            R"(","position_ms":30000,"completed":false,"updated_ms":5}]})");
}

TEST_F(CatalogHttp, StoreFilesFromMirrors) {
    const std::string good = service->address() + "/files/releases/r1/";
    const std::string missing = service->address() + "/files/nowhere/";
    const auto fetch = [&](std::string id, std::vector<std::string> names, std::vector<std::string> mirrors) {
        request(store::FetchStoreFiles{std::move(id), 3, std::move(names), std::move(mirrors)});
        return drain();
    };
    const auto ready = [](const store::AccountEvent& e) {
        const auto* r = std::get_if<store::StoreFileReady>(&e.event);
        return r ? r->name : std::string("failed");
    };
    const fs::path dir = state.path / "store" / std::string(kAsset) / "3";

    // The first mirror fails: the second serves this file and the next.
    auto events = fetch(std::string(kAsset), {"a.json", "b.json"}, {missing, good});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(ready(events[0]), "a.json");
    EXPECT_EQ(ready(events[1]), "b.json");
    EXPECT_EQ(targets(), (std::vector<std::string>{"/files/nowhere/a.json", "/files/releases/r1/a.json",
                                                   "/files/releases/r1/b.json"}));
    std::ifstream f(dir / "a.json");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "{\"a\":1}");
    EXPECT_EQ(fs::status(dir / "a.json").permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // Files already there are ready without a request.
    const std::size_t sent = service->requests().size();
    events = fetch(std::string(kAsset), {"a.json", "b.json"}, {});
    EXPECT_EQ(events.size(), 2u);
    EXPECT_EQ(service->requests().size(), sent);

    // 64 MiB + 1 bytes, no mirror, a mirror that is neither a download location nor this
    // loopback service, bad names and bad ids: failed, nothing written.
    Fault big = reply("/files/big/x.bin", 200, "");
    big.body_bytes = kStoreFileLimit + 1;
    service->add_fault(big);
    struct Case {
        std::string id;
        std::string name;
        std::vector<std::string> mirrors;
        bool requested;
    };
    const std::vector<Case> cases = {
        {std::string(kAsset), "x.bin", {service->address() + "/files/big/"}, true},
        {std::string(kAsset), "c.json", {}, false},
        {std::string(kAsset), "c.json", {"http://example.com/", "http://127.0.0.1/files/"}, false},
        {std::string(kAsset), "../c.json", {good}, false},
        {std::string(kAsset), "/c.json", {good}, false},
        {std::string(kAsset), "c_d.json", {good}, false},
        {std::string(kAsset), std::string(81, 'a'), {good}, false},
        {"..", "a.json", {good}, false},
        {"x/y", "a.json", {good}, false},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.id + " " + k.name);
        const std::size_t before = service->requests().size();
        events = fetch(k.id, {k.name}, k.mirrors);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<store::StoreFileFailed>(events[0].event));
        EXPECT_EQ(service->requests().size(), before + (k.requested ? 1 : 0));
    }
    EXPECT_FALSE(fs::exists(dir / "x.bin"));
    EXPECT_FALSE(fs::exists(state.path / "store" / "x"));
    EXPECT_FALSE(fs::exists(state.path / "store" / "3"));

    // Removal takes the revision; ".." and an id with "/" remove nothing.
    for (const std::string bad : {"..", "x/..", "."}) request(store::RemoveStoreRevision{bad, 3});
    EXPECT_TRUE(fs::exists(dir / "a.json"));
    request(store::RemoveStoreRevision{std::string(kAsset), 3});
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_TRUE(drain().empty());
}

TEST_F(CatalogHttp, StaleStoreFilesStopAndEventsOfAnOldGenerationAreDropped) {
    c.current_generation = 0;
    generation->store(1);
    request(store::FetchStoreFiles{std::string(kAsset), 1, {"a.json"}, {service->address() + "/files/releases/r1/"}});
    EXPECT_TRUE(drain().empty());
    EXPECT_TRUE(service->requests().empty());
    c.current_generation = 1;
    request(store::OpenAsset{std::string(kAsset)});
    const auto events = drain();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].generation, std::optional<std::uint64_t>(1));
}

TEST_F(CatalogHttp, WorkerServesInOrderWithAConnectionEachAndEndsWithItsQueue) {
    Fault unavailable = reply("/v1/catalog", 503, "{\"error\":\"busy\"}", 1);
    Fault early = reply("/v1/catalog", 200, std::string(1000, 'x'), 1);
    early.skip = 1;
    early.early_close = true;
    Fault big = reply("/v1/catalog", 200, "", 1);
    big.skip = 2;
    big.body_bytes = 3 * 1024 * 1024;
    for (const auto& f : {unavailable, early, big}) service->add_fault(f);

    c.requests = std::make_shared<base::Channel<store::StoreRequest>>(std::size_t{1});
    auto stop = std::make_shared<std::atomic<bool>>(false);
    c.stop = stop;
    c.agent = nullptr;
    ::testing::internal::CaptureStderr();
    std::thread worker([this] { run_catalog_http_worker(c); });
    for (int i = 0; i < 4; ++i) c.requests->send(store::StoreRequest{std::nullopt, store::FetchCatalog{}, 0});
    std::vector<store::CatalogFetched> got;
    for (int i = 0; i < 4; ++i) {
        auto e = c.events->receive();
        ASSERT_TRUE(e);
        got.push_back(std::get<store::CatalogFetched>(e->event));
    }
    c.requests->close();
    worker.join();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(got[0].status, 503);
    EXPECT_EQ(got[1].status, 200);
    EXPECT_EQ(got[1].body.size(), 500u);
    EXPECT_TRUE(got[2].cut);
    EXPECT_EQ(got[3].status, 200);
    EXPECT_TRUE(store::read_catalog_response(got[3].body));
    EXPECT_EQ(service->connections_accepted(), 4u);

    // A request taken after the stop flag was set is dropped unanswered and ends the worker.
    c.requests = std::make_shared<base::Channel<store::StoreRequest>>(std::size_t{1});
    stop->store(true);
    c.requests->send(store::StoreRequest{std::nullopt, store::FetchCatalog{}, 0});
    std::thread stopped([this] { run_catalog_http_worker(c); });
    stopped.join();
    EXPECT_TRUE(drain().empty());
    EXPECT_EQ(service->requests().size(), 4u);
}

TEST(CatalogHttpMirrors, LoopbackMirrorsOnlyBesideTheLocalService) {
    struct Case {
        std::string mirror;
        std::string base;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"http://127.0.0.1:8080/files/", "http://127.0.0.1:9000", true},
        {"http://127.0.0.1:8080/files/", "https://api.tarsu.test", false},
        {"http://127.0.0.1/files/", "http://127.0.0.1:9000", false},
        {"http://127.0.0.1:8080/../x/", "http://127.0.0.1:9000", false},
        {"http://127.0.0.1:8080@evil.test/", "http://127.0.0.1:9000", false},
        {"http://localhost:8080/files/", "http://127.0.0.1:9000", false},
        {"https://media.tarsu.test/objects/", "https://api.tarsu.test", true},
    };
    for (const auto& k : cases) EXPECT_EQ(store_mirror_allowed(k.mirror, k.base), k.allowed) << k.mirror;
}

}  // namespace
}  // namespace velqa::storenet
