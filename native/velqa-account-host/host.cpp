/*
 * Runs one pass of the account host on the main thread. The pass calls the hooks that are filled,
 * collects what the workers left, hands the resulting events to dispatch, and then drains the
 * queued requests and polls before it returns the notices. Two shared words tie it together: the
 * account phase says whether the account is free, and the generation marks which account a message
 * belongs to. When the sign-out marker or the disk check shows that the account has changed, the
 * pass raises the generation and drops the account facts.
 */
#include "velqa-account-host/host.hpp"

#include "velqa-base/unix_time.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

namespace velqa::accounthost {
namespace {

// Phase 5 falls in the 2..6 range that account_ready rejects. It also stops the marker test in
// take_events, which needs phase 0, from firing again on the next pass.
constexpr std::uint8_t kPhaseSignedOut = 5;
constexpr std::string_view kUnsavedProgress =
    "Chưa lưu xong tiến độ trên máy. Dữ liệu mới đang được giữ trong ứng dụng; hãy lưu lại trước khi đóng ứng dụng.";
constexpr std::string_view kUnreadProgress =
    "Có tệp tiến độ chưa đọc hoặc khôi phục được. Bản gốc vẫn được giữ; hãy kiểm tra bộ nhớ và thử lại.";

std::uint64_t generation_now(const AccountHost& h) { return h.service.generation->load(std::memory_order_acquire); }
std::uint8_t phase_now(const AccountHost& h) { return h.service.account_phase->load(std::memory_order_acquire); }

std::int64_t ms_between(content::Instant from, content::Instant to) {
    // The nanosecond difference is taken as signed because it can be negative. From 1 s
    // 900,000,000 ns to 3 s 100,000,000 ns it gives 2000 - 800 = 1200 ms.
    return (to.seconds - from.seconds) * 1000 + (std::int64_t(to.nanoseconds) - std::int64_t(from.nanoseconds)) / 1'000'000;
}

// Step 6: at most once a minute, while the learn hub shows, nothing holds the account and no
// owner is known.
void account_refresh_step(AccountHost& h, bool learn_hub_visible) {
    if (!learn_hub_visible || h.owner_known || store::account_operation_running(h.service) ||
        h.account_busy->load(std::memory_order_acquire) != 0 || phase_now(h) != 0)
        return;
    const content::Instant now = h.clocks.monotonic();
    // A new generation may ask at once.
    if (h.last_refresh && h.last_refresh->second == generation_now(h) &&
        ms_between(h.last_refresh->first, now) < std::int64_t(kAccountRefreshEveryMs))
        return;
    if (h.steps.account_refresh) h.steps.account_refresh(h);
    // The generation is read after the hook, so a hook that raises it does not earn a second
    // request at once. The time is the one read before the hook.
    h.last_refresh = std::pair{now, generation_now(h)};
}

// These kinds pass through the account_facts hook while events are still being collected, so
// dispatch later sees the updated facts.
bool fact_event(const store::AccountEventKind& e) {
    return std::holds_alternative<store::AccountReady>(e) || std::holds_alternative<store::SignOutFinished>(e) ||
           std::holds_alternative<store::DeletionFinished>(e) || std::holds_alternative<store::SignInFinished>(e);
}

// Step 9: the events of the pass, those the host builds around the worker's.
std::vector<HostEvent> take_events(AccountHost& h) {
    std::vector<HostEvent> events;
    // Checked before the channel is drained: raising the generation here makes the loop below
    // discard messages stamped for the account that was signed out.
    if (phase_now(h) == 0 && signed_out_marker_exists(h.store_dir)) {
        h.service.generation->fetch_add(1, std::memory_order_acq_rel);
        drop_account_facts(h);
        h.service.account_phase->store(kPhaseSignedOut);
        events.emplace_back(store::AccountEventKind(store::SignOutFinished{false, 0}));
    }
    if (auto revision = h.service.catalog_events->take_pending()) events.emplace_back(CatalogRevision{*revision});
    store::AccountEvent message;
    while (h.service.events->try_receive(message) == base::ReceiveStatus::Item) {
        if (message.generation) {
            // A failed sign-in gives its completion mark back even when it is stale.
            if (const auto* s = std::get_if<store::SignInFinished>(&message.event); s && s->failed())
                store::give_back_running(h.service, store::kRunningCompletion, *message.generation);
            // A message without a generation is not tied to an account state and goes through.
            if (*message.generation != generation_now(h)) continue;
        }
        if (fact_event(message.event) && h.steps.account_facts) h.steps.account_facts(h, message.event);
        events.emplace_back(std::move(message.event));
    }
    // Runs after the messages because account_facts may just have changed what is compared with
    // the disk. Events already collected stay in the list, ahead of AccountChangedOnMachine.
    if (h.steps.account_matches_disk && !h.steps.account_matches_disk(h)) {
        h.service.generation->fetch_add(1, std::memory_order_acq_rel);
        drop_account_facts(h);
        h.service.account_phase->store(kPhaseSignedOut);
        events.emplace_back(AccountChangedOnMachine{});
    }
    return events;
}

void daily_study_refresh(AccountHost& h) {
    if (!account_ready(h) || h.study_prepare_running || h.grade_in_flight || !h.service_id || !h.owner_id) return;
    std::pair<std::string, std::int64_t> key{*h.service_id + ":" + *h.owner_id, learner_day(h.clocks.wall_ms())};
    if (h.study_day_key == key) return;
    // The key is stored before the refresh runs, so a refresh that fails is reported once and not
    // repeated on each pass. It runs again when the service, the owner or the UTC+7 day changes.
    h.study_day_key = std::move(key);
    if (!h.steps.refresh_study_session) return;
    const std::uint8_t code = h.steps.refresh_study_session(h, *h.owner_id);
    if (code != kStudyOk) h.study_events.emplace_back(StudyCommandResult{false, 0, code});
}

// Step 11: the fixed sequence after the dispatch.
void after_events(AccountHost& h, bool learn_hub_visible) {
    if (h.snapshot_retry) {
        // A snapshot already in the queue is newer than the one held for retry, so the old one is
        // not queued beside it. Otherwise a copy goes to the front, ahead of the waiting store
        // requests.
        const bool replaced = std::ranges::any_of(
            h.account_requests, [](const AccountRequest& r) { return std::holds_alternative<SnapshotSave>(r); });
        // Another account's state is never written for this one.
        if (h.snapshot_retry->generation != generation_now(h) || h.snapshot_retry->owner_id != h.owner_id)
            h.snapshot_retry.reset();
        else if (!replaced && h.clocks.monotonic() >= h.snapshot_retry->next_try)
            h.account_requests.emplace_front(SnapshotSave{h.snapshot_retry->snapshot});
    }
    // Each request leaves the queue before its hook runs, so the hook may queue more, and those
    // are handled in this same loop. A hook that queued another on every call would keep the loop
    // from ending.
    while (!h.account_requests.empty()) {
        AccountRequest request = std::move(h.account_requests.front());
        h.account_requests.pop_front();
        if (h.steps.apply_account_request) h.steps.apply_account_request(h, std::move(request));
    }
    if (!h.view_changes.empty()) {
        h.view_changes.clear();
        h.view_dirty = true;
    }
    if (learn_hub_visible) daily_study_refresh(h);
    // Second check of the pass: it catches a viewing session that ran out while the steps above
    // were working.
    expire_lesson_session_if_due(h);
    if (!h.expired_items.empty()) h.view_dirty = true;
    if (h.steps.poll_study_session) {
        std::vector<StudyEvent> events = h.steps.poll_study_session(h);
        if (!events.empty()) h.view_dirty = true;
        for (StudyEvent& e : events) h.study_events.push_back(std::move(e));
    }
    if (h.steps.download_poll && h.steps.download_poll(h, learn_hub_visible)) h.view_dirty = true;
    if (h.steps.scene_step) h.steps.scene_step(h);
    if (h.steps.lesson_opening) h.steps.lesson_opening(h);
    if (h.steps.player_open) h.steps.player_open(h);
    if (h.steps.board_data) h.steps.board_data(h);
}

// The store view's notices, the pass's, then at most one progress notice.
std::vector<std::string> assemble_notices(AccountHost& h) {
    std::vector<std::string> out = std::exchange(h.store_view.store_notices, {});
    for (std::string& n : h.notices) out.push_back(std::move(n));
    h.notices.clear();
    // Unsaved state takes precedence over unread files. With status 2, nothing unmerged and no
    // recovery pending, no text is added, yet the flag is still cleared and the count still
    // raised.
    if (h.recovery_notice) {
        if (h.save_failed || store::has_unsaved_account_state(h.profiles)) {
            out.emplace_back(kUnsavedProgress);
        } else if (!(h.account_state_status == 2 && h.profiles.unmerged.empty() && !h.recovery_pending)) {
            out.emplace_back(kUnreadProgress);
        }
        h.recovery_notice = false;
        ++h.recovery_notices_taken;
        h.view_dirty = true;
    }
    return out;
}

}  // namespace

HostClocks system_clocks() { return {[] { return base::now_unix_ms(); }, [] { return content::monotonic_now(); }}; }

// The 25,200 s shift moves the day boundary to 17:00 UTC. 61,199,999 ms gives 86,399 / 86,400 =
// day 0, and 61,200,000 ms gives 86,400 / 86,400 = day 1.
std::int64_t learner_day(std::uint64_t unix_ms) { return std::int64_t((unix_ms / 1000 + 25'200) / 86'400); }

bool signed_out_marker_exists(const std::filesystem::path& state_root) {
    struct stat st {};
    const std::filesystem::path marker = state_root / "account-signed-out.json";
    // lstat does not follow links, so a dangling link with this name also counts as the marker.
    if (::lstat(marker.c_str(), &st) == 0) return true;
    return errno != ENOENT && errno != ENOTDIR;
}

bool account_ready(const AccountHost& h) {
    const std::uint8_t phase = phase_now(h);
    return !store::account_operation_running(h.service) && !(phase >= 2 && phase <= 6) && h.owner_known &&
           h.service.signed_in->load(std::memory_order_acquire);
}

bool account_work_in_flight(const AccountHost& h) {
    return store::account_operation_running(h.service) || h.account_busy->load(std::memory_order_acquire) != 0;
}

std::optional<content::Instant> host_wake_deadline(const AccountHost& h) {
    std::optional<content::Instant> at;
    if (h.player_session) at = h.player_session->deadline;
    if (h.snapshot_retry && (!at || h.snapshot_retry->next_try < *at)) at = h.snapshot_retry->next_try;
    // The store view's timer is on the wall clock: its wait from now, on the monotonic one.
    if (const app::StoreTimer& t = h.store_view.store_timer; t.armed) {
        const std::uint64_t now = h.clocks.wall_ms();
        // A deadline already past gives a wait of 0, which means due now. A distant one is cut to
        // 60,000 ms, so the instant returned may come before the timer is due.
        const std::uint64_t wait_ms = t.deadline_ms > now ? std::min<std::uint64_t>(t.deadline_ms - now, 60'000) : 0;
        content::Instant due = h.clocks.monotonic();
        // Carries whole seconds out of the nanoseconds. At 10 s 700,000,000 ns a wait of 1,500 ms
        // sums to 1,200,000,000 ns, which becomes 12 s 200,000,000 ns.
        const std::uint64_t ns = due.nanoseconds + (wait_ms % 1000) * 1'000'000;
        due.seconds += std::int64_t(wait_ms / 1000 + ns / 1'000'000'000);
        due.nanoseconds = std::uint32_t(ns % 1'000'000'000);
        if (!at || due < *at) at = due;
    }
    return at;
}

// Leaves store_user_id and the held profiles alone. Clearing last_refresh lets
// account_refresh_step ask again without waiting out the minute.
void drop_account_facts(AccountHost& h) {
    h.owner_known = false;
    h.owner_id.reset();
    h.owner_name.reset();
    h.device_session.reset();
    h.last_refresh.reset();
    h.device_registered->store(false);
}

std::vector<std::string> handle_host_event(AccountHost& h, bool learn_hub_visible) {
    expire_lesson_session_if_due(h);                           // 1
    if (h.steps.sign_in) h.steps.sign_in(h);                   // 3
    if (h.steps.devices && h.steps.devices(h)) h.view_dirty = true;  // 4
    if (take_cover_results(h)) h.view_dirty = true;            // 5
    account_refresh_step(h, learn_hub_visible);                // 6
    if (h.steps.player_reports) h.steps.player_reports(h);     // 7
    StoreTick tick{h.player_status, h.clocks.wall_ms(), learn_hub_visible,  // 8
                   h.owner_known && phase_now(h) == 0};
    if (h.steps.store_tick) h.steps.store_tick(h, tick);
    // Code 3 is given to one tick and then cleared, so a closed player is not reported again on
    // the next pass.
    if (h.player_status.code == 3) h.player_status = {};
    // The whole list is built before the first dispatch, so a message that arrives during dispatch
    // waits for the next pass.
    std::vector<HostEvent> events = take_events(h);            // 9
    for (const HostEvent& e : events)                          // 10
        if (h.steps.dispatch) h.steps.dispatch(h, e);
    after_events(h, learn_hub_visible);                        // 11
    // Comes last so that notices added by any earlier step of this pass are included.
    return assemble_notices(h);                                // 12
}

}  // namespace velqa::accounthost
