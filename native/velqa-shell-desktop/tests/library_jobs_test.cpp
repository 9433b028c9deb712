/*
 * Runs library jobs (a search over the libraries, an export, a repair and two hand-made ones)
 * beside the interface's frames, on a real workspace in a temporary folder. A job works on its own
 * thread and reports through shared progress counters; its result reaches the view and the
 * workspace when poll_library_jobs runs after a frame. The tests therefore start a job, pump
 * frames until the receiver is empty, and then read the notice, the manager's view and the count
 * of applied results. Hand-made jobs wait on a flag, so a test decides how long they stay busy.
 */
#include "velqa-shell-desktop/library/library_jobs.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "velqa-app/library/catalog_search.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/library/library_maintenance.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/library/library_host.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/tests/test_dir.hpp"
#include "velqa-tsb/library2.hpp"
#include "velqa-ui/palette.hpp"
#include "velqa-ui/tests/ui_test_support.hpp"

namespace velqa::shell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Builds a record of one ply: a single child under the root, whose id is set by hand from the
// number 1.
record::CanonicalRecord game(std::string title, std::string red, std::string move) {
    record::CanonicalRecord r;
    r.start_fen = "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w - - 0 1";
    r.meta.title = std::move(title);
    r.meta.red = std::move(red);
    record::RecordNode child;
    child.id = record::node_id_from_number(1);
    child.move_uci = std::move(move);
    r.root.children.push_back(std::move(child));
    return r;
}

// Members are shared by all frames of a test, so the interface's state carries over from one frame
// to the next. The app, the view and the temporary folder live until the fixture is destroyed.
struct Jobs : ::testing::Test {
    ui::testing::Frames f;
    App app;
    screens::HomeState home;
    screens::HomeView status;
    RootInputs in;
    TestDir dir;
    int frames = 0;
    double slowest_ms = 0;  // of the frames while a job ran (for the log, not a check)

    Jobs() {
        ui::set_ui_theme(1);
        f.screen = {1280.0f, 800.0f};
        // The frame inputs hold a pointer to the fixture's own status, which must stay alive for
        // as long as frames run.
        in.status = &status;
        app.library_screen_open = true;
        root_of(app).library_manager = true;
        lib().files.import.log = [](std::string_view) {};
        app.library = app::open_library_workspace(dir.path);
        // The three games have the same title and players and differ in their move alone, so a
        // search for the player has to find 3 and the later counts start from 3.
        for (const char* move : {"h2e2", "b2e2", "c3c4"})
            EXPECT_TRUE(app::save_session_game_to_library(app.library, "", game("Ván", "Nguyễn An", move)).has_value());
    }
    LibraryHost& lib() { return root_of(app).library; }
    // One frame of the window as the frame loop runs it: the interface, then the job poll.
    void frame(std::vector<ui::InputEvent> events = {}) {
        // Read before the frame, because the poll below may empty the receiver in this very frame,
        // which should still be timed. The fixture's first frame is left out of the timing.
        const bool running = lib().jobs.receiver.has_value() && frames > 0;
        const auto t0 = Clock::now();
        RootOutputs out;
        f.frame([&](ui::Ui& ui) { ui_root(ui, app, home, in, out); }, std::move(events));
        // Polling comes after drawing, so what a result changes in the view is first drawn by the
        // next frame.
        poll_library_jobs(app);
        if (running)
            slowest_ms = std::max(slowest_ms, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        ++frames;
    }
    // Frames until the job ended; how many ran.
    int frames_until_done() {
        // Gives 0 when no job is pending. The limit of 2000 frames, with 2 ms of sleep after each,
        // turns a job that does not end into a failed check instead of an endless loop.
        int n = 0;
        for (; lib().jobs.receiver && n < 2000; ++n) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return n;
    }
};

TEST(LibraryJobCountText, CountsAreGroupedAndNothingShowsBeforeACount) {
    // A total of 0 means that nothing has been counted yet, so there is no text; with a total
    // known, 0 done is already worth showing.
    EXPECT_EQ(library_job_count_text(0, 0), std::nullopt);
    EXPECT_EQ(library_job_count_text(0, 100'000), "Đã đọc 0/100.000 ván (0%)");
    // 12345 of 100002 is 12.34 percent, shown as 12; dots separate the thousands.
    EXPECT_EQ(library_job_count_text(12'345, 100'002), "Đã đọc 12.345/100.002 ván (12%)");
    // A done count above the total is cut to the total: 7 of 5 reads 5/5 and 100%, not 140%.
    EXPECT_EQ(library_job_count_text(7, 5), "Đã đọc 5/5 ván (100%)");
}

TEST_F(Jobs, FramesKeepComingWhileAJobWorksAndItsResultLandsOnce) {
    // The closure holds its own share of the flag, so the worker can go on reading it even if the
    // test body has returned.
    auto release = std::make_shared<std::atomic<bool>>(false);
    ASSERT_TRUE(start_library_job(lib().jobs, "Đang thử…", true, [release](const LibraryJobProgress& p) {
        // The counts are stored before the wait, so they stand still while the frames below look
        // for their exact text.
        p.total.store(100'000);
        p.done.store(12'345);
        while (!release->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return LibraryJobApply([](screens::LibraryViewState& view, app::LibraryState&) -> LibraryJobStatus {
            view.notice = screens::LibraryNotice{"xong", {}};
            return std::string("Đã xong");
        });
    }));
    // A second job waits its turn; the screen's commands meanwhile are refused, not lost silently.
    EXPECT_FALSE(start_library_job(lib().jobs, "khác", false, [](const LibraryJobProgress&) { return LibraryJobApply(); }));
    for (int i = 0; i < 20; ++i) frame();
    EXPECT_TRUE(f.ctx.find_widget("Hủy") != nullptr);
    EXPECT_TRUE(f.ctx.find_widget("Đã đọc 12.345/100.000 ván (12%)") != nullptr);
    // The job has not returned its apply function yet, so the view must be untouched.
    EXPECT_FALSE(lib().manager.view.notice.has_value());
    root_of(app).handlers.library_command(app, LibraryCommand::ClosePreview{});
    ASSERT_TRUE(app.notice.has_value());
    // From here the worker can finish, but the receiver stays set until a poll takes the result,
    // so at least one frame has to run.
    release->store(true);
    EXPECT_GT(frames_until_done(), 0);
    ASSERT_TRUE(lib().manager.view.notice.has_value());
    EXPECT_EQ(lib().jobs.applied, 1u);
    // The text returned by the apply function becomes the window's notice, in place of the refusal
    // set above.
    EXPECT_EQ(app.notice, std::optional<std::string>("Đã xong"));
    // Further frames must not apply the same result again: the count stays at 1.
    for (int i = 0; i < 5; ++i) frame();
    EXPECT_EQ(lib().jobs.applied, 1u);
    std::printf("[library] slowest frame while the job ran: %.1f ms\n", slowest_ms);
}

TEST_F(Jobs, HuyStopsTheJobAndNothingOfItIsApplied) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    // The test never sets the flag, so the stop request is what ends this loop. The job still
    // returns an apply function afterwards, and that one must be dropped.
    ASSERT_TRUE(start_library_job(lib().jobs, "Đang thử…", true, [release](const LibraryJobProgress& p) {
        while (!release->load() && !p.stop.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return LibraryJobApply([](screens::LibraryViewState& view, app::LibraryState&) -> LibraryJobStatus {
            view.notice = screens::LibraryNotice{"không được thấy", {}};
            return std::nullopt;
        });
    }));
    frame();
    frame();
    // The button can be found once a frame has drawn it. Its centre is copied out before the next
    // frame, so the click does not depend on this pointer.
    const ui::LabelledWidget* cancel = f.ctx.find_widget("Hủy");
    ASSERT_NE(cancel, nullptr);
    const ui::Vec2 c = cancel->rect.center();
    using ui::InputEvent;
    frame({InputEvent::pointer_moved(c), InputEvent::pointer_button(c, ui::PointerButton::Primary, true),
           InputEvent::pointer_button(c, ui::PointerButton::Primary, false)});
    frames_until_done();
    EXPECT_FALSE(lib().manager.view.notice.has_value());
    // A stopped job does not count as applied; the person gets the stop notice instead.
    EXPECT_EQ(lib().jobs.applied, 0u);
    EXPECT_EQ(app.notice, std::optional<std::string>(std::string(kLibraryJobStopped)));
}

TEST_F(Jobs, SearchRepairAndExportRunOnTheirOwnHandles) {
    // The cross-library search: built off the frame, hits applied on the main thread.
    root_of(app).handlers.library_command(app, LibraryCommand::SearchAllLibraries{"nguyen"});
    // The command handler starts the job before it returns, so the receiver is set without a frame
    // in between.
    ASSERT_TRUE(lib().jobs.receiver.has_value());
    frames_until_done();
    EXPECT_FALSE(app.notice.has_value()) << app.notice.value_or("");
    // The query "nguyen" has no accents and still finds all three games of "Nguyễn An".
    EXPECT_EQ(lib().manager.view.catalog_hits.size(), 3u);
    EXPECT_TRUE(fs::exists(app.library.libraries_dir / app::kCatalogSearchFile));
    // The progress can still be read after the job has ended and its receiver is empty.
    EXPECT_EQ(lib().jobs.progress->total.load(), 3u);  // the index's first build read the three games
    EXPECT_EQ(lib().jobs.progress->done.load(), 3u);
    // Searching again commits nothing, so the index stays current.
    const std::uint64_t generation = app.library.active.container.manifest.generation;
    root_of(app).handlers.library_command(app, LibraryCommand::SearchAllLibraries{"nguyen an"});
    frames_until_done();
    EXPECT_EQ(app.library.active.container.manifest.generation, generation);
    EXPECT_EQ(lib().manager.view.catalog_hits.size(), 3u);

    // The export of the whole library into a new file.
    const fs::path out = dir.path / "xuất.tsb";
    // Stands in for the system's save dialog and answers at once with the target path.
    lib().file_dialog = [&](const FileDialogRequest&) { return std::vector<fs::path>{out}; };
    root_of(app).handlers.library_command(app, LibraryCommand::ExportStore{std::nullopt});
    ASSERT_TRUE(lib().jobs.receiver.has_value());
    frames_until_done();
    ASSERT_TRUE(app.notice.has_value());
    EXPECT_EQ(*app.notice, "Đã xuất 3 kỳ phổ → " + out.string());
    {
        // The export is opened again from disk, so the 3 live records are those of the new file
        // and not of the workspace in memory.
        auto storage = app::open_library_file_read_only(out);
        ASSERT_TRUE(storage.has_value());
        auto opened = tsb::open_tsb_library(std::move(*storage), {}, tsb::OpenMode::Read, false);
        ASSERT_TRUE(opened.has_value());
        EXPECT_EQ(opened->container.manifest.live_records, 3u);
    }

    // The personal store's repair: games saved here keep no source, so nothing is repaired,
    // the person is told so under the report's sentence (one dialog, not a notice over it)
    // and the store stays the active one.
    const fs::path before = *app.library.active_path;
    // The export's notice is cleared first; otherwise the check below could not tell whether the
    // repair set one.
    app.notice.reset();
    root_of(app).handlers.library_command(app, LibraryCommand::StartRepair{std::nullopt});
    ASSERT_TRUE(lib().jobs.receiver.has_value());
    frames_until_done();
    EXPECT_FALSE(app.notice) << *app.notice;
    ASSERT_TRUE(lib().manager.view.inspector.has_value());
    ASSERT_TRUE(lib().manager.view.inspector_note);
    EXPECT_TRUE(lib().manager.view.inspector_note->starts_with("Không có ván nào cần sửa"))
        << *lib().manager.view.inspector_note;
    EXPECT_EQ(*app.library.active_path, before);
    EXPECT_EQ(app.library.game_list.size(), 3u);
    // Two searches, one export and one repair were applied, which makes 4.
    EXPECT_EQ(lib().jobs.applied, 4u);
    std::printf("[library] slowest frame while the jobs ran: %.1f ms\n", slowest_ms);
}

TEST_F(Jobs, AStoppedExportLeavesNoFileBehind) {
    const fs::path out = dir.path / "dừng.tsb";
    ASSERT_TRUE(start_export_job(lib().jobs, app.library, out, std::string("mật khẩu")));
    // The stop is raised right after the start and may meet the worker at any stage; the notice
    // must be the same in each case.
    lib().jobs.progress->stop.store(true);
    frames_until_done();
    EXPECT_EQ(app.notice, std::optional<std::string>(std::string(kLibraryJobStopped)));
    // Whether the stop came before the rename or after it, no temporary export is left.
    for (const auto& e : fs::directory_iterator(dir.path))
        EXPECT_FALSE(e.path().filename().string().starts_with(".tarsu-export-")) << e.path();
}

TEST_F(Jobs, AFailedExportSaysWhereAndWhy) {
    const fs::path out = dir.path / "thiếu" / "k.tsb";  // a folder that is not there
    ASSERT_TRUE(start_export_job(lib().jobs, app.library, out, std::nullopt));
    frames_until_done();
    // The notice gives the full target path and the system's reason, here that the parent folder
    // does not exist. The export does not create that folder.
    EXPECT_EQ(app.notice, "Không xuất được vào " + out.string() + ": Không có tệp hoặc thư mục này");
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(Jobs, ARepairIsNotUsedWhenTheStoreChangedMeanwhile) {
    const fs::path before = *app.library.active_path;
    // A game is saved while the repair works.
    root_of(app).handlers.library_command(app, LibraryCommand::StartRepair{std::nullopt});
    // No frame has run since the command, so the repair's result cannot have landed. The save
    // below therefore changes the store before the result is looked at, however fast the worker
    // is.
    ASSERT_TRUE(lib().jobs.receiver.has_value());
    ASSERT_TRUE(app::save_session_game_to_library(app.library, "", game("Ván mới", "Lê Bình", "g3g4")).has_value());
    frames_until_done();
    ASSERT_TRUE(app.notice.has_value());
    EXPECT_TRUE(app.notice->starts_with("Kho đã đổi trong lúc sửa")) << *app.notice;
    EXPECT_EQ(*app.library.active_path, before);
    // The three games of the fixture and the new one make 4: turning the repair down must not lose
    // the game saved meanwhile.
    EXPECT_EQ(app.library.active.container.manifest.live_records, 4u);
}

}  // namespace
}  // namespace velqa::shell
