#include "velqa-shell-desktop/hosts/ui_root.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include <fmt/format.h>

#include "velqa-app/library/library_import_folder.hpp"
#include "velqa-screens/common/widgets.hpp"
#include "velqa-screens/home/pages.hpp"
#include "velqa-shell-desktop/library/import_work.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-ui/context.hpp"
#include "velqa-ui/skip_hint.hpp"
#include "velqa-ui/theme_textures.hpp"

namespace velqa::shell {
namespace {

// Below this the fade factor is zero in single precision.
constexpr double kInvisibleFade = 0x1p-150;
// A budget that finishes a run whatever it holds, waiting for its walk.
constexpr double kFinishImportRun = 1e9;

}  // namespace

RootState& root_of(App& app) {
    if (!app.root) {
        app.root = std::make_unique<RootState>();
        app.root->library.files.import.work = library_import_work();
        app.root->handlers.library_command = run_library_command;
        app.root->handlers.shelf_command = run_shelf_command;
        app.root->library.shelf_screens.shelf_collection_screen = shelf_collection_slot(app);
        install_lesson_screens(app.root->screens);
        app.root->handlers.import_finished = [](App& a, const ImportRunResult& result) {
            if (auto line = import_result_line(result)) {
                std::printf("%s\n", line->c_str());
                std::fflush(stdout);
            }
            a.root->library.shelf.import_started = false;
            // Whatever screen is shown, the games read go into the folder the run was started
            // for (a shelf import), else the library's top level.
            const auto* run = std::any_cast<ImportRunBatch>(&result.batch);
            const auto* streamed = std::any_cast<StreamedWalk>(&result.batch);
            if (!run && !streamed) return;
            std::optional<std::uint32_t> target;
            if (result.target_folder && *result.target_folder != 0 && *result.target_folder <= UINT32_MAX)
                target = std::uint32_t(*result.target_folder);
            // Runs never overlap (the walk queues paths), but a run still writing is finished first.
            while (a.root->import_run) drive_import_run(a, kFinishImportRun);
            // The list grows behind the import's notice as each commit lands.
            a.root->import_run =
                app::begin_import_run(a.library, run ? run->batch : app::ImportBatch{}, target, {}, true);
            if (streamed) a.root->import_walk = streamed->walk;
            drive_import_run(a);
        };
    }
    return *app.root;
}

std::string import_progress_text(std::uint64_t done, std::optional<std::uint64_t> total) {
    auto grouped = [](std::uint64_t n) {
        std::string digits = std::to_string(n), out;
        for (std::size_t i = 0; i < digits.size(); ++i) {
            if (i != 0 && (digits.size() - i) % 3 == 0) out += '.';
            out += digits[i];
        }
        return out;
    };
    // A share of a total that is still growing, or of nothing, would say how far it is wrongly.
    if (!total || *total == 0) return fmt::format("Đang nhập {} ván", grouped(done));
    const std::uint64_t percent = std::min(done, *total) * 100 / *total;
    return fmt::format("Đang nhập {}/{} ván ({}%)", grouped(done), grouped(*total), percent);
}

void drive_import_run(App& a, double budget_ms) {
    RootState& root = root_of(a);
    std::erase_if(root.ending_walks, [](const auto& w) { return app::import_walk_over(*w); });
    if (!root.import_run) return;
    app::ImportRun& run = *root.import_run;
    ManagerState& manager = root.library.manager;
    const auto start = std::chrono::steady_clock::now();
    const std::uint64_t started = app::import_run_done(run);
    // A caller that must see the run end waits for the walk; a frame takes what it has read.
    const bool wait = budget_ms >= kFinishImportRun;
    bool more = true, caught_up = false;
    // Whether the run holds all its games: its total is then known.
    bool walked = !root.import_walk || run.cancelled;
    // Slices of a few games, so a frame stays near its budget whatever a game costs.
    while (more && !caught_up &&
           std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() < budget_ms) {
        // A stopped run takes nothing more from its walk.
        walked = !root.import_walk || run.cancelled || app::feed_import_run(*root.import_walk, run, wait);
        more = app::step_import_run(a.library, run, 16);
        // Written up to what the walk has read: the rest comes in a later frame.
        if (!more && !walked && !run.cancelled && !run.refused && !run.library_lost) more = caught_up = true;
    }
    if (more) {
        const std::uint64_t total = app::import_run_total(run);
        std::string text = import_progress_text(app::import_run_done(run),
                                                walked ? std::optional(total) : std::nullopt);
        // Away from the library manager (the shelf included) the window's notice shows it too,
        // until the user closes that notice.
        const bool shown = a.notice && a.notice->starts_with("Đang nhập ");
        if ((!a.library_screen_open || !root.library_manager) && (shown || started == 0)) a.notice = text;
        manager.view.notice = screens::LibraryNotice{std::move(text), {}, true};
        manager.view.cached_view.reset();
        return;
    }
    const std::uint64_t left = app::import_run_total(run) - app::import_run_done(run);
    const bool stopped = run.cancelled;
    auto summary = app::finish_import_run(a.library, run);
    root.import_run.reset();
    if (root.import_walk) {
        // A run stopped or refused before its walk ended: the walk stops before its next
        // file, away from the frame.
        if (!app::import_walk_over(*root.import_walk)) {
            app::stop_import_walk(*root.import_walk);
            root.ending_walks.push_back(std::move(root.import_walk));
        }
        root.import_walk.reset();
    }
    end_streamed_import(root.library.files.import);
    // The library manager shows the result as its import notice; elsewhere (the shelf
    // included) the summary is also the window's notice, so every drop is answered.
    // A stop is no error: it belongs to the summary, and the lines stay the errors alone.
    std::string title = stopped ? fmt::format("{} · Đã dừng nhập: {} ván chưa nhập", summary.summary, left)
                                : summary.summary;
    screens::LibraryNotice notice{title, {}};
    for (const app::ImportMessage& m : summary.problems)
        notice.lines.push_back(m.label.empty() ? m.text : fmt::format("{}: {}", m.label, m.text));
    manager.view.notice = std::move(notice);
    manager.view.cached_view.reset();
    if (!a.library_screen_open || !root.library_manager) {
        a.notice = title;
        a.held_notice = std::move(title);
    }
}

bool notice_in_dialog(const App& app) {
    if (app.notice && app.notice == app.passing_notice) return false;
    return app.library_screen_open || (app.root && (app.root->opening_trainer || app.root->record.has_value()));
}

RootRoute root_route(const App& app) {
    static const RootState kEmpty;
    const RootState& r = app.root ? *app.root : kEmpty;
    if (review_view_open(app)) return RootRoute::PracticeReview;
    if (r.record) return RootRoute::Record;
    // A locked personal store: the library screen asks for the password before anything else.
    if (app.library_screen_open)
        return r.library_manager || app.library.needs_password ? RootRoute::LibraryManager : RootRoute::Shelf;
    if (r.opening_trainer) return RootRoute::OpeningTrainer;
    return RootRoute::Home;
}

int rail_highlight(RootRoute route) {
    switch (route) {
        case RootRoute::PracticeReview:
        case RootRoute::LibraryManager:
        case RootRoute::Shelf: return 3;
        case RootRoute::OpeningTrainer: return 2;
        case RootRoute::Record: return 4;
        case RootRoute::Home: return -1;
    }
    return -1;
}

int rail_highlight(const App& app, RootRoute route) {
    if (route != RootRoute::PracticeReview) return rail_highlight(route);
    if (drill_pass_open(app)) return 6;
    return app.library_screen_open ? 3 : -1;
}

std::optional<screens::UiAction> rail_navigation(std::optional<std::uint8_t> index) {
    using screens::UiAction;
    using screens::UiKind;
    if (!index) return std::nullopt;
    switch (*index) {
        case 0: return UiAction::plain(UiKind::GoHome);
        case 2: return UiAction::plain(UiKind::OpenOpeningTrees);
        case 3: return UiAction::plain(UiKind::OpenLibrary);
        case 4: return UiAction::plain(UiKind::ComposeRecord);
        case 6: return UiAction::show_screen(screens::Screen::Learn);  // the learning tab, carried
        case 7: return UiAction::plain(UiKind::OpenSettings);         // the settings tab (4)
        default: return std::nullopt;
    }
}

std::optional<double> launch_fade(double t) {
    if (!(t < 4.92)) return std::nullopt;
    const double held = t > 2.2 ? t - std::min(t - 2.2, 0.12) : t;
    const double p = std::clamp((held - 3.9) / 0.9, 0.0, 1.0);
    return p * p * (3.0 - 2.0 * p);
}

void scale_draw_opacity(ui::FullOutput& out, float opacity) {
    if (opacity >= 1.0f) return;
    const float f = std::clamp(opacity, 0.0f, 1.0f);
    for (const ImDrawList* list : out.draw.lists) {
        auto& vertices = const_cast<ImDrawList*>(list)->VtxBuffer;
        for (ImDrawVert& v : vertices) {
            std::uint32_t c = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const auto channel = float((v.col >> shift) & 0xFFu);
                c |= std::uint32_t(std::lround(channel * f)) << shift;
            }
            v.col = c;
        }
    }
}

namespace {

void home_with_fade(ui::Ui& ui, App& app, RootState& root, screens::HomeState& home, const RootInputs& in,
                    ui::Rect area, RootOutputs& out) {
    static const screens::HomeView kNoStatus;
    const screens::HomeView& status = in.status ? *in.status : kNoStatus;
    std::optional<double> s;
    if (app.world.launch_cine) s = launch_fade(app.world.launch_cine->clock);
    if (s && *s <= kInvisibleFade) {
        if (!root.first_intro_frame) {
            // The first frame lays the home screen out unseen, so the fade starts from a
            // settled layout; what it asked for is dropped.
            root.first_intro_frame = true;
            out.root_opacity = 0.0f;
            (void)screens::home_screen(ui, home, status, in.frame_ms);
        } else {
            ui::Painter p = ui.painter();
            ui::paint_skip_hint(p, area);
        }
        return;
    }
    if (s && std::isfinite(*s)) out.root_opacity *= float(std::min(*s, 1.0));
    out.home_actions = screens::home_screen(ui, home, status, in.frame_ms);
}

}  // namespace

void ui_root(ui::Ui& ui, App& app, screens::HomeState& home, const RootInputs& in, RootOutputs& out) {
    RootState& root = root_of(app);
    const ui::Rect area{{0.0f, 0.0f}, ui.ctx().screen_size()};
    const RootRoute route = root_route(app);
    switch (route) {
        case RootRoute::PracticeReview: practice_review_host(ui, app, area, out); break;
        case RootRoute::Record: record_host(ui, app, home.textures, area, out); break;
        case RootRoute::LibraryManager: library_manager_panel(ui, app, area, in, out); break;
        case RootRoute::Shelf: library_shelf_view(ui, app, home, area, in, out); break;
        case RootRoute::OpeningTrainer: opening_trainer_host(ui, app, in, out); break;
        case RootRoute::Home: home_with_fade(ui, app, root, home, in, area, out); break;
    }

    if ((in.navigation_bar || route == RootRoute::PracticeReview) && !root.chrome_hidden) {
        ui::load_theme_atlases(home.textures, ui.ctx());
        const int lit = rail_highlight(app, route);
        const std::optional<ui::Painter> under = route == RootRoute::LibraryManager
                                                     ? library_under_painter(ui, app, area)
                                                     : std::nullopt;
        const std::uint8_t chosen = screens::nav_rail(
            ui, home.textures, area, lit < 0 ? screens::kNoTarget : std::uint8_t(lit), under ? &*under : nullptr);
        if (auto picked = rail_navigation(chosen == screens::kNoTarget ? std::nullopt : std::optional(chosen)))
            out.navigation = std::move(picked);
    }
    // One dialog at a time: a notice over the offer, gone by its time, left "Ôn ngay" under a
    // click meant for its "Đóng". The notice waits behind the offer (its time held by the frame).
    if (root.review_offer)
        review_offer_dialog(ui.ctx(), root, out);
    else if (app.notice && notice_in_dialog(app))
        notice_dialog(ui.ctx(), app.notice);
    else if (route != RootRoute::Home && in.status)
        screens::bottom_toast(ui, area, *in.status);  // the home screens draw their own
}

}  // namespace velqa::shell
