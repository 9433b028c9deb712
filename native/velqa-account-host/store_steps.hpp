// The pass's account and catalog steps: the account facts (who the host serves, and whether
// that changed behind its back), the intake of catalog and progress replies into the store
// core, and the routing of queued requests, with the store snapshot saved under the identity
// lock without ever mixing two learners' progress. `install_store_steps` puts them into the
// host's hooks.
#pragma once

#include "velqa-account-host/host.hpp"

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace velqa::accounthost {

inline constexpr std::string_view kCatalogNotice = "Chưa cập nhật được danh sách. Ứng dụng sẽ tự thử lại.";
inline constexpr std::string_view kProgressNotSaved = "Chưa lưu được tiến độ. Hãy thử lại sau.";

void install_store_steps(AccountHost& host);

// --- account facts ---------------------------------------------------------------------------

// At start: the owner account.json names, while no operation holds the account.
void take_start_owner(AccountHost& host);
// Asks the account worker for the account (EnsureGuest), once per generation; the pass's
// gate (hub shown, no owner, idle, a minute since the last) runs before.
void refresh_account(AccountHost& host);
// The update of the facts an event of the worker makes, before it is dispatched.
void note_account_event(AccountHost& host, const store::AccountEventKind& event);
// False when account.json no longer names the owner and its device session (then the pass
// drops the facts and reports AccountChangedOnMachine); true while an operation runs.
bool account_matches_disk(AccountHost& host);

// --- intake ----------------------------------------------------------------------------------

// A reply that was cut short (`cut`) is refused like an unreadable one.
void on_catalog_fetched(AccountHost& host, std::uint16_t status, std::string_view body, bool cut);
void on_progress_fetched(AccountHost& host, std::uint16_t status, std::string_view body, bool cut);
void on_progress_saved(AccountHost& host, const std::string& item_id, std::uint64_t stamp, bool ok);
void dispatch_host_event(AccountHost& host, const HostEvent& event);
// The lesson player's reports of the open playback: its progress for the store core and the
// player status; a closed player ends its session.
void take_player_reports(AccountHost& host);
// The scene session's reports: its position notices become progress records, and while it
// runs its state is the player status the progress uploads follow (playing, paused, at the
// end); once it is gone, one ended status for its item, so what it recorded is saved.
void take_scene_reports(AccountHost& host);

// At quit: whatever lesson is open closes, its last position and every other one not yet on
// the service go up, and the answers are awaited until `deadline`. A position the service did
// not confirm by then stays unsaved on the machine and goes up at the next start. The number
// of positions left unconfirmed.
std::size_t send_progress_at_exit(AccountHost& host, std::chrono::steady_clock::time_point deadline);

// --- account state ---------------------------------------------------------------------------

void apply_account_request(AccountHost& host, AccountRequest request);
// The snapshot written under identity/account.lock (taken without waiting: busy is
// "account state lock unavailable"), for the owner the host knows or for nobody.
std::expected<void, std::string> persist_store_snapshot(AccountHost& host, const store::StoreSnapshot& snapshot);
// The store state the view holds, over the recovered snapshot's catalog settings.
store::StoreSnapshot current_store_snapshot(const AccountHost& host);
// Before an account switch: false when the progress could not be kept anywhere.
bool save_account_progress(AccountHost& host);
// What recovery reads back now (stripped unless it is the learner's) merged into the store
// state: catalog items the state lacks, progress missing or newer.
void merge_recovered_account_state(AccountHost& host);
// The store view rebuilt from what recovery reads back now, stripped unless it is the
// learner's (`store_user_id`); with nothing read back the catalog stays and no progress does.
void rebuild_store_view(AccountHost& host);

}  // namespace velqa::accounthost
