/*
 * Draws the lesson workspace on made-up lessons, through the same ui_root path as the program's
 * window. A known name gets its own App with its state set up once by gallery_for and kept until
 * the process ends, and each later frame draws that same App again. The view data come from
 * fixture_view, which open_fixture_lesson also uses to put a lesson into an App of the caller's.
 */
#include "velqa-shell-desktop/record/lesson_gallery.hpp"

#include <map>
#include <memory>
#include <string>

#include "velqa-screens/gallery/gallery.hpp"
#include "velqa-screens/home/home.hpp"
#include "velqa-screens/lesson/workspace_sheets.hpp"
#include "velqa-shell-desktop/hosts/ui_root.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-ui/modal_dialog.hpp"

namespace velqa::shell {
namespace {

screens::LessonWorkspaceView fixture_view(bool scene) {
    screens::LessonWorkspaceView v;
    v.title = scene ? "Tàn cuộc: Xe Tốt thắng Sĩ Tượng bền" : "Bài 4: Pháo đầu đối Bình phong mã";
    v.lesson_key = scene ? "gallery-scene" : "gallery-video";
    if (scene) v.section_title = "Phần 2 · Ép Tướng ra giữa";
    // Each part ends where the next begins and the last ends at duration_ms, so a change to one
    // boundary has to be made in two places.
    v.parts = {{"Giới thiệu thế trận", 0, 95'000},
               {"Pháo đầu và Mã phòng thủ", 95'000, 260'000},
               {"Xe xuất sớm: được và mất", 260'000, 470'000},
               {"Phản công bên cánh Pháo", 470'000, 800'000},
               {"Tổng kết và bài tập", 800'000, 1'120'000}};
    const char* moves[] = {"1. Pháo 2 bình 5", "1... Mã 8 tiến 7", "2. Mã 2 tiến 3", "2... Xe 9 bình 8",
                           "3. Xe 1 bình 2",   "3... Mã 2 tiến 3", "4. Tốt 7 tiến 1", "4... Tốt 7 tiến 1",
                           "5. Mã 8 tiến 7",   "5... Pháo 8 tiến 4"};
    // Move times are evenly spaced: the first is at 20'000, the second at 51'000 and the tenth at
    // 299'000, well inside the duration.
    std::uint64_t t = 20'000;
    for (const char* m : moves) {
        v.moves.push_back({m, std::nullopt, t, false});
        t += 31'000;
    }
    // Marked by index, so the list above needs at least five moves; this is "3. Xe 1 bình 2".
    v.moves[4].current = true;
    // Falls in the second part, which runs from 95'000 to 260'000.
    v.position_ms = 205'000;
    v.duration_ms = 1'120'000;
    v.playing = true;
    v.red_to_move = true;
    v.has_position = true;
    v.scene_lesson = scene;
    return v;
}

struct LessonGallery {
    App app;
    screens::HomeState home;
    screens::HomeView status;
};

LessonGallery& gallery_for(std::string_view name) {
    // Filled on first use and kept, so whatever the interface changes in a gallery lasts from
    // frame to frame, and the set-up below does not run again for that name. std::less<> lets find
    // take the string_view without building a string.
    static std::map<std::string, std::unique_ptr<LessonGallery>, std::less<>> galleries;
    if (auto it = galleries.find(name); it != galleries.end()) return *it->second;
    auto g = std::make_unique<LessonGallery>();
    g->home.instant_switch = true;
    RootState& root = root_of(g->app);
    root.record.emplace();
    RecordHostState& rec = *root.record;
    // Decides between the two fixtures. "lesson-sheet-appearance" is a scene lesson, while
    // "lesson-sheet-moves" and "lesson-sheet-review" fall through to the video one.
    const bool scene = name.starts_with("lesson-scene") || name == "lesson-focus" ||
                       name.starts_with("lesson-watermark") || name == "lesson-sheet-appearance";
    rec.lesson_view = fixture_view(scene);
    screens::LessonWorkspaceState& ws = rec.workspace.emplace();
    // Taken from the view, so that the workspace and the lesson shown carry the same key.
    ws.lesson_key = rec.lesson_view.lesson_key;
    if (name == "lesson-video-practice" || name == "lesson-sheet-appearance") ws.tab = screens::WorkspaceTab::Practice;
    if (name == "lesson-scene-empty") rec.lesson_view.has_position = false;
    if (name == "lesson-focus") ws.fullscreen = true;
    if (name == "lesson-sheet-moves") ws.moves_sheet_open = true;
    if (name == "lesson-sheet-review") ws.review_sheet_open = true;
    if (name == "lesson-sheet-appearance") ws.appearance_sheet_open = true;
    if (name.starts_with("lesson-watermark-") || name == "lesson-focus") {
        // The corner is the name's last digit: "lesson-watermark-3" gives 3. This relies on
        // known() having admitted only names that end in 0 to 3; "lesson-focus" has no digit and
        // is given corner 2.
        const int corner = name == "lesson-focus" ? 2 : name.back() - '0';
        rec.lesson_view.watermark = {std::make_shared<const std::string>("Nguyễn Thị Minh Khai · 7Q4MNP"), 30'000,
                                     std::uint8_t(corner)};
    }
    return *galleries.emplace(std::string(name), std::move(g)).first->second;
}

// Must pass before gallery_for, which would build and keep an App for whatever name it is given.
bool known(std::string_view name) {
    static constexpr std::string_view kNames[] = {
        "lesson-video",       "lesson-video-practice", "lesson-scene",        "lesson-scene-empty",
        "lesson-focus",       "lesson-sheet-moves",    "lesson-sheet-review", "lesson-sheet-appearance",
        "lesson-watermark-0", "lesson-watermark-1",    "lesson-watermark-2",  "lesson-watermark-3"};
    for (std::string_view n : kNames)
        if (n == name) return true;
    return false;
}

}  // namespace

// An existing record host is kept, but its lesson view is replaced and its workspace starts
// afresh, so an open sheet or chosen tab from before is gone.
void open_fixture_lesson(App& app, bool scene) {
    RootState& root = root_of(app);
    if (!root.record) root.record.emplace();
    root.record->lesson_view = fixture_view(scene);
    root.record->lesson_video = false;
    root.record->workspace.emplace();
}

bool draw_lesson_gallery(ui::Context& ctx, std::string_view name) {
    // Checked before the layout is touched, so an unknown name changes nothing.
    if (!known(name)) return false;
    ui::set_wide_layout(true);
    LessonGallery& g = gallery_for(name);
    RecordHostState& rec = *root_of(g.app).record;
    // Sheets are shown at rest, as if opened a while ago.
    for (std::string_view key : {screens::kAppearanceSheetKey, screens::kMovesSheetKey, screens::kReviewSheetKey})
        screens::mark_workspace_sheet_opened(ctx, key, ctx.time() - 10.0);
    RootInputs in = root_inputs(g.app, g.status, 16.0);
    RootOutputs out;
    ctx.central_panel([&](ui::Ui& ui) { ui_root(ui, g.app, g.home, in, out); });
    // Read after ui_root has run, so that it reflects the frame just drawn.
    screens::set_gallery_board_viewport(rec.screen.board_viewport);
    return true;
}

}  // namespace velqa::shell
