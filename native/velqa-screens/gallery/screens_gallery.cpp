/*
 * Draws the home screen, or its loading screen, in a set of fixed situations chosen by name. Each
 * call builds a fresh view from sample data, while the screen's own state is kept between calls
 * and replaced when the name or the texture cache changes. The name first sets the state and the
 * view, then the central panel is drawn from them, and the record dialog comes last, after the
 * page.
 */
#include "velqa-screens/gallery/screens_gallery.hpp"

#include <memory>
#include <string>

#include "velqa-screens/home/home.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-screens/learn/learn_panels.hpp"
#include "velqa-screens/record/record_info.hpp"
#include "velqa-ui/modal_dialog.hpp"

namespace velqa::screens {

using ui::Context;
using ui::icon_texture_cache;
using ui::load_theme_atlases;
using ui::Painter;
using ui::set_wide_layout;
using ui::Ui;

namespace {

// State kept for one gallery at a time. The serial and the name are its key: home_for compares
// both before handing it out again.
struct GalleryHome {
    std::uint64_t serial = 0;
    std::string name;
    HomeState state;
    std::optional<Info> info;
    // Set once the learning sheet has been opened, so that it is opened a single time for this
    // state.
    bool sheet_opened = false;
};

// Returns the kept state for this name, or a new one when the name or the texture cache serial
// differs. A new serial must drop the old state because its textures belong to the earlier cache.
// There is one slot per thread, so a call with another name destroys the object an earlier
// reference pointed to.
GalleryHome& home_for(Context& ctx, std::string_view name) {
    thread_local std::unique_ptr<GalleryHome> g;
    const std::uint64_t serial = icon_texture_cache(ctx);
    if (!g || g->serial != serial || g->name != name) {
        g = std::make_unique<GalleryHome>();
        g->serial = serial;
        // Copied, because a string_view could outlive the text it points to.
        g->name = std::string(name);
    }
    return *g;
}

HomeView sample_view() {
    HomeView v;
    v.settings.vs_ai = true;
    v.settings.human_red = true;
    v.settings.level = 8;
    v.settings.clock_minutes = 10;
    v.saved_game = true;
    v.saved_game_moves = 42;
    v.network.label = "Mạng của Tarsu B (có sẵn)";
    return v;
}

// A game against the engine a few moves in, with clocks and a notice.
void sample_game(HomeView& v) {
    v.vs_ai = true;
    v.human_red = true;
    v.clock_on = true;
    v.red_clock_s = 512.4;
    v.black_clock_s = 577.0;
    v.red_to_move = true;
    v.move_texts = {"Pháo 2 bình 5", "Mã 8 tiến 7", "Mã 2 tiến 3", "Xe 9 bình 8", "Xe 1 bình 2"};
    v.move_count = 5;
    // Red starts and five moves have been made, so Black is to move. The human has Red, so it is
    // the engine's turn, which agrees with engine_thinking below.
    v.red_to_move = false;
    v.engine_thinking = true;
    v.notice = "Đang giảm chất lượng để giữ mượt";
}

// Fills the learning panel with one item holding two video segments, the first with a watch action
// and the second without, and one opening-tree item, so both forms of entry are drawn.
void sample_learning(HomeView& v) {
    LearnPanel lp;
    lp.lines = {"Nước Xe 1 bình 2 đúng theo cây của bạn."};
    LearnItem video{"Pháo đầu đối Bình phong mã", {}, LearnItemKind::SimilarVideo};
    video.entries.push_back({"Đoạn 1", "Bình luận nước Xe bình 2 trong ván mẫu.", std::nullopt,
                             LearnAction{LearnAction::Kind::WatchSegment, "video-1", "seg-1", 42000, 65000}, "00:42"});
    video.entries.push_back({"Đoạn 2", "Một cách đi khác cho Đen.", "Đã thử: Mã 2 tiến 3", std::nullopt, std::nullopt});
    lp.items = {video, LearnItem{"Nhánh chính", {LearnEntry{"Xe 1 bình 2"}}, LearnItemKind::OpeningTree}};
    lp.actions = {LearnAction{LearnAction::Kind::TryAnotherMove}, LearnAction{LearnAction::Kind::ShowAnswer}};
    lp.remaining_hints = 2;
    lp.video_counts_as_hint = true;
    lp.offer_take_back = true;
    v.learn_panel = std::move(lp);
}

}  // namespace

bool draw_screens_gallery(Context& ctx, std::string_view name) {
    static constexpr std::string_view kNames[] = {"home-menu",        "home-setup",      "home-confirm",
                                                  "home-failure",     "home-loading",    "home-network",
                                                  "home-record-info", "home-play",       "home-play-paused",
                                                  "home-play-result", "home-play-learn", "home-play-review"};
    // Only the exact names listed are accepted. The test comes before anything is changed, so a
    // refused name leaves the layout setting and the kept state alone.
    if (std::find(std::begin(kNames), std::end(kNames), name) == std::end(kNames)) return false;
    set_wide_layout(true);
    GalleryHome& g = home_for(ctx, name);
    HomeState& s = g.state;
    HomeView view = sample_view();
    if (name == "home-setup" || name == "home-confirm") s.screen = Screen::Setup;
    // Asks the replace question only while setup_settings is empty, so it is not raised again once
    // that has a value.
    if (name == "home-confirm" && !s.setup_settings) s.replace_pending = view.settings;
    if (name == "home-failure") {
        s.screen = Screen::Play;
        view.scene_failure_detail =
            "Không đọc được tệp mô hình bàn cờ: assets/approved/mobile1024/stone-board-mobile.glb";
    }
    if (name == "home-network") {
        s.screen = Screen::Settings;
        // Set on each call, so the dialog is open again in the next frame even if it was closed in
        // this one.
        s.network_dialog_open = true;
        view.network.failure = "Tự kiểm thất bại: tệp không phải mạng NNUE";
    }
    // Covers plain "home-play" and its longer variants. They share the sample game, and each
    // variant then adds its own fields on top.
    if (name.starts_with("home-play")) {
        s.screen = Screen::Play;
        sample_game(view);
        if (name == "home-play-paused") view.paused = true;
        if (name == "home-play-result") {
            view.result_text = "Đỏ thắng";
            view.review_offered = true;
        }
        if (name == "home-play-learn") {
            sample_learning(view);
            // Opened on the first call only. Opening it on each call would undo a close made by
            // the user, because the state is kept between frames.
            if (!g.sheet_opened) {
                s.learn_sheet_open = true;
                s.learn_sheet_row = 0;
                g.sheet_opened = true;
            }
        }
        if (name == "home-play-review")
            view.review_card = ReviewCardView{"Thế cờ sau Pháo đầu",
                                              {"Nước đã đi chưa phải nước tốt nhất."},
                                              {},
                                              {LearnAction{LearnAction::Kind::ShowAnswer}},
                                              3,
                                              5,
                                              true,
                                              true};
    }
    // Filled whenever it is empty, so the dialog drawn at the end has a record to show.
    if (name == "home-record-info" && !g.info)
        g.info = Info{
            "Lý Lai Quần",           "Hồ Vinh Hoa", "Giải vô địch toàn quốc", "1982.05.10", "Hà Nội", "3", "", "",
            record::GameResult::Draw};
    ctx.central_panel([&](Ui& ui) {
        if (name == "home-loading") {
            // This branch returns before home_screen is reached, so it loads the textures it needs
            // itself.
            load_theme_atlases(s.textures, ctx);
            Painter p = ui.painter();
            loading_screen(s.textures, p, {{0.0f, 0.0f}, ctx.screen_size()});
            return;
        }
        if (name == "home-record-info") s.screen = Screen::Menu;
        if (name == "home-play-learn") learn_sheet_opened_at(ctx, -1.0);  // at rest, not sliding
        (void)home_screen(ui, s, view, 16.0);
    });
    // Drawn after the central panel so that the dialog comes on top of the menu page.
    if (name == "home-record-info") (void)record_info_dialog(ctx, g.info);
    return true;
}

}  // namespace velqa::screens
