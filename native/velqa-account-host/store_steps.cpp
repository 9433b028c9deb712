/*
 * Takes in what the account worker, the lesson player and the scene session report and turns it
 * into host state. Account events and account.json settle who the owner is; catalog and progress
 * replies are screened here and passed to the store core, which schedules the next fetch or
 * upload. Playback positions take the same way into the store core and also become the player
 * status. The host calls these steps through the hooks set at the end, while the quit path runs
 * its own sequence: close, collect, upload, wait for answers, write.
 */
#include "velqa-account-host/store_steps.hpp"

#include "velqa-account-host/scene/scene_session.hpp"
#include "velqa-app/learn/progress_rows.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store/catalog_json.hpp"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace velqa::accounthost {
namespace {

// Joins several lambdas into one visitor. An exact parameter type wins over a generic `const
// auto&` lambda, so the catch-all in note_account_event takes just the events not named there.
template <class... F>
struct StepsOverloaded : F... {
    using F::operator()...;
};

// Items of any other kind are erased before the store core gets the page, so a new kind stays out
// of the view until it is listed here.
constexpr std::array<std::string_view, 5> kShownKinds = {"course", "lesson", "record_pack", "free_video",
                                                         "video_book"};

bool steps_log_on() { return std::getenv("TARSU_STORE_LOG") != nullptr; }

// Marks the view dirty only when the notice is not already in both places, so a run of failed
// retries does not redraw it each time. The store core is told of each failure, because its retry
// delay grows with the count.
void catalog_refused(AccountHost& h, std::string_view why) {
    if (steps_log_on()) std::fprintf(stderr, "[learn] catalog refused: %.*s\n", int(why.size()), why.data());
    if (h.catalog_notice != kCatalogNotice || h.store_view.last_error != kCatalogNotice) h.view_dirty = true;
    h.catalog_notice = std::string(kCatalogNotice);
    h.store_view.last_error = std::string(kCatalogNotice);
    store_core_fetch_failed(h);
}

// The facts read back from account.json for the owner: its device session when the record
// names that user, none otherwise.
void take_owner(AccountHost& h, const std::string& user_id) {
    // The old session and name go before the read. If account.json cannot be read or names another
    // user, the owner is still known by id but has neither, and the device counts as unregistered.
    h.owner_known = true;
    h.owner_id = user_id;
    h.device_session.reset();
    h.owner_name.reset();
    const auto account = storenet::read_account_json(h.store_dir);
    if (account && *account && (*account)->user_id == user_id) {
        h.device_session = (*account)->secure;
        h.owner_name = std::make_shared<const std::string>((*account)->display_name);
    }
    // A device-bound account: the learner's state stays in the user's own profile.
    h.device_registered->store(h.device_session.has_value());
}

}  // namespace

void take_start_owner(AccountHost& h) {
    if (h.service.account_phase->load(std::memory_order_acquire) != 0) return;
    const auto account = storenet::read_account_json(h.store_dir);
    if (account && *account) take_owner(h, (*account)->user_id);
}

void refresh_account(AccountHost& h) {
    // The slot holds the generation plus one, so that 0 can mean no request is outstanding. In
    // generation 5 the first call writes 6, and a second call reads 6 and returns.
    const std::uint64_t g = h.service.generation->load(std::memory_order_acquire);
    // At the greatest generation the mark would wrap to 0 and read as no request, so nothing is
    // sent.
    if (g + 1 == 0) return;
    auto& slot = (*h.service.running)[store::kRunningGuest];
    std::uint64_t held = slot.load(std::memory_order_acquire);
    do {
        // A failed exchange reloads `held`, so this test runs again on the value another thread
        // may have just written.
        if (held >= g + 1) return;  // this generation's refresh is outstanding
    } while (!slot.compare_exchange_weak(held, g + 1, std::memory_order_acq_rel));
    // An unsent command must release its mark, or later calls in this generation would return
    // early. The exchange clears it only if it is still this call's own; a newer generation's mark
    // stays.
    if (h.service.commands->try_send(store::EnsureGuest{g}) != base::SendStatus::Sent) {
        std::uint64_t expected = g + 1;
        slot.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
    }
}

void note_account_event(AccountHost& h, const store::AccountEventKind& e) {
    std::visit(StepsOverloaded{
                   [&](const store::AccountReady& r) {
                       // The new owner's facts are in place before the store core hears of the
                       // change, so it does not act on the previous learner's id.
                       take_owner(h, r.user_id);
                       store_core_account_changed(h);
                       h.view_dirty = true;
                   },
                   [&](const store::SignOutFinished& s) {
                       // A refused sign-out changes nothing: the owner and the view stay.
                       if (s.refused) return;
                       drop_account_facts(h);
                       h.view_dirty = true;
                   },
                   [&](const store::SignInFinished&) {
                       // The enrollment rewrote account.json with the registration.
                       if (h.owner_known && h.owner_id) take_owner(h, *h.owner_id);
                   },
                   [&](const store::DeletionFinished& d) {
                       using Kind = store::DeletionOutcome::Kind;
                       // Finding nothing to delete ends the account here just as a deletion does;
                       // other outcomes keep the facts.
                       if (d.outcome.kind != Kind::Deleted && d.outcome.kind != Kind::NothingToDelete) return;
                       drop_account_facts(h);
                       h.view_dirty = true;
                   },
                   [](const auto&) {},
               },
               e);
}

bool account_matches_disk(AccountHost& h) {
    if (!h.owner_known || h.service.account_phase->load(std::memory_order_acquire) != 0) return true;
    const auto account = storenet::read_account_json(h.store_dir);
    // Both the user id and the device session must agree. A registration that changed for the same
    // user therefore counts as a mismatch too.
    if (account && *account && h.owner_id && (*account)->user_id == *h.owner_id &&
        (*account)->secure == h.device_session)
        return true;
    // While an operation holds the account its own writes may be under way: look again next pass.
    return store::account_operation_running(h.service);
}

void on_catalog_fetched(AccountHost& h, std::uint16_t status, std::string_view body, bool cut) {
    if (status == 304) {
        // A 304 proves the service answered, so an earlier failure notice goes; the view is
        // redrawn only if there was one.
        if (h.catalog_notice) h.view_dirty = true;
        h.catalog_notice.reset();
        store_core_not_modified(h);
        return;
    }
    if (status != 200) return catalog_refused(h, "status " + std::to_string(status));
    if (cut) return catalog_refused(h, "reply cut short");
    auto response = store::read_catalog_response(body);
    if (!response) return catalog_refused(h, response.error().text());
    // Erased before the hand-over, so the store core's merge works on shown kinds alone.
    std::erase_if(response->items, [](const store::CatalogItem& item) {
        return std::find(kShownKinds.begin(), kShownKinds.end(), item.kind) == kShownKinds.end();
    });
    // The notice goes only once the body has parsed; a 200 with an unreadable body has already
    // returned through catalog_refused.
    h.catalog_notice.reset();
    store_core_catalog_response(h, std::move(*response));
}

void on_progress_fetched(AccountHost& h, std::uint16_t status, std::string_view body, bool cut) {
    // A failed or cut progress reply is dropped with no notice, and so is one that does not parse
    // below. The store core hears nothing and the rows it holds stay as they are.
    if (status != 200 || cut) return;
    auto report = app::parse_progress_report(body);
    if (report) store_core_progress_rows(h, report->items);
}

void on_progress_saved(AccountHost& h, const std::string& item_id, std::uint64_t stamp, bool ok) {
    if (ok) store_core_progress_saved(h, item_id, stamp);
}

void dispatch_host_event(AccountHost& h, const HostEvent& event) {
    std::visit(StepsOverloaded{
                   [&](const store::AccountEventKind& e) {
                       // Only these three replies lead to work here. Other account events pass
                       // through, their effect on the owner facts being note_account_event's part.
                       if (const auto* c = std::get_if<store::CatalogFetched>(&e))
                           on_catalog_fetched(h, c->status, c->body, c->cut);
                       else if (const auto* p = std::get_if<store::ProgressFetched>(&e))
                           on_progress_fetched(h, p->status, p->body, p->cut);
                       else if (const auto* s = std::get_if<store::ProgressSaved>(&e))
                           on_progress_saved(h, s->item_id, s->updated_ms, s->ok);
                   },
                   [&](const CatalogRevision& r) { store_core_revision(h, r.revision); },
                   [&](const AccountChangedOnMachine&) {
                       store_core_account_changed(h);
                       h.view_dirty = true;
                   },
               },
               event);
}

void take_player_reports(AccountHost& h) {
    // Ticket 0 means no playback is open; the close below sets it back to 0.
    if (h.player_ticket == 0 || !h.player_slot) return;
    app::PlayerSessionSlot::Drained drained = h.player_slot->drain();
    for (const std::uint32_t c : drained.commands) h.player_commands.push_back(c);
    if (drained.time) h.player_board_time = drained.time;
    const bool log = steps_log_on();
    for (const app::PlayerStateReport& r : drained.state_reports) {
        std::uint32_t position = 0, duration = r.duration_ms;
        // A position in the report wins. A report with neither position nor duration falls back on
        // the slot's record if it is a close (kind 2); otherwise position 0 stands with the
        // reported duration.
        if (r.position_ms != 0) {
            position = r.position_ms;
        } else if (r.duration_ms == 0 && r.kind == 2) {
            // A close without a position: the last one the player recorded.
            const auto last = h.player_slot->read_job_progress(h.player_ticket);
            position = last ? last->position_ms : 0;
            duration = last ? last->duration_ms : 0;
        }
        // With a report at 60,000 and 45,000 watched, 45,000 is what gets stored and shown. The
        // flag limits the notice to one however many reports follow.
        if (const std::uint32_t watched = watched_position(h, position); watched < position) {
            // The player went past video the session could not serve: not seen, so the lesson
            // is not finished there, and the learner hears why.
            if (!h.player_gap_told) h.notices.emplace_back(kOpenFailed);
            h.player_gap_told = true;
            position = watched;
        }
        if (log) std::fprintf(stderr, "[learn] player pos=%u dur=%u state=%u\n", position, duration, r.kind);
        // An ending report clears the item id, so later reports in the same batch store no
        // progress and set no status.
        if (!h.player_item_id) continue;
        // Copied because the optional is reset below while the name is still needed for the
        // status.
        const std::string item = *h.player_item_id;
        // Zero for both says nothing about where the learner is, so it must not reach the stored
        // progress.
        if (position != 0 || duration != 0) store_core_player_progress(h, item, h.clocks.wall_ms(), position, duration);
        if (r.kind == 0 || r.kind == 1) {
            h.player_status = PlayerStatus{r.kind == 0 ? 1u : 2u, position, item};
            continue;
        }
        // Any kind but 0 and 1 ends the item with status 3. Only kind 2 also tears down the
        // playback.
        h.player_item_id.reset();
        h.player_status = PlayerStatus{3, position, item};
        if (r.kind == 2) {
            h.player_session.reset();
            h.media_server.reset();
            h.player_media.reset();
            // The ticket is handed back before it is zeroed, since the slot needs its value.
            h.player_slot->end_job_ticket(h.player_ticket);
            h.player_ticket = 0;
        }
    }
}

void take_scene_reports(AccountHost& h) {
    // The exchange empties the list, so a notice is recorded once, with the time it carries rather
    // than the time of this pass.
    for (const app::StoreView::PlayerClosed& n : std::exchange(h.store_view.player_closed, {}))
        if (n.position_ms != 0 || n.duration_ms != 0)
            store_core_player_progress(h, n.item_id, n.now_ms, n.position_ms, n.duration_ms);
    // The item reported playing or paused; its end (or the session's) is reported once.
    std::optional<std::string>& reported = h.scene.status_item;
    SceneSession* s = running_scene_session(h);
    if (s && s->audio.clock) {
        const SceneClockSnapshot snap = scene_clock_snapshot(*s->audio.clock);
        // Dividing by 48 turns the audio clock's count into the unit of the status: 96,000 becomes
        // 2,000. The clamp keeps a huge count from wrapping in 32 bits.
        const auto position = std::uint32_t(std::min<std::uint64_t>(snap.position / 48, UINT32_MAX));
        if (snap.position < snap.length) {
            h.player_status = PlayerStatus{s->play_wanted ? 1u : 2u, position, s->item_id};
            reported = s->item_id;
        } else if (reported) {
            // Moving the string out leaves the optional engaged, so the reset is what stops the
            // ended status from being sent again on the next pass.
            h.player_status = PlayerStatus{3, position, std::move(*reported)};
            reported.reset();
        }
    } else if (reported) {
        // With the clock gone there is no position left to read, hence the 0.
        h.player_status = PlayerStatus{3, 0, std::move(*reported)};
        reported.reset();
    }
}

std::size_t send_progress_at_exit(AccountHost& h, std::chrono::steady_clock::time_point deadline) {
    // Closing comes first so that the position it leaves behind can be collected by the next call
    // and be part of the upload.
    close_active_lesson(h);
    take_scene_reports(h);
    // The store core normally gets its time from the pass's tick, so it is set by hand here.
    h.store_core.now_ms = h.clocks.wall_ms();
    std::vector<std::string> waiting;
    if (h.owner_known && h.service.account_phase->load(std::memory_order_acquire) == 0)
        waiting = store_core_upload_unsaved(h);
    const auto hand_on = [&h] {
        // Each request leaves the queue before it is applied, and the loop also takes requests
        // that applying one adds.
        while (!h.account_requests.empty()) {
            AccountRequest request = std::move(h.account_requests.front());
            h.account_requests.pop_front();
            apply_account_request(h, std::move(request));
        }
    };
    // The uploads are only queued so far. Without this call nothing would go out and the wait
    // below would run to its deadline.
    hand_on();
    const std::uint64_t generation = h.service.generation->load(std::memory_order_acquire);
    std::size_t refused = 0;
    store::AccountEvent message;
    while (!waiting.empty() && h.service.events->receive_until(deadline, message) == base::ReceiveStatus::Item) {
        // Answers from another generation belong to another account state and must not mark this
        // learner's rows. Messages without a generation are let through.
        if (message.generation && *message.generation != generation) continue;
        const auto* saved = std::get_if<store::ProgressSaved>(&message.event);
        if (!saved) continue;
        const auto it = std::ranges::find(waiting, saved->item_id);
        if (it == waiting.end()) continue;
        // Any answer ends the wait for its item, a refusal included; refusals are counted apart.
        waiting.erase(it);
        on_progress_saved(h, saved->item_id, saved->updated_ms, saved->ok);
        if (!saved->ok) ++refused;
    }
    // The rows the service confirmed are written as saved.
    hand_on();
    // If three positions went up and one was saved, one refused and one never answered, this is 1
    // + 1 = 2.
    return waiting.size() + refused;
}

void install_store_steps(AccountHost& h) {
    // The scene comes second, so when both report in one pass its status is the one that stays.
    h.steps.player_reports = [](AccountHost& host) {
        take_player_reports(host);
        take_scene_reports(host);
    };
    h.steps.account_refresh = refresh_account;
    h.steps.store_tick = store_core_tick;
    h.steps.account_facts = note_account_event;
    h.steps.account_matches_disk = account_matches_disk;
    h.steps.dispatch = dispatch_host_event;
    h.steps.apply_account_request = apply_account_request;
}

}  // namespace velqa::accounthost
