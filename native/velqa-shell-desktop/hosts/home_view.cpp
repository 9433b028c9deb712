// The frame's view of the application.
#include "velqa-shell-desktop/hosts/home_view.hpp"
#include "velqa-shell-desktop/hosts/account_devices.hpp"

#include "velqa-account-host/account/sign_in.hpp"
#include "velqa-account-host/study/study_session.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>

#include "velqa-core/notation.hpp"
#include "velqa-engine/level.hpp"
#include "velqa-engine/outside_network.hpp"
#include "velqa-engine/worker_thread.hpp"
#include "velqa-scene/frame.hpp"
#include "velqa-scene/scene3d.hpp"
#include "velqa-ui/account_section.hpp"
#include "velqa-shell-desktop/startup/app.hpp"
#include "velqa-shell-desktop/hosts/appearance_actions.hpp"
#include "velqa-shell-desktop/platform/window.hpp"
#include "velqa-shell-desktop/play/session_switch.hpp"
#include "velqa-shell-desktop/study/review_card.hpp"
#include "velqa-shell-desktop/study/review_forward.hpp"
#include "velqa-shell-desktop/study/review_host.hpp"
#include "velqa-app/study/drill.hpp"
#include "velqa-app/study/ecco.hpp"
#include "velqa-app/study/opening.hpp"
#include "velqa-screens/opening/opening_lists.hpp"

namespace velqa::shell {
namespace {

std::string_view side_name(bool red) { return red ? "Đỏ" : "Đen"; }

// Gives the label under which profile_lines groups a game. A code of two or more characters is
// looked up by its first two plus "0", so "C24" asks for "C20" and reads "C2 · " with the name
// found. Without a name the first letter picks a broad group, and any letter outside A to E gets
// the general one. A shorter code falls back to the opening's own name.
std::string group_label(const ProfileGame& g, const EccoNames& names) {
    std::string label;
    if (g.ecco.size() >= 2) {
        const std::string c = g.ecco.substr(0, 2);
        if (auto name = names ? names(fmt::format("{}0", c)) : std::nullopt) {
            label = fmt::format("{} · {}", c, *name);
        } else {
            const char* group = "Khai cuộc khác";
            switch (g.ecco[0]) {
                case 'A': group = "Khai cuộc không Trung Pháo"; break;
                case 'B': group = "Trung Pháo đối Phản Cung Mã và các thế khác"; break;
                case 'C': group = "Trung Pháo đối Bình Phong Mã"; break;
                case 'D': group = "Thuận Pháo và Liệt Pháo"; break;
                case 'E': group = "Tiên Nhân Chỉ Lộ"; break;
                default: break;
            }
            label = fmt::format("Nhóm {} · {}", g.ecco[0], group);
        }
    } else {
        label = g.opening_name;
    }
    // The side is part of the label, so one opening played with both colours makes two groups.
    if (g.human_red) label = fmt::format("{} (bạn cầm {})", label, side_name(*g.human_red));
    return label;
}

}  // namespace

// A finished game gives its outcome. Results 2 and 3 fall through to the turn, while everything
// from 5 up reads as the 120-move draw.
std::string status_line(const TurnFacts& f) {
    switch (f.result) {
        case 0: return "Đỏ thắng";
        case 1: return "Đen thắng";
        case 2: break;
        case 4: return "Hòa (lặp nước)";
        default:
            if (f.result >= 5) return "Hòa (120 nước)";
            break;  // 3 is not a result the world gives; shown as the turn
    }
    if (!f.vs_ai) return fmt::format("Lượt {} · 2 người", side_name(f.red_to_move));
    // Equal flags mean that the user is to move: with the user on Black and Red to move, true and
    // false differ and the line names the machine.
    const bool users_turn = f.red_to_move == f.human_red;
    return fmt::format("Lượt {} · {}", side_name(f.red_to_move), users_turn ? "bạn" : "máy");
}

std::optional<std::string> result_text(std::uint8_t result, std::optional<bool> timeout_red) {
    // A timeout comes before the board's result, which may still be undecided when the clock runs
    // out. The flag names the side that lost.
    if (timeout_red) return fmt::format("{} hết giờ · {} thắng", side_name(*timeout_red), side_name(!*timeout_red));
    if (result == 2 || result == 3) return std::nullopt;
    // Results 2 and 3 have already returned, so status_line answers from the result alone and does
    // not read the facts left at their defaults.
    return status_line({result});
}

// With 10 minutes and 612.5 s spent, 600 - 612.5 is below zero and gives 0. A value that is not a
// number gives 0 too, so the display gets a usable time.
double clock_left(std::uint32_t minutes, double spent_s) {
    const double left = double(minutes) * 60.0 - spent_s;
    return std::isnan(left) || left < 0.0 ? 0.0 : left;
}

std::optional<std::string> toast_of(const std::optional<std::string>& notice) {
    static constexpr std::string_view kSceneFailure = "Scene 3D lỗi";  // 14 bytes
    // A notice that begins with the scene failure text is held back from the toast; the others
    // pass unchanged.
    if (!notice || notice->starts_with(kSceneFailure)) return std::nullopt;
    return notice;
}

// 2 means that there is no intro, 1 that it is still running and 0 that it has finished.
std::uint8_t play_hidden(bool has_intro, bool intro_finished) { return !has_intro ? 2 : intro_finished ? 0 : 1; }

// Outside learning mode, and at any stage but 1, the full notation is returned. Stage 1 gives away
// the piece but not where it goes.
std::string hint_text(std::string_view notation, bool learning_mode, std::uint8_t hint_stage) {
    if (!learning_mode || hint_stage != 1) return std::string(notation);
    std::string_view kept = notation;
    // The text is cut before the word of direction, so "Pháo 2 bình 5" keeps "Pháo 2". A notation
    // with none of the three words stays whole.
    for (std::string_view word : {" tiến ", " thoái ", " bình "})
        if (const auto at = notation.find(word); at != std::string_view::npos) {
            kept = notation.substr(0, at);
            break;
        }
    std::string text = fmt::format("Gợi ý: đi {}", kept);
    // The lead is taken off again, however often it stands at the front, so the result of the
    // example is "đi Pháo 2".
    static constexpr std::string_view kLead = "Gợi ý: ";
    while (text.starts_with(kLead)) text.erase(0, kLead.size());
    return text;
}

// Builds the summary in three parts: the number of games, up to five opening groups, and the
// turning points by phase. No games give no lines at all.
std::vector<std::string> profile_lines(const std::vector<ProfileGame>& games, const EccoNames& names) {
    std::vector<std::string> lines;
    if (games.empty()) return lines;
    lines.push_back(fmt::format("{} ván đã đánh giá (chỉ tính trên máy này).", games.size()));
    struct Group {
        std::size_t games = 0, lost = 0;
        std::vector<std::uint32_t> departures;
        std::uint32_t poor = 0;
    };
    std::map<std::string, Group> groups;
    std::uint32_t phases[3] = {0, 0, 0};
    for (const ProfileGame& g : games) {
        Group& grp = groups[group_label(g, names)];
        ++grp.games;
        // A game without a known result counts among the group's games but not among its losses.
        if (g.result && *g.result == -1) ++grp.lost;
        grp.departures.insert(grp.departures.end(), g.departures.begin(), g.departures.end());
        grp.poor += g.poor_book_moves;
        for (int i = 0; i < 3; ++i) phases[i] += g.turning_points[i];
    }
    // The map joins games by label, but the order wanted is by losses, so the groups are copied
    // out and sorted: most losses first, then most games, then by label. A group with 3 losses in
    // 4 games stands before one with 2 losses in 9.
    std::vector<std::pair<std::string, Group>> order(groups.begin(), groups.end());
    std::ranges::stable_sort(order, [](const auto& a, const auto& b) {
        if (a.second.lost != b.second.lost) return a.second.lost > b.second.lost;
        if (a.second.games != b.second.games) return a.second.games > b.second.games;
        return a.first < b.first;
    });
    for (std::size_t i = 0; i < order.size() && i < 5; ++i) {
        const auto& [label, g] = order[i];
        std::string line = fmt::format("{}: {} ván, thua {}", label, g.games, g.lost);
        if (!g.departures.empty()) {
            // Departures at moves 8 and 9 average 8.5 and show as 8; 9 and 10 average 9.5 and show
            // as 10. The enclosing test keeps the division from having a zero count.
            double sum = 0.0;
            for (std::uint32_t m : g.departures) sum += double(m);
            // Halves go to the even neighbour.
            line += fmt::format(", rời cây/book {} lần (trung bình ở nước {})", g.departures.size(),
                                std::nearbyint(sum / double(g.departures.size())));
        }
        if (g.poor > 0) line += fmt::format(", {} nước book xếp hạng kém", g.poor);
        lines.push_back(std::move(line));
    }
    if (phases[0] + phases[1] + phases[2] > 0) {
        static constexpr std::string_view kPhase[3] = {"khai cuộc", "trung cuộc", "tàn cuộc"};
        std::string line = fmt::format("Bước ngoặt theo giai đoạn: {} {} · {} {} · {} {}", kPhase[0], phases[0],
                                       kPhase[1], phases[1], kPhase[2], phases[2]);
        const std::uint32_t top = std::max({phases[0], phases[1], phases[2]});
        // A phase is named as the most frequent just when it stands alone at the top: counts of 1,
        // 5, 2 name the second, while 2, 5, 5 name none.
        const auto at_top = std::ranges::count(phases, top);
        if (at_top == 1) line += fmt::format(" — nhiều nhất ở {}.", kPhase[std::ranges::find(phases, top) - phases]);
        lines.push_back(std::move(line));
    }
    return lines;
}

// Turns the stored profile into the plain facts that the other overload works on. A stored game
// has at most one departure from theory, so its list holds one entry or none.
std::vector<std::string> profile_lines(const app::Profile& profile) {
    std::vector<ProfileGame> games;
    for (const auto& [key, s] : profile.games) {
        ProfileGame g;
        g.ecco = s.ecco.value_or(std::string());
        g.opening_name = s.opening;
        g.human_red = s.human_red;
        if (s.result) g.result = *s.result;
        if (s.left_theory) g.departures.push_back(*s.left_theory);
        g.poor_book_moves = s.poor_book;
        // The phase serves directly as an index, so its values must stay in step with the order of
        // the phase names in the other overload.
        for (const app::GamePhase m : s.moments) ++g.turning_points[static_cast<std::size_t>(m)];
        games.push_back(std::move(g));
    }
    const EccoNames names = [](std::string_view key) -> std::optional<std::string> {
        const auto& rules = app::ecco_table().rules;
        // The code must match exactly. When the table has no rule for the two characters plus "0",
        // group_label falls back to the letter's group.
        const auto rule = std::ranges::find_if(rules, [&](const app::EccoRule& r) { return r.code == key; });
        if (rule == rules.end()) return std::nullopt;
        return rule->name;
    };
    return profile_lines(games, names);
}

// Unsaved progress comes before unread progress, and one warning is shown at most. A message is
// put on a line below the warning, or stands alone when there is none.
std::optional<std::string> storage_warning(const StorageFacts& f) {
    std::optional<std::string> w;
    if (f.unsaved_progress)
        w = "Chưa lưu xong tiến độ trên máy. Dữ liệu mới đang được giữ trong ứng dụng; hãy lưu lại trước khi đóng ứng "
            "dụng.";
    else if (f.unread_progress)
        w = "Có tệp tiến độ chưa đọc hoặc khôi phục được. Bản gốc vẫn được giữ; hãy kiểm tra bộ nhớ và thử lại.";
    if (w && f.message) return fmt::format("{}\n{}", *w, *f.message);
    if (w) return w;
    return f.message;
}

std::optional<std::string> quality_notice(std::span<const std::uint8_t> governor_levels) {
    // One reduced level is enough for the notice; which one it was is not told.
    for (std::uint8_t level : governor_levels)
        if (level > 0) return std::string("Đang giảm chất lượng để giữ mượt");
    return std::nullopt;
}

std::vector<DueCardFacts> due_cards(std::vector<DueCardFacts> cards, std::int64_t now_s) {
    // Cards without a due time are removed here, and the sort below relies on that when it reads
    // due_s unchecked. A card due exactly now stays.
    std::erase_if(cards,
                  [&](const DueCardFacts& c) { return c.retired || !c.lesson_usable || !c.due_s || *c.due_s > now_s; });
    std::ranges::stable_sort(cards, [](const DueCardFacts& a, const DueCardFacts& b) {
        if (*a.due_s != *b.due_s) return *a.due_s < *b.due_s;
        return a.mistakes > b.mistakes;
    });
    // Cut after sorting, so the ten that have waited longest remain; among equal times those with
    // more mistakes come first.
    if (cards.size() > 10) cards.resize(10);
    return cards;
}

std::optional<screens::LearnPanel> learn_mode_panel(const record::SessionSettings& game, std::size_t moves,
                                                    const std::optional<app::LearnPanel>& learned, bool finished) {
    if (!game.learning_mode || !game.vs_ai) return std::nullopt;
    screens::LearnPanel panel;
    // Against the machine the learner has moved once the line holds more than the first move;
    // a finished game offers what its result card offers, not its last move back.
    panel.offer_take_back = moves > 1 && !finished;
    // Without learned results the panel still appears, with nothing but the offer to take a move
    // back.
    if (!learned) return panel;
    panel.lines = learned->header_lines;
    for (const app::LearnPanelLine& line : learned->lines) {
        screens::LearnItem item;
        item.title = line.text;
        // Any kind other than trees and references is shown as a similar video.
        item.kind = line.kind == app::LearnPanelLine::kTrees        ? screens::LearnItemKind::OpeningTree
                    : line.kind == app::LearnPanelLine::kReferences ? screens::LearnItemKind::ReferenceGames
                                                                    : screens::LearnItemKind::SimilarVideo;
        for (const app::LearnPanelChip& chip : line.chips)
            item.entries.push_back({chip.caption, chip.move_text, chip.note, std::nullopt, chip.tag});
        panel.items.push_back(std::move(item));
    }
    panel.video_counts_as_hint = learned->has_videos;
    return panel;
}

// Cards without a schedule are not counted, nor are retired ones; a card due at this very second
// is.
std::uint64_t srs_due_count(const app::SrsStore& store, std::int64_t now_s) {
    return std::uint64_t(std::ranges::count_if(store.cards, [&](const auto& entry) {
        const app::Card& c = entry.second;
        return !c.retired && c.schedule && c.schedule->due <= now_s;
    }));
}

namespace {

// The weakness profile's summary: of the profile a review wrote this run, else as start-up read it.
std::vector<std::string> weakness_lines_of(const App& app) {
    // The profile held by the window is the newer one, so it is preferred whenever it exists.
    if (app.win && app.win->review_study_files) return profile_lines(app.win->review_study_files->profile.profile);
    return app.weakness_lines;
}

// The lesson being opened, and the downloads' slots: offered only once the service client
// can store and inspect copies.
void fill_lesson_downloads(app::CatalogListing& l, const accounthost::AccountHost& h) {
    if (h.store_view.current_open) l.busy_item_id = h.store_view.current_open->item_id;
    const accounthost::LessonServices& services = h.lessons.services;
    l.downloads_enabled = services.store && services.inspect && accounthost::downloads_account_ready(h);
    // A lesson gets a download slot only if the store view knows its item and opening that item
    // would be a video lesson; other lessons of the same course are left out.
    for (const auto* entries : {&l.courses, &l.video_books})
        for (const app::CatalogCourseEntry& entry : *entries)
            for (const app::CatalogLessonRow& row : entry.lessons)
                if (const store::CatalogItem* item = app::find_catalog_item(h.store_view, row.item_id))
                    if (const auto r = app::lesson_open_request(*item, 0); r && r->kind == app::kVideoLessonOpen)
                        l.download_lesson_ids.insert(row.item_id);
    for (const auto& [id, e] : h.lessons.downloads.entries) {
        app::LessonDownload d;
        // The offline size is set only for a verified copy, so a download still under way shows
        // its byte counts without one.
        if (e.verified_copy) d.offline_size = e.verified_copy->bytes;
        d.error_text = e.message;
        d.fetched_bytes = e.done_bytes;
        d.total_bytes = e.total_bytes;
        d.state = e.state;
        l.lesson_downloads.emplace(id, std::move(d));
    }
}

}  // namespace

// The listing is built from the store view first, and the later steps fill in what that view does
// not hold: local packs, downloads, reviews and opening trees.
app::CatalogListing frame_catalog_listing(const App& app, std::int64_t now_s) {
    app::CatalogListing l = app::build_catalog_listing(app.host.store_view);
    l.generation = app.host.store_view_generation;
    l.cover_cache = app.host.cover_cache;
    l.pack_session = app.pack_session;
    app::mark_your_content(l, app.host.store_view);
    // A pack with a library asset is fetched when opened; one in packs/ opens as it lies.
    for (app::CatalogRecordPack& p : l.record_packs) {
        std::error_code ec;
        // A pack with a library asset skips the local path and is readable at once; any other
        // needs its file on disk. The error code form of exists makes a file system error read as
        // not there instead of throwing.
        const auto local = p.library_asset_id ? std::nullopt : app::pack_library_path(app.data_dir / "packs", p.item_id);
        p.readable_collection = p.library_asset_id || (local && std::filesystem::exists(*local, ec));
    }
    fill_lesson_downloads(l, app.host);
    // Without a schedule the review summary stays unset, which differs from a summary with nothing
    // due.
    if (app.schedule) {
        const app::SrsStore& srs = app.schedule->store;
        // What a pass for everything due takes (trainer moves have their own screen), and the
        // due cards of the lessons reviewed through the study session.
        std::uint64_t due = app.win ? drill_pass_size(app, now_s) : srs_due_count(srs, now_s);
        // The study session's recipes keep their own due counts, so they are added to the number
        // taken from the schedule.
        if (app.host.study)
            for (const accounthost::RecipeInfo& r : app.host.study->recipes) due += r.due_count;
        l.review_summary = app::ReviewSummary{
            due,
            std::uint32_t(std::min<std::uint64_t>(app::srs_day_streak(srs.days, app::srs_day_number(now_s)),
                                                  UINT32_MAX))};
    }
    l.weakness_lines = weakness_lines_of(app);
    l.own_study = own_study_of(app, now_s);
    for (const app::OpeningTree& tree : app.opening_store.catalog.trees)
        l.tree_lines.push_back(fmt::format("{} · {} nước", app::opening_tree_name(tree), screens::tree_move_count(tree)));
    return l;
}

// The home carousel's part of the catalogue: complete courses and video books, with the
// covers the host holds. Built again only when the store view changed.
screens::FeaturedCatalog featured_catalog(const App& app) {
    // The key is the host's address with its store view generation; the null address makes the
    // first call build. The copy is kept per thread, so no lock is needed around it.
    static thread_local std::tuple<const void*, std::uint64_t, screens::FeaturedCatalog> kept{nullptr, 0, {}};
    auto& [host, generation, featured] = kept;
    if (host != &app.host || generation != app.host.store_view_generation) {
        host = &app.host;
        generation = app.host.store_view_generation;
        featured = {};
        const app::CatalogListing l = app::build_catalog_listing(app.host.store_view);
        // A refresh in progress still counts as ready, so the courses stay on show while newer
        // data loads.
        featured.ready = l.load_state == app::CatalogLoadState::Ready || l.load_state == app::CatalogLoadState::Refreshing;
        const auto entries = [](const std::vector<app::CatalogCourseEntry>& from) {
            std::vector<screens::CatalogEntry> out;
            for (const app::CatalogCourseEntry& e : from)
                out.push_back({e.item_id, e.title, std::string(app::listing_author_name), e.lessons.size(), e.summary,
                               e.cover_url, app::catalog_item_is_complete(e)});
            return out;
        };
        featured.video_courses = entries(l.courses);
        featured.video_books = entries(l.video_books);
    }
    // Covers are put on the returned copy at every call, because a new cover need not change the
    // generation and would otherwise not appear.
    screens::FeaturedCatalog out = featured;
    out.covers = app.host.cover_cache;
    if (out.covers)
        for (const auto& [key, bytes] : out.covers->images) out.cover_store.insert(key);
    return out;
}

// Gathers the frame's view from the world, the game session, the engine and the account host,
// without changing them. Some fields are built from earlier ones, so their order matters: the
// result text and the move texts must stand before the learning panel, and the catalogue before
// the profile lines.
screens::HomeView build_home_view(const App& app, std::uint8_t hint_stage) {
    screens::HomeView v;
    v.featured = featured_catalog(app);
    const record::Session& session = app.game.session;
    const record::SessionSettings& game = session.settings;
    const world::BoardWorld& w = app.world;
    v.settings = app.settings;
    v.board_style_index = board_style_index(app.settings);
    v.piece_style_index = piece_style_index(app.settings);
    // There is no Apple sign-in on this platform.
    v.settings_page.account_section = ui::account_section;
    ui::AccountView& acc = v.settings_page.account;
    acc.apple_available = false;
    const accounthost::AccountHost& h = app.host;
    // Read once into a local, so that all the tests below judge the same phase even if another
    // thread changes it meanwhile.
    const std::uint8_t phase = h.service.account_phase->load(std::memory_order_acquire);
    const bool bound = h.service.signed_in->load(std::memory_order_acquire);
    using State = ui::AccountState;
    // The order decides when several facts hold: the five phase codes come first, then a pending
    // deletion, then the owner. An owner that is known but has no id stays NoGuest, and one with
    // an id is signed in or a guest by the bound flag.
    State state = State::NoGuest;
    if (phase == 6) state = State::SigningOut;
    else if (phase == 5) state = State::SignedOut;
    else if (phase == 3) state = State::Deleted;
    else if (phase == 2) state = State::DeletionPending;
    else if (phase == 4) state = State::DeletionUnconfirmed;
    else if (h.deletion_pending) state = State::Deleting;
    else if (h.owner_known && h.owner_id) state = bound ? State::SignedIn : State::Guest;
    acc.account_state = std::uint8_t(state);
    if (h.owner_known && h.owner_id) acc.account_id = h.owner_id;
    const std::uint8_t slot = accounthost::sign_in_state(h);
    // Only 2, 3 and 6 are passed on as progress; any other state shows as 0.
    acc.auth_progress = slot == 2 || slot == 3 || slot == 6 ? slot : 0;
    acc.account_message = h.account_notice;
    acc.delete_message = h.deletion_notice;
    acc.google_available = accounthost::google_sign_in_available(h);
    acc.can_link_guest = state == State::Guest && acc.google_available;
    acc.show_save_progress = app.save_progress_offer;
    // With no offer at hand, both fields keep their defaults.
    if (h.progress_offer) {
        acc.progress_offer_account = h.progress_offer->account_name;
        acc.progress_offer_lessons = h.progress_offer->progress.size();
    }
    fill_device_view(h, acc);
    v.storage_warning = storage_warning(StorageFacts{
        app.host.save_failed || store::has_unsaved_account_state(app.host.profiles),
        app.host.recovery_pending || !app.host.profiles.unmerged.empty(), std::nullopt});
    const engine::EngineDefaults machine = engine::engine_defaults_for(app.system);
    v.settings_page.machine = {machine.processors, machine.threads, machine.hash_mb};
    v.settings_page.engine_label = engine::external_engine_label(app.external_engine);
    v.network.label = v.settings_page.engine_label;
    v.network.accepted = app.external_engine.accepted;
    v.network.report = app.external_engine.report;
    v.network.failure = app.external_engine.failure_text;
    v.network.testing = app.win && app.win->outside_network && app.win->outside_network->pending.has_value();
    // The announcement banner: the world's check and new-game flashes, placed 0.025 above
    // the board's centre as the last frame's camera showed it (a result cinematic's too).
    v.banner_check = w.check_flash.has_value();
    v.banner_opening = w.new_game_flash.has_value();
    if (app.win && app.win->surface && app.win->surface->scene_surface.scene) {
        const scene::Scene3d& shown = *app.win->surface->scene_surface.scene;
        const auto ndc = scene::scene_frame_point_ndc(shown, {0.0f, 0.025f, 0.0f});
        v.banner_pos = {ndc[0], ndc[1]};
        // Which corner of the board stands highest on screen depends on the camera, so all four
        // are projected and the largest height is taken. Starting from -1, the lower edge in these
        // coordinates, keeps the value from falling below the screen.
        float top = -1.0f;
        for (const float x : {-0.322f, 0.322f})
            for (const float z : {-0.355f, 0.355f})
                top = std::max(top, scene::scene_frame_point_ndc(shown, {x, 0.04f, z})[1]);
        v.board_top = top;
        v.view_preset_name = std::string(preset_name(scene::ViewPreset(shown.camera.view_preset)));
    }
    const auto result = static_cast<std::uint8_t>(w.result);
    const bool busy = app.engine && app.engine->busy;
    v.vs_ai = game.vs_ai;
    v.human_red = game.human_red;
    v.red_to_move = w.side_to_move == core::Side::Red;
    v.status_line = status_line({result, v.red_to_move, v.vs_ai, v.human_red, busy});
    v.result_text = result_text(result, session.timeout_red);
    v.clock_on = game.clock_minutes != 0;
    // With a clock setting of 0 minutes the two times are left at their defaults, since clock_left
    // would report them as run out.
    if (v.clock_on) {
        v.red_clock_s = clock_left(game.clock_minutes, session.clock_spent_s[0]);
        v.black_clock_s = clock_left(game.clock_minutes, session.clock_spent_s[1]);
    }
    v.move_count = std::int32_t(w.plies);
    v.engine_thinking = busy;
    // busy is true only when an engine exists, so testing it first also guards the access behind
    // it.
    v.hint_searching = busy && app.engine->pending_kind == static_cast<std::uint8_t>(engine::SearchPurpose::Candidates);
    v.paused = w.paused;
    // A timeout ends the game for the session while the board's result is still 2, so it is asked
    // for separately. A game without moves has nothing to review.
    v.review_offered = (result != 2 || session.timeout_red) && !w.moves_played.empty();
    // The clock is read only if an intro exists. A clock of 3.0 gives 1, 4.92 gives 0, and no
    // intro gives 2.
    v.play_hidden = play_hidden(w.launch_cine.has_value(), w.launch_cine && w.launch_cine->clock >= 4.92);
    if (app.engine && app.engine->hint_move)
        v.hint_text = hint_text(core::format_move_vietnamese(w.pieces, *app.engine->hint_move), game.learning_mode,
                                hint_stage);
    if (const auto path = record::path_to_node(session.record.root, session.current))
        for (std::size_t i = 1; i < path->size(); ++i)
            v.move_texts.push_back((*path)[i]->move_san.value_or((*path)[i]->move_uci));
    v.learn_panel = learn_mode_panel(game, v.move_texts.size(), app.learn_panel, v.result_text.has_value());
    v.review_card = review_card_view(app);
    v.toast = toast_of(app.notice);
    v.catalog = frame_catalog_listing(app, app::srs_now_seconds());
    // Taken from the listing just built, so the profile is not summed up a second time for the
    // same frame.
    v.profile_lines = v.catalog.weakness_lines;
    if (const record::Session* go_on = game_to_continue(app.game, app.world)) {
        v.saved_game = true;
        if (const auto path = record::path_to_node(go_on->record.root, go_on->current))
            v.saved_game_moves = path->size() - 1;
    }
    return v;
}

}  // namespace velqa::shell
