/*
 * Checks how a lesson's board is made from the chunk files of its bundle, and what happens to the
 * pending open and to the player's ticket when that fails. The first group writes chunks and a
 * manifest straight into the host's store and runs the board step, alone or within passes. The
 * second lets the host fetch the same kind of bundle from a development service over HTTP, with
 * faults added to chosen paths. In both, the ticket is held while a board is pending, then opens
 * beside the board or, if there is none, as a plain video in the player window.
 */
#include "lesson_fixtures.hpp"

#include "bundle_gen.hpp"
#include "loopback_service.hpp"
#include "velqa-store-net/catalog/http.hpp"

#include <atomic>
#include <fstream>

namespace velqa::accounthost {
namespace {

using namespace lessontest;

// A lesson-gen bundle kept as chunk files under the host's store, its manifest and its
// lesson in the catalog, with its open pending.
struct BoardData : LessonHost {
    std::string item = lesson_id(1), asset = lesson_id(60);
    std::uint32_t rev = 4;
    std::string bundle = lesson_gen::generate_bundle_text({.seed = 5});

    BoardData() {
        store::CatalogItem it;
        it.item_id = item;
        it.kind = "lesson";
        it.title = "Bài 1";
        it.summary = "Tốt qua sông";
        it.assets = {store::AssetMeta{asset, rev, "bundle", std::nullopt, std::nullopt}};
        host.store_view.items[item] = it;
        // The pending open names the same asset and revision as the catalog entry. A board request
        // is taken up just when it matches this, so tests that want a refusal for another reason
        // keep the two equal.
        host.store_view.pending_asset_open = app::PendingAssetOpen{item, asset, rev};
    }
    // The path follows the current value of `rev`, so a test can change `rev` for a moment to
    // place chunks under another revision.
    std::filesystem::path folder() const { return dir / "store" / asset / std::to_string(rev); }
    void write(const std::string& name, std::string_view bytes) {
        // Chunk names such as "c/0.bin" hold a folder of their own, so the parent of the file is
        // created and not just `folder()`.
        std::filesystem::create_directories((folder() / name).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are on disk before
        // the step reads them.
        std::ofstream(folder() / name, std::ios::binary) << bytes;
    }
    // The object in `parts` chunks, manifest to match; `text` instead of the bundle when given.
    std::vector<std::string> chunk(std::size_t parts, std::optional<std::string> text = std::nullopt) {
        const std::string body = text.value_or(bundle);
        store::ChunkMap m;
        std::vector<std::string> names;
        // Rounded up, so the last chunk takes what is left: 10 bytes in 3 parts gives a step of 4
        // and chunks of 4, 4 and 2. `parts` must not be 0 and must be small against the body,
        // since substr throws once `at` passes the end.
        const std::size_t step = (body.size() + parts - 1) / parts;
        for (std::size_t i = 0, at = 0; i < parts; ++i, at += step) {
            const std::string piece = body.substr(at, step);
            names.push_back("c/" + std::to_string(i) + ".bin");
            write(names.back(), piece);
            m.lengths.push_back(std::uint32_t(piece.size()));
        }
        m.entries = parts;
        m.total = body.size();
        // The digest covers the joined body, not the single chunks, and it is taken from the text
        // actually written. A replaced `text` therefore still matches its manifest and has to be
        // refused for its content.
        m.sha256 = content::sha256_digest({reinterpret_cast<const std::uint8_t*>(body.data()), body.size()});
        host.store_view.manifests[{asset, rev}] = m;
        return names;
    }
    void request(std::vector<std::string> names, std::uint32_t r = 0) {
        // An `r` of 0 stands for the fixture's own revision, so revision 0 itself cannot be
        // requested this way.
        host.store_view.board_request = app::BoardDataRequest{asset, r ? r : rev, std::move(names)};
    }
    // The step alone, its standard error kept.
    std::string step() {
        ::testing::internal::CaptureStderr();
        // Calling the step directly leaves its notices in `store_view.store_notices`, where the
        // tests look for them. A whole pass would hand them out as its result.
        load_lesson_board_data(host);
        return ::testing::internal::GetCapturedStderr();
    }
};

TEST(LessonBoardData, ChunksOfABundleBecomeTheWaitingBoard) {
    BoardData f;
    f.request(f.chunk(3));
    EXPECT_EQ(f.step(), "");
    // The pending open has to be gone once the board is waiting, because the player's ticket is
    // held for as long as it stays.
    EXPECT_FALSE(f.host.store_view.pending_asset_open);
    ASSERT_TRUE(f.host.store_view.waiting_board);
    EXPECT_EQ(f.host.store_view.waiting_board->first, f.item);
    ASSERT_EQ(f.host.store_view.boards_ready.size(), 1u);
    EXPECT_EQ(f.host.store_view.boards_ready[0].title, "Bài 1");
    EXPECT_EQ(f.host.store_view.boards_ready[0].summary, "Tốt qua sông");
    EXPECT_TRUE(f.host.store_view.store_notices.empty());
}

TEST(LessonBoardData, ChunkNamesRefusedWithTheLogLine) {
    const std::string line = std::string(kBoardChunkMissing);
    struct Case {
        std::string name;
        bool refused;
    };
    // The limit on a name is 80 characters: 80 pass and 81 are refused. The other refused names
    // have a leading slash, two dots in a row, or a space.
    for (const Case& c : {Case{"/c0", true}, Case{"a..b", true}, Case{"a b", true}, Case{std::string(81, 'a'), true},
                          Case{std::string(80, 'a'), false}}) {
        BoardData f;
        f.chunk(1);
        // The chunk is renamed to the very name under test, so it exists and the refusal comes
        // from the name, not from a file that is absent. "/c0" cannot be placed like that: joining
        // an absolute path drops the folder in front of it, so the file becomes "x".
        std::filesystem::rename(f.folder() / "c/0.bin", f.folder() / (c.name.starts_with("/") ? "x" : c.name));
        f.request({c.name});
        const std::string err = f.step();
        if (c.refused) {
            EXPECT_EQ(err, line + f.asset + "\n") << c.name;
            // A refused name goes to the log line alone. The learner's notice is kept for objects
            // that were read and turned out bad.
            EXPECT_TRUE(f.host.store_view.store_notices.empty()) << c.name;
        } else {
            EXPECT_EQ(err, "") << c.name;
            EXPECT_TRUE(f.host.store_view.waiting_board) << c.name;
        }
        // Either way the pending open no longer holds the ticket back.
        EXPECT_FALSE(f.host.store_view.pending_asset_open) << c.name;
    }
}

TEST(LessonBoardData, AnAssetIdOutsideTheStoreOrAChunkThroughALinkIsRefused) {
    {
        BoardData f;
        const auto names = f.chunk(1);
        const std::string escaped = "../" + f.asset;
        // The pending open and the request carry the same escaped id, so they match each other and
        // the id itself is what gets refused.
        f.host.store_view.pending_asset_open = app::PendingAssetOpen{f.item, escaped, f.rev};
        f.host.store_view.board_request = app::BoardDataRequest{escaped, f.rev, names};
        EXPECT_EQ(f.step(), std::string(kBoardChunkMissing) + escaped + "\n");
        EXPECT_FALSE(f.host.store_view.waiting_board);
        EXPECT_FALSE(f.host.store_view.pending_asset_open);
    }
    {
        BoardData f;
        const auto names = f.chunk(1);
        std::filesystem::rename(f.folder() / names[0], f.dir / "elsewhere.bin");
        // The bytes behind the link are the right chunk, so a step that followed links would build
        // the board. The refusal is due to the link alone.
        std::filesystem::create_symlink(f.dir / "elsewhere.bin", f.folder() / names[0]);
        f.request(names);
        EXPECT_EQ(f.step(), std::string(kBoardChunkMissing) + f.asset + "\n");
        EXPECT_FALSE(f.host.store_view.waiting_board);
    }
}

TEST(LessonBoardData, BadObjectsGiveTheNoticeAndTheVideoStillOpens) {
    struct Case {
        const char* what;
        std::function<std::vector<std::string>(BoardData&)> setup;
    };
    const std::vector<Case> cases = {
        {"empty list", [](BoardData& f) { f.chunk(2); return std::vector<std::string>{}; }},
        {"wrong SHA-256",
         [](BoardData& f) {
             auto names = f.chunk(2);
             // Flipping one bit of the expected digest leaves the lengths and total right, so
             // nothing but the digest comparison can catch it.
             f.host.store_view.manifests[{f.asset, f.rev}].sha256.bytes[0] ^= 1;
             return names;
         }},
        {"space before {", [](BoardData& f) { return f.chunk(2, " " + f.bundle); }},
        {"not in the catalog",
         [](BoardData& f) {
             auto names = f.chunk(1);
             f.host.store_view.items.clear();
             return names;
         }},
        {"not a bundle", [](BoardData& f) { return f.chunk(1, std::string("{\"a\":1}")); }},
    };
    for (const Case& c : cases) {
        BoardData f;
        // The ticket waits for the board data of its item.
        PreparedLesson p = prepared_for_request(lesson_request(1));
        p.ticket.watermark = content::WatermarkClock{content::new_session_guard(),
                                                     std::make_shared<const std::string>("Người học · 000007"), f.mono};
        f.host.store_view.player_open_ticket = p.ticket;
        f.request(c.setup(f));
        // The player-open step runs before the board step, so it still sees the pending open and
        // holds the ticket. The board step then fails, drops the pending open and gives the
        // notice, and the player has opened nothing yet.
        const std::vector<std::string> notices = f.pass();
        EXPECT_EQ(notices, std::vector<std::string>{std::string(kBoardDataFailed)}) << c.what;
        EXPECT_TRUE(f.player->opened.empty()) << c.what;
        f.pass();  // the frame after: a plain video
        EXPECT_EQ(f.player->opened.size(), 1u) << c.what;
        EXPECT_FALSE(f.host.lessons.active) << c.what;
    }
}

TEST(LessonBoardData, AnotherRevisionIsDroppedSilentlyAndTheOpenStaysPending) {
    BoardData f;
    // With these chunks and their manifest in place, the drop below can come just from the
    // revision differing from the pending open, not from data that could not be found.
    f.rev = 3;  // revision 3's chunks are on disk too
    const auto names = f.chunk(1);
    f.rev = 4;
    f.request(names, 3);
    EXPECT_EQ(f.step(), "");
    EXPECT_TRUE(f.host.store_view.pending_asset_open);
    // The request is used up even though it was dropped, so it is not tried again each frame. The
    // open for revision 4 keeps waiting for its own data.
    EXPECT_FALSE(f.host.store_view.board_request);
    EXPECT_FALSE(f.host.store_view.waiting_board);
    EXPECT_TRUE(f.host.store_view.store_notices.empty());
}

TEST(LessonBoardData, ATicketWithItsBoardPendingOpensWithItTheFrameAfter) {
    BoardData f;
    PreparedLesson p = prepared_for_request(lesson_request(1));
    f.host.store_view.player_open_ticket = p.ticket;
    f.request(f.chunk(2));
    f.pass();  // the player-open step holds the ticket; the board step makes the board
    EXPECT_TRUE(f.host.store_view.player_open_ticket);
    EXPECT_TRUE(f.host.store_view.waiting_board);
    f.pass();
    EXPECT_FALSE(f.host.store_view.player_open_ticket);
    ASSERT_TRUE(f.host.lessons.active);
    EXPECT_TRUE(f.host.lessons.active->board);
    // The lesson is active with its board while its session is still null, and nothing was opened
    // in the player window.
    EXPECT_EQ(f.host.lessons.active->session, nullptr);
    EXPECT_TRUE(f.player->opened.empty());
}

TEST(LessonAssetEvents, RetriesAtFiveHundredAndAThousandThenTheThirdIsRelayed) {
    BoardData f;
    app::StoreView& v = f.host.store_view;
    // Both deadlines count from this start and not from the latest failure: 5,000 + 500 = 5,500,
    // then 5,000 + 1,000 = 6,000.
    v.asset_open_started_ms = 5'000;
    on_asset_data_failed(f.host, f.asset, f.rev);
    EXPECT_TRUE(v.store_timer.armed);
    EXPECT_EQ(v.store_timer.deadline_ms, 5'500u);
    on_asset_data_failed(f.host, f.asset, f.rev);
    EXPECT_EQ(v.store_timer.deadline_ms, 6'000u);
    EXPECT_TRUE(v.asset_commands.empty());
    // Another revision is relayed at once and leaves the count alone.
    on_asset_data_failed(f.host, f.asset, f.rev + 1);
    ASSERT_EQ(v.asset_commands.size(), 1u);
    EXPECT_EQ(v.asset_open_retries, 2);
    // The two retries are used up, so this failure ends the wait: the pending open goes, the timer
    // is disarmed and the failure is passed on as a command without bytes. Left in place, the
    // pending open would hold the ticket for good.
    on_asset_data_failed(f.host, f.asset, f.rev);
    EXPECT_FALSE(v.pending_asset_open);
    EXPECT_FALSE(v.store_timer.armed);
    ASSERT_EQ(v.asset_commands.size(), 2u);
    EXPECT_EQ(v.asset_commands[1].asset_rev, f.rev);
    EXPECT_FALSE(v.asset_commands[1].bytes);
    // The start time at the top saturates.
    v.pending_asset_open = app::PendingAssetOpen{f.item, f.asset, f.rev};
    v.asset_open_retries = 0;
    // Adding 500 to a start 100 below the maximum would wrap round to 399, and the timer would be
    // due at once. The sum has to stop at the maximum.
    v.asset_open_started_ms = std::numeric_limits<std::uint64_t>::max() - 100;
    on_asset_data_failed(f.host, f.asset, f.rev);
    EXPECT_EQ(v.store_timer.deadline_ms, std::numeric_limits<std::uint64_t>::max());
}

// A lesson prepared without its bundle whose bundle is a store asset of the development
// service in three chunk files. The host's store requests are carried out against it when the
// pass applies them, their events arriving with the next pass as the account worker's do.
struct ChunkedOnService : LessonHost {
    app::LessonOpenRequest r = lesson_request(1);
    std::string asset = lesson_id(60);
    std::uint32_t rev = 4;
    std::string bundle = lesson_gen::generate_bundle_text({.seed = 5});
    std::unique_ptr<devservice::DevService> service;
    storenet::CatalogHttpContext http;
    // The board job's thread wakes the host too: the count is shared between threads.
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);

    ChunkedOnService() {
        // The notifier holds its own reference to the counter, so a job thread that still has the
        // notifier can count after the fixture is gone.
        host.session_notifier = std::make_shared<const std::function<void()>>([w = wakes] { ++*w; });
        const std::filesystem::path content = dir / "content";
        const std::filesystem::path folder = content / "store" / asset / std::to_string(rev);
        std::filesystem::create_directories(folder);
        // Rounded up to three chunks, by the same formula a test uses later to replace one chunk
        // with another of equal length.
        const std::size_t step = (bundle.size() + 2) / 3;
        for (std::size_t i = 0; i < 3; ++i)
            std::ofstream(folder / part(i), std::ios::binary) << bundle.substr(i * step, step);
        // The service's catalog has no items: the lesson is put straight into the host's view
        // below, and the service is needed for the bundle's opening and its chunks.
        std::ofstream(content / "catalog.json") << R"({"rev":1,"store_enabled":true,"items":[]})";
        std::ofstream(content / "assets.json") << "{\"" << asset << "\":\"store/" << asset << "/" << rev << "\"}";
        devservice::Options o;
        o.content_dir = content;
        auto started = devservice::DevService::start(std::move(o));
        if (!started) ADD_FAILURE() << started.error();
        service = std::move(*started);
        host.service_address = service->address();
        store::CatalogItem it;
        it.item_id = r.item_id;
        it.kind = "lesson";
        it.parent_id = r.product_id;
        it.title = "Bài 1";
        // The lesson has its video and, as a second asset, the bundle. Finding that second asset
        // in the item is what leads the host to ask for a board.
        it.assets = {store::AssetMeta{r.asset_id, r.asset_rev, "hls", 60'000, std::nullopt},
                     store::AssetMeta{asset, rev, "bundle", std::nullopt, std::nullopt}};
        host.store_view.items[r.item_id] = it;
        preparer.set_immediate();
        http.base_url = service->address();
        http.state_root = dir;
        // Sharing the host's channel and generation lets the answers come in through an ordinary
        // pass, under the same check on older generations as any other account event.
        http.events = host.service.events;
        http.generation = host.service.generation;
        http.agent = storenet::new_catalog_agent();
        http.wake = std::make_shared<base::WakeSlot>();
        host.steps.apply_account_request = [this](AccountHost&, AccountRequest request) {
            // Requests of other kinds are ignored, so just the store traffic reaches the service.
            if (auto* kind = std::get_if<store::StoreRequestKind>(&request))
                storenet::catalog_http_request(http, store::StoreRequest{std::nullopt, std::move(*kind), 0});
        };
    }
    static std::string part(std::size_t i) { return "part" + std::to_string(i + 1) + ".bin"; }
    std::string open_path() const { return "/v1/store/assets/" + asset + "/open"; }
    std::string object_path(std::size_t i) const {
        return "/v1/objects/" + asset + "/" + std::to_string(rev) + "/" + part(i);
    }
    std::size_t requests(std::string_view path) const {
        std::size_t n = 0;
        // The query is cut off before comparing, so "/a?x=1" counts for "/a". Without a '?' find
        // gives npos and substr keeps the whole target.
        for (const auto& q : service->requests()) n += q.target.substr(0, q.target.find('?')) == path;
        return n;
    }
    std::size_t object_requests() const {
        return requests(object_path(0)) + requests(object_path(1)) + requests(object_path(2));
    }
};

TEST(LessonBoardAsset, TheOpeningNamesTheChunksAndTheLessonOpensWithItsBoard) {
    ChunkedOnService f;
    f.open(f.r);
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.active.has_value(); }));
    const auto& manifests = f.host.store_view.manifests;
    const auto it = manifests.find(std::pair{f.asset, f.rev});
    ASSERT_NE(it, manifests.end());
    EXPECT_EQ(it->second.entries, 3u);
    EXPECT_EQ(it->second.total, f.bundle.size());
    // The names come from the service's opening answer. They are kept beside the manifest because
    // the manifest records lengths and a digest but not which files to read.
    EXPECT_EQ(f.host.store_view.chunk_names.at(std::pair{f.asset, f.rev}),
              (std::vector<std::string>{"part1.bin", "part2.bin", "part3.bin"}));
    EXPECT_TRUE(f.host.lessons.active->board);
    EXPECT_TRUE(f.player->opened.empty()) << "embedded beside its board, not in the window";
    EXPECT_TRUE(f.notices.empty());
    EXPECT_EQ(f.requests(f.open_path()), 1u);
    EXPECT_EQ(f.object_requests(), 3u);
    EXPECT_TRUE(std::filesystem::exists(f.dir / "store" / f.asset / std::to_string(f.rev) / "part3.bin"));
    // Opened again, the chunks kept in the store are read: nothing is asked of the service.
    f.host.lessons.active.reset();
    f.open(f.r);
    ASSERT_TRUE(f.pass_until([&] { return f.host.lessons.active.has_value(); }));
    EXPECT_TRUE(f.host.lessons.active->board);
    // Both counts stay as they were after the first opening, which shows that the second one read
    // the manifest, the names and the chunks from what the host had kept.
    EXPECT_EQ(f.requests(f.open_path()), 1u);
    EXPECT_EQ(f.object_requests(), 3u);
}

TEST(LessonBoardAsset, AChangedChunkGivesTheNoticeAndTheLessonPlaysInTheWindow) {
    ChunkedOnService f;
    const std::size_t step = (f.bundle.size() + 2) / 3;
    // The answer is a success of the expected length with other bytes, so the download itself goes
    // through and the fault shows up when the joined object is checked. That is why a notice
    // appears here, unlike after a failed fetch.
    f.service->add_fault(storenet::testing::reply(f.object_path(1), 200, std::string(step, '#')));
    f.open(f.r);
    ASSERT_TRUE(f.pass_until([&] { return !f.player->opened.empty(); }));
    EXPECT_EQ(f.notices, std::vector<std::string>{std::string(kBoardDataFailed)});
    EXPECT_FALSE(f.host.lessons.active);
    EXPECT_FALSE(f.host.store_view.pending_asset_open);
}

TEST(LessonBoardAsset, FailuresAreTriedAgainAtFiveHundredAndAThousandThenTheVideoPlaysAlone) {
    struct Case {
        const char* what;
        void (*fault)(ChunkedOnService&);
        std::string (*counted)(const ChunkedOnService&);
        std::size_t objects;  // chunk downloads in all
    };
    const Case cases[] = {
        {"the opening refused",
         [](ChunkedOnService& f) { f.service->add_fault(storenet::testing::reply(f.open_path(), 503, "{}")); },
         [](const ChunkedOnService& f) { return f.open_path(); }, 0},
        {"an 81-byte chunk name",
         [](ChunkedOnService& f) {
             // The name is one byte over the limit, while the length and total agree with each
             // other. The opening is refused as a whole, so no chunk is asked for and the expected
             // count is 0.
             const std::string body = "{\"revision\":4,\"chunks\":[{\"name\":\"" + std::string(81, 'a') +
                                      "\",\"length\":3}],\"total\":3,\"sha256\":\"" + std::string(64, 'a') + "\"}";
             f.service->add_fault(storenet::testing::reply(f.open_path(), 200, body));
         },
         [](const ChunkedOnService& f) { return f.open_path(); }, 0},
        {"a chunk the service does not have",
         [](ChunkedOnService& f) { f.service->add_fault(storenet::testing::reply(f.object_path(1), 404, "")); },
         [](const ChunkedOnService& f) { return f.object_path(1); }, 4},
    };
    for (const Case& c : cases) {
        ChunkedOnService f;
        c.fault(f);
        f.open(f.r);
        app::StoreView& v = f.host.store_view;
        ASSERT_TRUE(f.pass_until([&] { return v.store_timer.armed; })) << c.what;
        const std::uint64_t start = v.asset_open_started_ms;
        EXPECT_EQ(v.store_timer.deadline_ms, start + 500) << c.what;
        // The wall clock stands still during these passes, so the armed timer must not fire
        // however many frames go by.
        for (int i = 0; i < 5; ++i) f.pass();
        EXPECT_EQ(f.requests(c.counted(f)), 1u) << c.what << ": not before its time";
        EXPECT_TRUE(v.player_open_ticket) << c.what << ": the ticket waits";
        const int woken = *f.wakes;
        // Exactly at the deadline the timer is due. The retry fails as well, because the fault is
        // still in place, and the next deadline is again counted from `start`.
        f.wall_ms = start + 500;
        f.pass();
        EXPECT_GT(*f.wakes, woken) << c.what << ": the retry's request is applied by the next pass, at once";
        ASSERT_TRUE(f.pass_until([&] { return v.asset_open_retries == 2; })) << c.what;
        EXPECT_EQ(v.store_timer.deadline_ms, start + 1000) << c.what;
        EXPECT_EQ(f.requests(c.counted(f)), 2u) << c.what;
        // This is the last try. When it fails the pending open is dropped, which releases the
        // ticket, and the video opens in the player window without a board.
        f.wall_ms = start + 1000;
        ASSERT_TRUE(f.pass_until([&] { return !f.player->opened.empty(); })) << c.what;
        EXPECT_EQ(f.requests(c.counted(f)), 3u) << c.what;
        EXPECT_EQ(f.object_requests(), c.objects) << c.what;
        EXPECT_FALSE(v.pending_asset_open) << c.what;
        EXPECT_FALSE(v.store_timer.armed) << c.what;
        EXPECT_FALSE(f.host.lessons.active) << c.what;
        EXPECT_TRUE(f.notices.empty()) << c.what << ": a fetch that failed is no notice";
    }
}

}  // namespace
}  // namespace velqa::accounthost
