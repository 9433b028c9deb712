/*
 * Sends one store action to the function that owns it, and builds those functions over the running
 * program. The dispatcher touches no application state itself: it visits the action's type, calls
 * the matching owner if it is set, and hands back a screen change for the shell where the action
 * is only navigation. The owners hold references to the application and the shell, so both must
 * outlive them.
 */
#include "velqa-shell-desktop/learn/store_dispatch.hpp"

#include <chrono>
#include <type_traits>

#include "velqa-account-host/store_core.hpp"
#include "velqa-shell-desktop/learn/catalog_view.hpp"
#include "velqa-shell-desktop/learn/lesson_requests.hpp"
#include "velqa-shell-desktop/learn/pack_requests.hpp"
#include "velqa-shell-desktop/learn/review_requests.hpp"
#include "velqa-ui/palette.hpp"

namespace velqa::shell {

// An empty id is refused as well as one with any other character: "aB3_-x" passes, "a b" and "a/b"
// do not.
bool web_video_id_ok(std::string_view id) {
    if (id.empty()) return false;
    for (unsigned char c : id)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_'))
            return false;
    return true;
}

namespace {

void open_free_video(const StoreOwners& o, const screens::StoreAction::PlayFreeVideo& v) {
    // A video the player would refuse opens nothing, and ends nothing that is open.
    if (!web_video_id_ok(v.video_id)) return;
    // The order matters from here: the open lesson is closed first, then a ticket is taken, kept,
    // and given to the player. The lesson stays closed even if no ticket can be had.
    if (o.close_active_lesson) o.close_active_lesson();
    const auto ticket = o.begin_job_ticket ? o.begin_job_ticket() : std::nullopt;
    if (!ticket) return;
    // Kept before the player opens, so the host already holds the ticket when open_web runs.
    if (o.keep_player_ticket) o.keep_player_ticket(*ticket);
    if (o.open_web) o.open_web(v.title, v.video_id, o.player_flag, *ticket);
}

}  // namespace

StoreOutcome dispatch_store_action(const StoreOwners& o, const screens::StoreAction& action) {
    using SA = screens::StoreAction;
    // Stays empty unless the action is a navigation one; actions carried out by an owner report
    // nothing through it.
    StoreOutcome out;
    std::visit(
        [&](const auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, SA::FetchCover>) {
                if (o.request_cover) o.request_cover(a.url);
            } else if constexpr (std::is_same_v<T, SA::PlayFreeVideo>) {
                open_free_video(o, a);
            } else if constexpr (std::is_same_v<T, SA::ShowHowToPlay>) {
                out.next = screens::UiAction::show_screen(screens::Screen::Help);
            } else if constexpr (std::is_same_v<T, SA::OpenLibrary>) {
                out.next = screens::UiAction::plain(screens::UiKind::OpenLibrary);
            } else if constexpr (std::is_same_v<T, SA::OpenPack> || std::is_same_v<T, SA::ClosePack> ||
                                 std::is_same_v<T, SA::ShowPackGames> || std::is_same_v<T, SA::OpenPackGame> ||
                                 std::is_same_v<T, SA::SelectPackNode> || std::is_same_v<T, SA::ShowPackPage>) {
                // The whole action is passed on, not the visited alternative, because the owner
                // tells the pack actions apart itself.
                if (o.pack) o.pack(action);
            } else if constexpr (std::is_same_v<T, SA::ReloadCatalog>) {
                if (o.reload_catalog) o.reload_catalog();
            } else if constexpr (std::is_same_v<T, SA::OpenLesson> || std::is_same_v<T, SA::CheckDownload> ||
                                 std::is_same_v<T, SA::DownloadLesson> || std::is_same_v<T, SA::StopDownload>) {
                if (o.lesson) o.lesson(action);
            } else {
                // A new action type added to the variant without a branch above stops the build
                // here instead of being sent to the review owner.
                static_assert(std::is_same_v<T, SA::StartReview> || std::is_same_v<T, SA::ReviewCards>,
                              "every store action has its owner");
                if (o.review) o.review(action);
            }
        },
        action.value);
    return out;
}

StoreOwners store_owners(App& app, UiShell& shell) {
    StoreOwners o;
    accounthost::AccountHost& host = app.host;
    o.request_cover = [&host](const std::string& url) { request_cover(host, url, std::chrono::steady_clock::now()); };
    o.close_active_lesson = [&host] { accounthost::close_active_lesson(host); };
    // Without a player slot there is no ticket, and open_free_video then stops before the web
    // player.
    o.begin_job_ticket = [&host]() -> std::optional<std::uint64_t> {
        return host.player_slot ? host.player_slot->begin_job_ticket() : std::nullopt;
    };
    o.keep_player_ticket = [&host](std::uint64_t ticket) { host.player_ticket = ticket; };
    o.open_web = [&host](const std::string& title, const std::string& id, bool flag, std::uint64_t ticket) {
        if (host.player) host.player->open_web(title, id, flag, ticket);
    };
    // Read once, when the owners are built; a later change of theme shows only in owners built
    // after it.
    o.player_flag = ui::is_liquid_light();
    o.pack = [&app](const screens::StoreAction& a) {
        // Stays 0 for actions other than OpenPack, and for an OpenPack whose id is not in the
        // current catalog listing.
        std::uint32_t version = 0;
        if (const auto* open = a.get<screens::StoreAction::OpenPack>())
            for (const app::CatalogRecordPack& p : app::build_catalog_listing(app.host.store_view).record_packs)
                if (p.item_id == open->id) version = p.library_asset_rev;
        carry_pack_request(app.pack_session, app.pack_downloads, app.data_dir, version, app.host.account_requests, a);
    };
    // The stored error is cleared and the wait restarted before the core reloads. Otherwise the
    // old error would end the new wait at the next expire_catalog_wait. The generation is raised
    // last, after the view has changed.
    o.reload_catalog = [&app, &shell] {
        reload_catalog(shell.store_requests, app.host.store_view, std::chrono::steady_clock::now());
        accounthost::store_core_reload(app.host);
        ++app.host.store_view_generation;
    };
    o.lesson = [&app](const screens::StoreAction& a) { carry_lesson_action(app, a); };
    o.review = [&app, &shell](const screens::StoreAction& a) { carry_review_action(app, shell, a); };
    return o;
}

}  // namespace velqa::shell
