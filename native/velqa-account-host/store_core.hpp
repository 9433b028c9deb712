// The catalog core behind the host's store view: when to fetch the catalog (first pass, the
// learning page coming into view, the refresh interval, an announced newer revision, a
// scheduled retry), how pages merge into the view, and which lesson progress to upload. It
// never touches the network: it queues requests on the host, which the pass hands on, and
// takes the replies as commands. Time is the wall clock the pass's tick carries.
#pragma once

#include "velqa-store/catalog.hpp"
#include "velqa-store/store_snapshot.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velqa::app {
struct ProgressRow;
}

namespace velqa::accounthost {

struct AccountHost;
struct StoreTick;

inline constexpr std::uint64_t kCatalogCurrentMs = 60'000;
inline constexpr std::uint64_t kCatalogRefreshFallbackMs = 30'000;
inline constexpr std::uint64_t kRecentAnnouncementMs = 40'000;
inline constexpr std::uint64_t kAnnouncedFetchGapMs = 2'000;
inline constexpr std::uint64_t kProgressUploadEveryMs = 300'000;
inline constexpr std::uint32_t kCatalogFailuresKept = 4;
inline constexpr std::uint64_t kCatalogRetryMaxMs = 15'000;
// A fetch whose reply never came (a request the catalog thread dropped) counts as failed.
inline constexpr std::uint64_t kCatalogReplyLostMs = 30'000;
// The greatest identifier: an incremental fetch asks only for later revisions.
inline constexpr std::string_view kGreatestCursor = "7ZZZZZZZZZZZZZZZZZZZZZZZZZ";

struct StoreCore {
    bool started = false;
    std::uint64_t now_ms = 0;
    bool full_refresh_asked = false;
    bool fetch_now = false;
    bool fetch_running = false;
    bool fetch_full = false;
    bool owner_idle = false;  // of the last tick
    std::set<std::string, std::less<>> named;  // item ids the running full refresh's pages named
    std::optional<std::uint64_t> held_rev;
    std::uint64_t announced_rev = 0;
    std::optional<std::uint64_t> announced_at_ms;
    std::optional<std::uint64_t> last_start_ms;
    std::optional<std::uint64_t> last_done_ms;
    std::optional<std::uint64_t> retry_at_ms;
    std::uint32_t failures = 0;
    std::uint32_t refresh_minutes = 15;
    bool hub_visible = false;
    std::uint32_t player_code = 0;
    std::optional<std::string> player_item;
    // The unsaved positions an earlier run left (a quit during a lesson) went up after this
    // owner's first progress reply, once the service's newer rows had replaced theirs.
    bool left_over_sent = false;
};

// The held catalog counts as current for a minute after the last completed fetch.
bool store_core_current(const StoreCore& core);
// The delay before the next attempt after `failures` consecutive failures: 2, 4, 8, 15 s.
std::uint64_t catalog_retry_delay_ms(std::uint32_t failures);

// The store view's commands.
void store_core_tick(AccountHost& host, const StoreTick& tick);
void store_core_revision(AccountHost& host, std::uint64_t revision);
void store_core_catalog_response(AccountHost& host, store::CatalogResponse response);
void store_core_not_modified(AccountHost& host);
void store_core_fetch_failed(AccountHost& host);
void store_core_player_progress(AccountHost& host, const std::string& item_id, std::uint64_t now_ms,
                                std::uint32_t position_ms, std::uint32_t duration_ms);
void store_core_progress_rows(AccountHost& host, const std::vector<app::ProgressRow>& rows);
void store_core_progress_saved(AccountHost& host, const std::string& item_id, std::uint64_t stamp);
void store_core_account_changed(AccountHost& host);
// Every position not yet on the service goes up now, whatever the schedule says (at quit);
// the item ids sent.
std::vector<std::string> store_core_upload_unsaved(AccountHost& host);
// Progress the learner chose to bring into the account: each entry the view lacks or holds
// older is taken unsaved, goes up (now, or with the first progress reply's left-overs) and
// is saved with the next snapshot.
void store_core_take_progress(AccountHost& host,
                              const std::map<std::string, store::StoreProgress, std::less<>>& progress);
// "Thử lại": a full refresh at the next tick, whatever the retry schedule says.
void store_core_reload(AccountHost& host);

// The snapshot of what the view holds, queued once per pass for saving.
void queue_store_snapshot(AccountHost& host);

}  // namespace velqa::accounthost
