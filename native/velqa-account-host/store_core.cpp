/*
 * Keeps the store view's catalog and lesson progress in step with the service by queuing requests
 * on the host and applying the replies. store_core_tick drives it: it sets the time that fetches
 * and retries are measured against, sends due progress, gives up on lost replies and starts a
 * catalog fetch when one is due. A final catalog page, a not-modified reply or a failure ends that
 * fetch. A progress row stays dirty until a save with its stamp is confirmed or a newer service
 * row replaces it.
 */
#include "velqa-account-host/store_core.hpp"

#include "velqa-account-host/host.hpp"
#include "velqa-app/learn/progress_rows.hpp"

#include <cstdio>
#include <cstdlib>

namespace velqa::accounthost {
namespace {

bool core_log_on() { return std::getenv("TARSU_STORE_LOG") != nullptr; }

void restart_fetch_state(StoreCore& c) {
    c.fetch_running = false;
    c.named.clear();
    c.last_start_ms.reset();
    c.last_done_ms.reset();
    c.retry_at_ms.reset();
    c.failures = 0;
}

void start_fetch(AccountHost& h) {
    StoreCore& c = h.store_core;
    // Full when asked for, or when there is no held revision to ask from. The choice is kept in
    // fetch_full because the response handler needs it for each page.
    c.fetch_full = c.full_refresh_asked || !c.held_rev;
    c.full_refresh_asked = false;
    c.fetch_now = false;
    store::FetchCatalog request;
    if (c.fetch_full) {
        c.named.clear();
    } else {
        request.since = *c.held_rev;
        request.after = std::string(kGreatestCursor);
    }
    c.fetch_running = true;
    c.last_start_ms = c.now_ms;
    c.retry_at_ms.reset();
    h.account_requests.emplace_back(store::StoreRequestKind(std::move(request)));
    if (c.owner_idle) h.account_requests.emplace_back(store::StoreRequestKind(store::FetchProgress{}));
}

bool fetch_due(const StoreCore& c, bool just_visible) {
    if (c.fetch_running) return false;
    const bool retry_due = c.retry_at_ms && c.now_ms >= *c.retry_at_ms;
    // A waiting retry holds back everything except fetch_now, even a hub that has just become
    // visible.
    if (c.retry_at_ms && !retry_due && !c.fetch_now) return false;
    if (!c.last_start_ms || just_visible || retry_due || c.fetch_now) return true;
    const std::uint64_t since_start = c.now_ms - *c.last_start_ms;
    const bool recent_announcement = c.announced_at_ms && c.now_ms - *c.announced_at_ms <= kRecentAnnouncementMs;
    // With refresh_minutes 5 and a recent announcement the interval is 300000 ms.
    const std::uint64_t interval =
        recent_announcement ? std::uint64_t(c.refresh_minutes) * 60'000 : kCatalogRefreshFallbackMs;
    if (since_start >= interval) return true;
    return c.announced_rev > c.held_rev.value_or(0) && since_start >= kAnnouncedFetchGapMs;
}

void upload_progress(AccountHost& h, const std::string& item_id) {
    auto it = h.store_view.progress.find(item_id);
    if (it == h.store_view.progress.end() || !it->second.dirty) return;
    // Noted at sending, not at confirmation, so the periodic upload in decide_uploads spaces its
    // attempts even when no confirmation comes.
    it->second.last_put_ms = h.store_core.now_ms;
    h.account_requests.emplace_back(store::StoreRequestKind(
        store::SaveProgress{item_id, it->second.position_ms, it->second.completed, it->second.updated_ms}));
}

void decide_uploads(AccountHost& h, const StoreTick& t) {
    StoreCore& c = h.store_core;
    const PlayerStatus& now = t.player_status;
    if (t.owner_idle) {
        // Also true when the player now has no item, so the lesson just left is still sent.
        const bool moved = c.player_item && c.player_item != now.item_id;
        if (moved) upload_progress(h, *c.player_item);
        if (now.item_id) {
            const bool changed = now.code != c.player_code || moved;
            if ((now.code == 2 || now.code == 3) && changed) {
                upload_progress(h, *now.item_id);
            } else if (now.code == 1) {
                auto it = h.store_view.progress.find(*now.item_id);
                if (it != h.store_view.progress.end() && it->second.dirty &&
                    c.now_ms - it->second.last_put_ms >= kProgressUploadEveryMs)
                    upload_progress(h, *now.item_id);
            }
        }
    }
    c.player_code = now.code;
    c.player_item = now.code == 0 ? std::nullopt : now.item_id;
}

}  // namespace

bool store_core_current(const StoreCore& c) {
    return c.last_done_ms && c.now_ms >= *c.last_done_ms && c.now_ms - *c.last_done_ms < kCatalogCurrentMs &&
           c.held_rev.value_or(0) >= c.announced_rev;
}

std::uint64_t catalog_retry_delay_ms(std::uint32_t failures) {
    // One failure gives 2000 ms and three give 8000 ms, as long as neither limit is reached.
    return std::min<std::uint64_t>(1000ull << std::min<std::uint32_t>(failures, kCatalogFailuresKept),
                                   kCatalogRetryMaxMs);
}

void queue_store_snapshot(AccountHost& h) {
    store::StoreSnapshot s;
    s.rev = h.store_view.rev;
    s.store_enabled = h.store_view.store_enabled;
    s.refresh_minutes = h.store_core.refresh_minutes;
    s.items = h.store_view.items;
    s.progress = h.store_view.progress;
    // The recovered offline and pending_replace parts are carried along; the new snapshot would
    // otherwise go out without them.
    if (h.recovered.snapshot) {
        s.offline = h.recovered.snapshot->offline;
        s.pending_replace = h.recovered.snapshot->pending_replace;
    }
    // One save a pass: a later change replaces the snapshot still queued.
    if (!h.account_requests.empty() && std::holds_alternative<SnapshotSave>(h.account_requests.back()))
        std::get<SnapshotSave>(h.account_requests.back()).snapshot = std::move(s);
    else
        h.account_requests.emplace_back(SnapshotSave{std::move(s)});
}

void store_core_tick(AccountHost& h, const StoreTick& t) {
    StoreCore& c = h.store_core;
    if (!c.started || t.now_ms < c.now_ms) {
        // A clock that went back makes every time kept meaningless: start over, in full.
        if (c.started) c.full_refresh_asked = true;
        // The first tick continues from the view's revision: at 40, the fetch asks for changes
        // since 40 unless a full refresh was asked for. Revision 0 leaves held_rev unset, which
        // makes the fetch full.
        if (!c.started && h.store_view.rev != 0) c.held_rev = h.store_view.rev;
        restart_fetch_state(c);
        c.started = true;
    }
    c.now_ms = t.now_ms;
    c.owner_idle = t.owner_idle;
    const bool just_visible = t.learn_hub_visible && !c.hub_visible;
    c.hub_visible = t.learn_hub_visible;
    decide_uploads(h, t);
    // Counted from the fetch's start, across all its pages. Failing it before fetch_due sets the
    // retry time, so this tick does not start another at once unless fetch_now is set.
    if (c.fetch_running && c.last_start_ms && c.now_ms - *c.last_start_ms >= kCatalogReplyLostMs)
        store_core_fetch_failed(h);
    if (fetch_due(c, just_visible)) start_fetch(h);
}

void store_core_revision(AccountHost& h, std::uint64_t revision) {
    StoreCore& c = h.store_core;
    c.announced_at_ms = c.now_ms;
    if (revision > c.announced_rev) c.announced_rev = revision;
    if (c.announced_rev > h.store_view.known_rev) {
        h.store_view.known_rev = c.announced_rev;
        h.view_dirty = true;
    }
}

void store_core_catalog_response(AccountHost& h, store::CatalogResponse r) {
    StoreCore& c = h.store_core;
    app::StoreView& v = h.store_view;
    for (store::CatalogItem& item : r.items) {
        if (c.fetch_full) c.named.insert(item.item_id);
        h.view_changes.push_back(item.item_id);
        std::string id = item.item_id;
        v.items.insert_or_assign(std::move(id), std::move(item));
    }
    for (const std::string& id : r.retired_ids)
        if (v.items.erase(id)) h.view_changes.push_back(id);
    c.refresh_minutes = r.refresh_minutes < 2 ? 1 : r.refresh_minutes;
    v.store_enabled = r.store_enabled;
    // More pages follow: the fetch stays running and held_rev stays put, so after a break midway
    // the next fetch does not skip the pages that never came.
    if (r.next) {
        h.account_requests.emplace_back(store::StoreRequestKind(store::FetchCatalog{r.next->since, r.next->after, {}}));
        return;
    }
    c.held_rev = r.rev;
    v.rev = r.rev;
    if (c.fetch_full) {
        // An item that no page of a full fetch named is gone: with a, b and c held and only a and
        // c named, b is erased.
        for (auto it = v.items.begin(); it != v.items.end();) {
            if (c.named.contains(it->first)) {
                ++it;
                continue;
            }
            h.view_changes.push_back(it->first);
            it = v.items.erase(it);
        }
        c.named.clear();
    }
    if (!v.catalog_loaded || !h.view_changes.empty()) h.lesson_segments_prune = true;
    v.catalog_loaded = true;
    v.last_error.reset();
    c.last_done_ms = c.now_ms;
    c.failures = 0;
    c.fetch_running = false;
    c.retry_at_ms.reset();
    h.view_dirty = true;
    queue_store_snapshot(h);
    // A revision announced during the fetch can be newer than the reply. With 12 announced and 10
    // received, the next fetch starts at once, without the minimum gap.
    if (c.announced_rev > r.rev) start_fetch(h);
}

void store_core_not_modified(AccountHost& h) {
    StoreCore& c = h.store_core;
    c.last_done_ms = c.now_ms;
    c.failures = 0;
    c.fetch_running = false;
    c.retry_at_ms.reset();
    // Has to be tested before the two fields are overwritten below; afterwards neither condition
    // could hold.
    if (!h.store_view.catalog_loaded || h.store_view.last_error) h.view_dirty = true;
    if (!h.store_view.catalog_loaded) h.lesson_segments_prune = true;
    h.store_view.catalog_loaded = true;
    h.store_view.last_error.reset();
}

void store_core_fetch_failed(AccountHost& h) {
    StoreCore& c = h.store_core;
    c.failures = std::min(c.failures + 1, kCatalogFailuresKept);
    const std::uint64_t delay = catalog_retry_delay_ms(c.failures);
    c.retry_at_ms = c.now_ms + delay;
    c.fetch_running = false;
    c.named.clear();
    if (core_log_on()) std::fprintf(stderr, "[learn] catalog retry in %llu ms\n", static_cast<unsigned long long>(delay));
}

void store_core_player_progress(AccountHost& h, const std::string& item_id, std::uint64_t now_ms,
                                std::uint32_t position_ms, std::uint32_t duration_ms) {
    store::StoreProgress& p = h.store_view.progress[item_id];
    p.position_ms = position_ms;
    if (duration_ms != 0) p.duration_ms = duration_ms;
    // Playback that reached the end finishes the lesson; watching it again does not undo that.
    if (p.duration_ms != 0 && position_ms >= p.duration_ms) p.completed = true;
    p.updated_ms = now_ms;
    p.dirty = true;
    h.view_dirty = true;
    queue_store_snapshot(h);
}

void store_core_progress_rows(AccountHost& h, const std::vector<app::ProgressRow>& rows) {
    bool changed = false;
    for (const app::ProgressRow& row : rows) {
        if (row.updated_ms < 0) continue;
        const auto stamp = static_cast<std::uint64_t>(row.updated_ms);
        auto it = h.store_view.progress.find(row.item_id);
        // The newer stamp wins and a tie keeps the local row, so an older service row cannot
        // overwrite an unsent local change.
        if (it != h.store_view.progress.end() && it->second.updated_ms >= stamp) continue;
        store::StoreProgress& p = h.store_view.progress[row.item_id];
        p.position_ms = row.position_ms;
        p.completed = row.completed;
        p.updated_ms = stamp;
        p.dirty = false;
        changed = true;
    }
    // Runs once until the account changes, and after the merge: rows replaced by newer ones are no
    // longer dirty, so only local changes still ahead are sent. The playing lesson is left to
    // decide_uploads.
    if (!h.store_core.left_over_sent) {
        h.store_core.left_over_sent = true;
        for (const auto& [id, p] : h.store_view.progress)
            if (p.dirty && id != h.store_core.player_item) upload_progress(h, id);
    }
    if (!changed) return;
    h.view_dirty = true;
    queue_store_snapshot(h);
}

void store_core_progress_saved(AccountHost& h, const std::string& item_id, std::uint64_t stamp) {
    auto it = h.store_view.progress.find(item_id);
    // If stamp 5000 was sent and playback has since written 6000, the confirmation of 5000 leaves
    // the row dirty for another upload.
    if (it == h.store_view.progress.end() || it->second.updated_ms != stamp || !it->second.dirty) return;
    it->second.dirty = false;
    queue_store_snapshot(h);
}

void store_core_account_changed(AccountHost& h) {
    h.store_core.left_over_sent = false;
    h.store_core.retry_at_ms.reset();
    h.store_core.fetch_now = true;
}

// Sends the playing lesson too, whatever owner_idle says. The returned ids were queued, not yet
// confirmed.
std::vector<std::string> store_core_upload_unsaved(AccountHost& h) {
    std::vector<std::string> sent;
    for (const auto& [id, p] : h.store_view.progress)
        if (p.dirty) sent.push_back(id);
    for (const std::string& id : sent) upload_progress(h, id);
    return sent;
}

void store_core_take_progress(AccountHost& h, const std::map<std::string, store::StoreProgress, std::less<>>& progress) {
    bool changed = false;
    for (const auto& [id, p] : progress) {
        auto it = h.store_view.progress.find(id);
        if (it != h.store_view.progress.end() && it->second.updated_ms >= p.updated_ms) continue;
        store::StoreProgress& taken = h.store_view.progress[id];
        taken = p;
        taken.dirty = true;
        changed = true;
        // Before the left-over pass has run, the row just stays dirty and that pass picks it up,
        // unless its lesson is playing.
        if (h.store_core.left_over_sent) upload_progress(h, id);
    }
    if (!changed) return;
    h.view_dirty = true;
    queue_store_snapshot(h);
}

// Nothing is queued here: a fetch already running finishes first, and dropping the retry time ends
// any wait after a failure.
void store_core_reload(AccountHost& h) {
    h.store_core.full_refresh_asked = true;
    h.store_core.fetch_now = true;
    h.store_core.retry_at_ms.reset();
}

}  // namespace velqa::accounthost
