// The learning screens' one store dispatcher on recording owners, the cover requests it makes
// over the account host, and a record pack fetched from the service for the collection viewer.
#include "velqa-shell-desktop/learn/store_dispatch.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "test_dir.hpp"
#include "velqa-shell-desktop/learn/catalog_view.hpp"
#include "velqa-shell-desktop/learn/pack_requests.hpp"
#include "velqa-tsb/library_info.hpp"
#include "velqa-tsb/storage.hpp"

namespace velqa::shell {
namespace {

using SA = screens::StoreAction;

struct RecordingOwners {
    std::vector<std::string> calls;
    std::optional<std::uint64_t> ticket = 7;
    StoreOwners owners() {
        StoreOwners o;
        o.request_cover = [this](const std::string& url) { calls.push_back("cover " + url); };
        o.close_active_lesson = [this] { calls.push_back("close"); };
        o.begin_job_ticket = [this] {
            calls.push_back("ticket");
            return ticket;
        };
        o.keep_player_ticket = [this](std::uint64_t t) { calls.push_back("keep " + std::to_string(t)); };
        o.open_web = [this](const std::string& title, const std::string& id, bool flag, std::uint64_t t) {
            calls.push_back("open " + title + "|" + id + "|" + (flag ? "1" : "0") + "|" + std::to_string(t));
        };
        o.player_flag = true;
        o.pack = [this](const SA& a) { calls.push_back("pack " + std::string(screens::store_action_name(a))); };
        o.reload_catalog = [this] { calls.push_back("reload"); };
        o.lesson = [this](const SA& a) { calls.push_back("lesson " + std::string(screens::store_action_name(a))); };
        o.review = [this](const SA& a) { calls.push_back("review " + std::string(screens::store_action_name(a))); };
        return o;
    }
};

TEST(StoreDispatch, AFreeVideoClosesTheLessonTakesATicketThenOpens) {
    RecordingOwners r;
    const StoreOutcome out = dispatch_store_action(r.owners(), SA::PlayFreeVideo{"abc_-1", "Khai cuộc"});
    EXPECT_EQ(r.calls, (std::vector<std::string>{"close", "ticket", "keep 7", "open Khai cuộc|abc_-1|1|7"}));
    EXPECT_FALSE(out.next);
    EXPECT_FALSE(out.notice);

    RecordingOwners none;
    none.ticket.reset();
    (void)dispatch_store_action(none.owners(), SA::PlayFreeVideo{"abc", "t"});
    EXPECT_EQ(none.calls, (std::vector<std::string>{"close", "ticket"})) << "no ticket opens nothing";

    for (const char* id : {"ab c", "", "a/b", "vid\xC3\xA9"}) {
        RecordingOwners bad;
        (void)dispatch_store_action(bad.owners(), SA::PlayFreeVideo{id, "t"});
        EXPECT_TRUE(bad.calls.empty()) << id;
    }
}

TEST(StoreDispatch, EveryActionReachesItsOwner) {
    struct Case {
        SA action;
        std::vector<std::string> calls;
        std::optional<screens::UiAction> next;
    };
    const Case cases[] = {
        {SA::ShowHowToPlay{}, {}, screens::UiAction::show_screen(screens::Screen::Help)},
        {SA::OpenLibrary{}, {}, screens::UiAction::plain(screens::UiKind::OpenLibrary)},
        {SA::OpenPack{"p"}, {"pack OpenPack"}, std::nullopt},
        {SA::ClosePack{}, {"pack ClosePack"}, std::nullopt},
        {SA::ShowPackGames{}, {"pack ShowPackGames"}, std::nullopt},
        {SA::OpenPackGame{}, {"pack OpenPackGame"}, std::nullopt},
        {SA::SelectPackNode{{}, 3}, {"pack SelectPackNode"}, std::nullopt},
        {SA::ShowPackPage{50}, {"pack ShowPackPage"}, std::nullopt},
        {SA::OpenLesson{"l"}, {"lesson OpenLesson"}, std::nullopt},
        {SA::CheckDownload{"l"}, {"lesson CheckDownload"}, std::nullopt},
        {SA::DownloadLesson{"l"}, {"lesson DownloadLesson"}, std::nullopt},
        {SA::StopDownload{"l"}, {"lesson StopDownload"}, std::nullopt},
        {SA::ReloadCatalog{}, {"reload"}, std::nullopt},
        {SA::FetchCover{"https://cdn.example/a.png"}, {"cover https://cdn.example/a.png"}, std::nullopt},
        {SA::StartReview{}, {"review StartReview"}, std::nullopt},
    };
    for (const Case& c : cases) {
        RecordingOwners r;
        const StoreOutcome out = dispatch_store_action(r.owners(), c.action);
        EXPECT_EQ(r.calls, c.calls) << screens::debug_text(c.action);
        EXPECT_EQ(out.next, c.next) << screens::debug_text(c.action);
        EXPECT_FALSE(out.notice);
    }
}

class CoverRequest : public ::testing::Test {
protected:
    void SetUp() override {
        host.covers.emplace();
        host.covers->requests = std::make_shared<base::Channel<std::string>>(accounthost::kCoverChannelRoom);
    }
    std::vector<std::string> sent() {
        std::vector<std::string> out;
        std::string s;
        while (host.covers->requests->try_receive(s) == base::ReceiveStatus::Item) out.push_back(s);
        return out;
    }
    accounthost::AccountHost host;
    const std::chrono::steady_clock::time_point t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(5);
};

TEST_F(CoverRequest, TheAddressRuleDependsOnWhereTheServiceIs) {
    struct Case {
        std::string_view service;
        std::string_view url;
        bool sent;
    };
    const Case cases[] = {
        {"http://127.0.0.1:4000", "http://127.0.0.1:4000/files/covers/a.png", true},
        {"http://127.0.0.1:4000", "http://localhost:8080/a.png", true},
        {"http://127.0.0.1:4000", "https://cdn.example/a.png", true},
        {"https://api.tarsu.test", "http://127.0.0.1:4000/files/covers/a.png", false},
        {"https://api.tarsu.test", "https://cdn.example/b.png", true},
        {"http://127.0.0.1:4000", "http://localhost:@any.host/x.png", false},
        {"http://127.0.0.1:4000", "http://192.168.1.5:8080/a.png", false},
        {"http://127.0.0.1:4000", "http://127.0.0.1/a.png", false},
        {"http://127.0.0.1:4000", "https:/", false},  // under 8 bytes
        {"http://127.0.0.1:4000", "/files/covers/a.png", false},
    };
    for (const Case& c : cases) {
        host.service_address = std::string(c.service);
        host.covers_requested.clear();
        EXPECT_EQ(request_cover(host, c.url, t0), c.sent) << c.service << " " << c.url;
        EXPECT_EQ(sent().size(), c.sent ? 1u : 0u) << c.url;
        EXPECT_EQ(host.covers_requested.contains(c.url), c.sent) << c.url;
    }
}

TEST_F(CoverRequest, OnceAMinuteNeverWhenLoadedAndAFullQueueRecordsNoTime) {
    host.service_address = "https://api.tarsu.test";
    const std::string a = "https://cdn.example/a.png";
    EXPECT_TRUE(request_cover(host, a, t0));
    EXPECT_FALSE(request_cover(host, a, t0 + std::chrono::seconds(10)));
    EXPECT_FALSE(request_cover(host, a, t0 + std::chrono::seconds(59)));
    EXPECT_TRUE(request_cover(host, a, t0 + std::chrono::seconds(61)));
    EXPECT_FALSE(request_cover(host, a, t0)) << "a time after now holds";
    EXPECT_EQ(sent().size(), 2u);

    auto cache = std::make_shared<app::CoverCache>();
    cache->images["https://cdn.example/held.png"] = nullptr;
    host.cover_cache = cache;
    EXPECT_FALSE(request_cover(host, "https://cdn.example/held.png", t0));

    for (int i = 0; i < int(accounthost::kCoverChannelRoom); ++i)
        ASSERT_TRUE(request_cover(host, "https://cdn.example/" + std::to_string(i) + ".png", t0));
    const std::string late = "https://cdn.example/late.png";
    EXPECT_FALSE(request_cover(host, late, t0));
    EXPECT_FALSE(host.covers_requested.contains(late));
    std::string first;
    ASSERT_EQ(host.covers->requests->try_receive(first), base::ReceiveStatus::Item);
    EXPECT_TRUE(request_cover(host, late, t0 + std::chrono::seconds(1))) << "asked again once there is room";
}

constexpr std::string_view kPackId = "24BM7WANC5C282NV9SHMZ683P4";

class PackDownload : public ::testing::Test {
protected:
    void SetUp() override {
        downloads.store_dir = dir.path / "store";
        downloads.sources = {"http://127.0.0.1:4000/v1/objects/"};
    }
    void open() {
        ASSERT_TRUE(carry_pack_request(session, downloads, dir.path, 3, requests, SA::OpenPack{std::string(kPackId)}));
    }
    bool event(store::AccountEventKind e) { return take_pack_event(session, downloads, requests, e); }
    static store::AssetOpened asset_reply(std::string body, std::uint16_t status = 200) {
        return store::AssetOpened{std::nullopt, std::string(kPackId), std::move(body), status, false};
    }
    TestDir dir;
    PackDownloads downloads;
    std::shared_ptr<app::LibraryPackSession> session;
    std::deque<accounthost::AccountRequest> requests;
};

TEST_F(PackDownload, AssetThenFileThenTheLibraryOpensReadOnly) {
    open();
    ASSERT_TRUE(session);
    EXPECT_EQ(session->state(), app::kPackOpening);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(std::get<store::StoreRequestKind>(requests.front()),
              store::StoreRequestKind(store::OpenAsset{std::string(kPackId)}));
    requests.clear();

    EXPECT_FALSE(event(asset_reply(R"({"item_id":"x","revision":1,"file":"games.tsb","mirrors":[]})")));
    EXPECT_EQ(session->state(), app::kPackOpening);
    ASSERT_EQ(requests.size(), 1u);
    const store::FetchStoreFiles want{std::string(kPackId), 1, {"games.tsb"},
                                      {"http://127.0.0.1:4000/v1/objects/" + std::string(kPackId) + "/1/"}};
    EXPECT_EQ(std::get<store::StoreRequestKind>(requests.front()), store::StoreRequestKind(want));

    // The file where the worker puts it: a library named for the test.
    const auto file = downloads.store_dir / "store" / std::string(kPackId) / "1" / "games.tsb";
    std::filesystem::create_directories(file.parent_path());
    {
        auto storage = tsb::open_file_storage(file, true);
        ASSERT_TRUE(storage);
        ASSERT_TRUE(tsb::create_tsb_library(std::move(*storage), tsb::library_info_new("Tuyển tập thử"),
                                            tsb::KeySlotSpec::none()));
    }
    EXPECT_FALSE(event(store::StoreFileReady{"other", 1, "games.tsb"}));
    const auto waiting = session;
    EXPECT_TRUE(event(store::StoreFileReady{std::string(kPackId), 1, "games.tsb"}));
    EXPECT_FALSE(waiting->is_valid());
    ASSERT_EQ(session->state(), app::kPackOpen);
    EXPECT_EQ(session->summary()->title, "Tuyển tập thử");
    EXPECT_EQ(session->summary()->version, 3u);
    EXPECT_FALSE(downloads.pending);

    // Fetched once, the revision the catalog names opens again without the service.
    requests.clear();
    ASSERT_TRUE(carry_pack_request(session, downloads, dir.path, 1, requests, SA::OpenPack{std::string(kPackId)}));
    EXPECT_TRUE(requests.empty());
    EXPECT_EQ(session->state(), app::kPackOpen);
}

TEST_F(PackDownload, FailuresShowTheLineAndALocalPackNeedsNoService) {
    const std::vector<store::AccountEventKind> failing[] = {
        {asset_reply("", 0)},                                           // the service unreachable
        {asset_reply(R"({"revision":1})")},                              // no file named
        {asset_reply(R"({"revision":1,"file":"../x"})")},                // a file outside its folder
        {asset_reply(R"({"revision":1,"file":"games.tsb"})"), store::StoreFileFailed{std::string(kPackId), 1}},
    };
    for (const auto& events : failing) {
        open();
        bool changed = false;
        for (const auto& e : events) changed = event(e);
        EXPECT_TRUE(changed);
        EXPECT_EQ(session->state(), app::kPackFailed);
        EXPECT_EQ(session->status_text(), std::string(kPackDownloadFailed));
        EXPECT_FALSE(downloads.pending);
    }
    requests.clear();
    std::filesystem::create_directories(dir.path / "packs");
    std::ofstream(dir.path / "packs" / (std::string(kPackId) + ".tsb")) << "not a library";
    open();
    EXPECT_TRUE(requests.empty()) << "packs/<id>.tsb opens as it lies";
    EXPECT_EQ(session->state(), app::kPackFailed);
    EXPECT_EQ(session->status_text(), "Không đọc được tuyển tập này.");
}

}  // namespace
}  // namespace velqa::shell
