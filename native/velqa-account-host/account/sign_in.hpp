// Google sign-in in the account host, in three stages: the worker's begin job, the
// "tarsu-google-browser" thread (the browser and the loopback redirect), and the completion
// handed to the worker. The slot lives on the main thread; the browser thread shares only the
// generation counter and its one-result channel. Also the account actions of the account
// section: sign in, cancel, sign out, delete, start again as a guest, reload.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velqa-account-host/host.hpp"
#include "velqa-store-net/sign_in/google.hpp"

namespace velqa::accounthost {

// group 0 verify the account first; 1 the provider sign-in (code 0 a service failure with its
// kind and, for 14, the status; 5 another account); 2 local (7 no session, 10 worker or lock,
// 12 account changed, 13 stale, 14 busy); 3 signed in but the device not registered.
struct SignInError {
    std::uint32_t group = 0;
    std::uint32_t code = 0;
    std::uint32_t service_kind = 0;
    std::uint16_t status = 0;
    friend bool operator==(const SignInError&, const SignInError&) = default;
};
inline constexpr std::uint32_t kNoSignInError = 0xFFFF'FFFF;

using BrowserOutcome = std::expected<storenet::SignInResult, storenet::AuthorizeFailure>;

struct SignInSlot {
    std::shared_ptr<base::Channel<store::BeginSignInReply>> job;
    std::uint64_t captured_generation = 0;
    bool done = false;
    std::shared_ptr<base::Channel<BrowserOutcome>> browser;
    std::uint8_t state = 0;  // 0 idle, 2 begin job, 3 browser, 6 completion with the worker
    store::IdentityDigests digests;  // of the identity files when the job started
    // The browser thread's opener and clock (tests give their own).
    storenet::BrowserOpener opener = storenet::open_with_xdg_open;
    storenet::WorkerClock clock = storenet::system_worker_clock();
    // The environment's Google client configuration the browser stage reads (tests give their own).
    std::function<std::optional<storenet::GoogleClientConfig>(std::string_view base_url)> config =
        storenet::parse_google_client_config;
};

// The service client has a session (a known service endpoint).
bool has_service_session(const AccountHost& host);

// The account notice for an error; none clears it.
std::optional<std::string> sign_in_error_notice(const SignInError& error);

SignInSlot& sign_in_slot(AccountHost& host);
std::uint8_t sign_in_state(const AccountHost& host);

std::expected<void, SignInError> start_sign_in_job(AccountHost& host, std::uint8_t purpose);
// The pass's step 3.
void poll_sign_in(AccountHost& host);
// What the host does with the worker's sign-in, sign-out and deletion events.
void note_sign_in_event(AccountHost& host, const store::AccountEventKind& event);

// Google sign-in is offered: the environment's configuration enables it.
bool google_sign_in_available(const AccountHost& host);

void begin_account_sign_in(AccountHost& host, std::uint8_t purpose);
void cancel_sign_in(AccountHost& host);
void sign_out(AccountHost& host);
void request_account_deletion(AccountHost& host);
bool recreate_guest_account(AccountHost& host);
// "Lưu lại tiến độ": what is held for the disk written, the stored state read back and
// merged, the snapshot files written again, the progress notice cleared.
void reload_account_state(AccountHost& host);
// The fresh sign-in a device action needs; the action waits for it under a guard.
void sign_in_after_device_action(AccountHost& host);

// The catalog item named by TARSU_TEST_PLAY_ITEM when a course or video book lists it (the
// entry or one of its lessons); none otherwise, and none when it is unset.
std::optional<std::string> play_test_item(const AccountHost& host);

// The job taken out (its busy mark given back), the browser stage dropped, the slot idle.
void reset_sign_in_slot(AccountHost& host);

// Puts poll_sign_in and poll_devices into the pass and the event handling around the host's
// dispatch.
void install_sign_in_steps(AccountHost& host);

}  // namespace velqa::accounthost
