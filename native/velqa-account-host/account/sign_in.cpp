/*
 * Runs the Google sign-in of the account as steps of the host pass, and sends sign-out and account
 * deletion to the account worker. The slot's `state` leads the way: 0 idle, 2 waiting for the
 * worker's begin reply, 3 waiting for the browser thread, 6 handed back to the worker for
 * completion. Results come over channels that `poll_sign_in` reads without waiting, and the end of
 * state 6 arrives as an account event. A shared generation number ties the parts together: work
 * started under one value is stale once it moves. Busy marks hold a generation plus one, so that
 * zero can mean free.
 */
#include "velqa-account-host/account/sign_in.hpp"

#include <pthread.h>

#include <cstdlib>
#include <thread>

#include "velqa-account-host/account/account_change.hpp"
#include "velqa-account-host/account/device_link.hpp"
#include "velqa-account-host/account/devices.hpp"
#include "velqa-account-host/account/sign_in_failed.hpp"
#include "velqa-account-host/store_steps.hpp"
#include "velqa-base/thread_name.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-store-net/identity/account_file.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/identity/store.hpp"
#include "velqa-store-net/account/profiles.hpp"

namespace velqa::accounthost {

namespace {

constexpr std::string_view kNotSaved = "Chưa lưu được tiến độ. Hãy thử lại sau.";
constexpr std::string_view kSignOutRefused = "Chưa đăng xuất được. Hãy chờ thao tác tài khoản kết thúc rồi thử lại.";
constexpr std::string_view kInterrupted = "Đăng nhập bị gián đoạn. Hãy thử lại.";
constexpr std::string_view kThreadRefused = "Không khởi động được đăng nhập. Hãy thử lại.";

std::uint64_t si_generation(const AccountHost& h) { return h.service.generation->load(std::memory_order_acquire); }
std::uint8_t si_phase(const AccountHost& h) { return h.service.account_phase->load(std::memory_order_acquire); }
// The word that marks a sign-in completion under way. It holds the generation plus one, so even
// generation 0 gives a mark that differs from the free value 0.
std::atomic<std::uint64_t>& si_completion(AccountHost& h) { return (*h.service.running)[store::kRunningCompletion]; }

// Clears a mark only while it still holds the caller's own value. If the caller set 8 and the word
// now reads 9, the exchange fails and the newer holder keeps its mark.
void si_give_back(std::atomic<std::uint64_t>& word, std::uint64_t value) {
    std::uint64_t expected = value;
    word.compare_exchange_strong(expected, 0, std::memory_order_acq_rel);
}

// As the client's rule, but a cancelled link's poll still with the worker does not hold the
// sign-in back: the worker answers it stale before the sign-in's begin.
bool si_operation_running(const AccountHost& h) {
    for (std::size_t i = 0; i < h.service.running->size(); ++i) {
        if ((*h.service.running)[i].load(std::memory_order_acquire) == 0) continue;
        if (i == store::kRunningCompletion && completion_held_by_cancelled_link(h)) continue;
        return true;
    }
    return h.service.blocking_work->load(std::memory_order_acquire) != 0;
}

// Takes the job out of the slot and gives its busy mark back.
void si_empty_job(AccountHost& h, SignInSlot& s) {
    // The job stays in the slot after its reply was read, so the busy mark is held through the
    // browser stage too and is given back only here. Without a job there is no mark to return,
    // which makes a second call harmless.
    if (s.job) si_give_back(*h.account_busy, s.captured_generation + 1);
    s.job.reset();
}

// The common end of a sign-in that stops before the worker has its completion. It also ends a
// device action that waited for this sign-in, and no text clears an earlier notice.
void si_finish(AccountHost& h, std::optional<std::string> text) {
    end_device_flow(h);
    SignInSlot& s = sign_in_slot(h);
    si_empty_job(h, s);
    s.browser.reset();
    s.state = 0;
    h.account_notice = std::move(text);
    h.view_dirty = true;
}

// A service error at the begin keeps its kind but carries status 0, so it gets the general text of
// group 1 and not one of those chosen by status 429 or 409.
SignInError si_from_begin(const store::BeginSignInError& e) {
    if (e.group == 1 && e.code == 0) return SignInError{1, 0, e.detail, 0};
    return SignInError{e.group, e.code, 0, 0};
}

// Maps a browser-stage failure to its text. A completion failure is rebuilt as a `SignInError`
// first, so that it shares the texts of the other stages: kind 0 with service kind 14 and status
// 429 gives the text about too many tries, kind 5 the one about the wrong account, and kind 13 no
// text. Other failures use the message of their own kind, if it has one.
std::optional<std::string> si_browser_text(const storenet::AuthorizeFailure& f) {
    using K = storenet::SignInLegFailure;
    if (f.kind == K::Completion) {
        const auto& c = f.completion;
        SignInError e;
        if (c.kind == 0)
            e = SignInError{1, 0, std::uint32_t(c.service.kind), c.service.status};
        else if (c.kind == 5)
            e = SignInError{1, 5, 0, 0};
        else if (c.kind == 13)
            e = SignInError{2, 13, 0, 0};
        else
            e = SignInError{1, c.kind, 0, 0};
        return sign_in_error_notice(e);
    }
    if (const auto m = storenet::sign_in_leg_message(f.kind)) return std::string(*m);
    return std::nullopt;
}

// The browser stage's thread body: one outcome, whatever happens.
void si_browser_thread(storenet::SignInAttempt attempt, std::optional<storenet::GoogleClientConfig> config,
                       storenet::BrowserOpener opener, storenet::WorkerClock clock,
                       std::shared_ptr<base::Channel<BrowserOutcome>> out) {
    // Runs detached and may outlast the slot, so it works on its own arguments and never touches
    // the host. The send result is dropped because a cancelled sign-in no longer has anyone
    // reading the channel.
    base::name_this_thread("tarsu-google-browser");
    auto outcome = storenet::run_google_authorize_leg(attempt, config, opener, clock);
    (void)out->send(std::move(outcome));
}

// Passes the browser's result to the worker as the completion command. The checks run from stale
// to unusable, and the first that fails sets the code: 13 ends without a text, the others show the
// general text of group 2.
void si_hand_over(AccountHost& h, storenet::SignInResult result) {
    SignInSlot& s = sign_in_slot(h);
    // Progress is saved again here, besides the save made before the start. If it fails, the
    // sign-in ends and the worker never receives the result.
    if (!save_account_progress(h)) {
        si_finish(h, std::string(kNotSaved));
        return;
    }
    std::uint32_t code = 0;
    std::uint64_t next = 0;
    if (result.generation != si_generation(h)) {
        code = 13;
    } else if (!has_service_session(h)) {
        // The largest generation is refused because adding one would wrap to 0, the value that
        // means free.
        code = 7;
    } else if (result.generation == UINT64_MAX) {
        code = 14;
    } else {
        next = result.generation + 1;
        // Claims the completion word. With generation 7 the mark is 8: a held 0 or 5 is replaced,
        // while 8 or more means an equal or newer completion has it and this one is refused. A
        // failed exchange reloads `held`, so the comparison is made afresh each time round.
        std::uint64_t held = si_completion(h).load(std::memory_order_acquire);
        do {
            if (held >= next) {
                code = 14;
                break;
            }
        } while (!si_completion(h).compare_exchange_weak(held, next, std::memory_order_acq_rel));
    }
    if (code == 0) {
        store::CompleteSignIn c = storenet::complete_sign_in_command(result, s.digests);
        if (h.service.commands->send(std::move(c))) {
            // From here the worker decides the outcome: `cancel_sign_in` and `start_sign_in_job`
            // refuse state 6, `poll_sign_in` passes over it, and `note_sign_in_event` takes the
            // finish. The completion mark stays set and is given back here only when the send
            // fails.
            s.state = 6;
            h.view_dirty = true;
            return;
        }
        si_give_back(si_completion(h), next);
        code = 10;
    }
    si_finish(h, sign_in_error_notice(SignInError{2, code, 0, 0}));
}

}  // namespace

bool has_service_session(const AccountHost& h) {
    return h.service_id.has_value() || storenet::service_id_for_base_url(h.service_address).has_value();
}

// Picks the text for an error by group, then by code, service kind and status. Group 1 covers the
// begin and the browser, group 2 local and account-state failures, and the default branch device
// registration after the sign-in. Status 409 with service kind 14 therefore reads as a linking
// problem in group 1 but as a device problem in group 3. No value means that nothing is to be
// shown.
std::optional<std::string> sign_in_error_notice(const SignInError& e) {
    // Tested before the switch, since a success would otherwise be given the text of one of its
    // branches.
    if (e.group == kNoSignInError) return std::nullopt;
    switch (e.group) {
        case 0:
            return "Hãy xác minh lại tài khoản hiện tại trước khi thêm cách đăng nhập. Tiến độ của bạn không bị mất.";
        case 1:
            if (e.code == 5)
                return "Hãy chọn đúng tài khoản hiện tại của Tarsu để xác minh. Tiến độ của bạn không bị mất.";
            if (e.code == 0 && e.service_kind == 14 && e.status == 429)
                return "Đã thử đăng nhập nhiều lần. Hãy chờ một lát rồi thử lại.";
            if (e.code == 0 && e.service_kind == 14 && e.status == 409)
                return "Chưa xác minh hoặc liên kết được tài khoản. Nếu đã có tài khoản Tarsu với cách đăng nhập này, "
                       "hãy dùng nút Đăng nhập để mở tài khoản đó. Ứng dụng không tự gộp hai tài khoản; dữ liệu hiện "
                       "tại vẫn được giữ.";
            return "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy kiểm tra kết nối và thử lại.";
        case 2:
            if (e.code == 12) return "Tài khoản đã thay đổi. Hãy chọn lại tài khoản muốn đăng nhập.";
            // Code 13 means the generation moved while the sign-in ran, so the attempt was
            // superseded or cancelled and ends silently.
            if (e.code == 13) return std::nullopt;
            return "Chưa hoàn tất đăng nhập. Dữ liệu đã có vẫn được giữ. Hãy thử lại và cho phép truy cập kho bảo mật "
                   "của thiết bị.";
        default:
            if (e.service_kind == 14 && e.status == 409)
                return "Đã đăng nhập nhưng chưa đăng ký được thiết bị học. Hãy kiểm tra danh sách thiết bị và thử lại.";
            return "Đã đăng nhập nhưng chưa hoàn tất đăng ký thiết bị học. Hãy kiểm tra kết nối và thử lại.";
    }
}

// Makes the slot on first use. `sign_in_state` only reads, and takes a missing slot as state 0.
SignInSlot& sign_in_slot(AccountHost& h) {
    if (!h.sign_in) h.sign_in = std::make_shared<SignInSlot>();
    return *h.sign_in;
}

std::uint8_t sign_in_state(const AccountHost& h) { return h.sign_in ? h.sign_in->state : 0; }

// Starts an attempt and leaves the slot in state 2, or returns the error with the slot idle; only
// a completion already with the worker is left untouched. Callers save progress first and turn the
// error into a notice.
std::expected<void, SignInError> start_sign_in_job(AccountHost& h, std::uint8_t purpose) {
    SignInSlot& s = sign_in_slot(h);
    if (s.state == 6) return std::unexpected(SignInError{2, 14});
    // An earlier attempt is dropped before the checks below, so it is gone even when the new start
    // is refused. Its busy mark must be returned with it.
    si_empty_job(h, s);
    s.browser.reset();
    s.state = 0;
    // Phase 6 is the one `sign_out` sets, so no sign-in starts while a sign-out is under way.
    if (si_operation_running(h) || si_phase(h) == 6) return std::unexpected(SignInError{2, 14});
    if (!has_service_session(h)) return std::unexpected(SignInError{2, 7});
    // Makes everything begun under the former generation stale, including a browser thread left
    // from an earlier attempt.
    h.service.generation->fetch_add(1, std::memory_order_acq_rel);
    store::IdentityDigests digests;
    std::uint64_t captured = 0;
    {
        // Tried, never waited for, on the main thread: busy is a local failure.
        auto lock = storenet::open_private_lock_file(h.store_dir / std::string(storenet::kIdentityDirName),
                                                     storenet::kAccountLockName, false);
        if (!lock) return std::unexpected(SignInError{2, 10});
        // The lock lasts to the end of this block. The deletion marker, the digests and the
        // generation are all read under it, and it is released before the command goes out.
        if (storenet::deletion_marker_present(h.store_dir)) return std::unexpected(SignInError{2, 14});
        const auto read = storenet::compute_identity_digests(h.store_dir);
        if (!read) return std::unexpected(SignInError{2, read.error().kind});
        digests = *read;
        captured = si_generation(h);
    }
    auto channel = std::make_shared<base::Channel<store::BeginSignInReply>>();
    // Set before the send, because the worker may take the command at once. A refused send returns
    // the mark.
    h.account_busy->store(captured + 1, std::memory_order_release);
    // A plain sign-in names no owner, as it may open another account; other purposes carry the
    // current owner's id.
    store::BeginSignIn c{channel, purpose == store::kPurposeSignIn ? std::nullopt : h.owner_id, captured, digests,
                         store::kProviderGoogle, purpose};
    if (!h.service.commands->send(std::move(c))) {
        si_give_back(*h.account_busy, captured + 1);
        return std::unexpected(SignInError{2, 10});
    }
    s.job = std::move(channel);
    // Kept for `si_hand_over`, so the completion command carries the same digests as the begin.
    s.digests = digests;
    s.captured_generation = captured;
    s.done = false;
    s.state = 2;
    return {};
}

// Moves the attempt on by at most one stage per call and never waits; an empty channel just leaves
// it for the next pass.
void poll_sign_in(AccountHost& h) {
    if (!h.sign_in) return;
    SignInSlot& s = *h.sign_in;
    if (s.state == 2 && !s.done && s.job) {
        // A generation that has moved since the start ends the attempt before its reply is looked
        // at.
        if (si_generation(h) != s.captured_generation) {
            si_finish(h, sign_in_error_notice(SignInError{2, 13}));
            return;
        }
        // Only a start value for `try_receive` to overwrite. Both the empty and the disconnected
        // case return before it is read.
        store::BeginSignInReply reply = std::unexpected(store::BeginSignInError{});
        const auto got = s.job->try_receive(reply);
        if (got == base::ReceiveStatus::Empty) return;
        if (got == base::ReceiveStatus::Disconnected) {
            si_finish(h, sign_in_error_notice(SignInError{2, 10}));
            return;
        }
        s.done = true;
        if (!reply) {
            si_finish(h, sign_in_error_notice(si_from_begin(reply.error())));
            return;
        }
        auto endpoint = storenet::service_endpoint_for_base_url(h.service_address);
        if (!endpoint) {
            si_finish(h, sign_in_error_notice(SignInError{2, 7}));
            return;
        }
        storenet::SignInAttempt attempt;
        attempt.endpoint = std::move(*endpoint);
        attempt.challenge_id = reply->challenge_id;
        attempt.service_verifier = reply->code_verifier;
        attempt.nonce = reply->nonce;
        attempt.deadline = reply->deadline;
        attempt.window_start_ms = reply->started_ms;
        // The window comes as a length and is turned into an end time: a start of 1000 and a
        // window of 300000 give 301000.
        attempt.window_end_ms = reply->started_ms + reply->window_ms;
        attempt.expected_user = reply->user;
        // The thread gets both the shared counter and the value it must still hold, so it can
        // notice by itself that the attempt is stale.
        attempt.generation = h.service.generation;
        attempt.generation_value = s.captured_generation;
        auto out = std::make_shared<base::Channel<BrowserOutcome>>();
        // `std::thread` throws `std::system_error` when no thread can be started. Caught here, it
        // ends the attempt, returns the busy mark and shows a text. The configuration is read on
        // this thread, before the new one exists.
        try {
            std::thread(si_browser_thread, std::move(attempt), s.config(h.service_address),
                        s.opener, s.clock, out)
                .detach();
        } catch (const std::system_error&) {
            si_finish(h, std::string(kThreadRefused));
            return;
        }
        s.browser = std::move(out);
        s.state = 3;
        h.view_dirty = true;
        return;
    }
    if (s.state == 3 && s.browser) {
        BrowserOutcome outcome = std::unexpected(storenet::AuthorizeFailure{});
        const auto got = s.browser->try_receive(outcome);
        if (got == base::ReceiveStatus::Empty) return;
        // The thread sends one outcome, so the channel is finished with whether it delivered or
        // was disconnected.
        s.browser.reset();
        if (got == base::ReceiveStatus::Disconnected) {
            si_finish(h, std::string(kInterrupted));
            return;
        }
        if (outcome) {
            si_hand_over(h, std::move(*outcome));
            return;
        }
        si_finish(h, si_browser_text(outcome.error()));
    }
}

void note_sign_in_event(AccountHost& h, const store::AccountEventKind& e) {
    if (const auto* f = std::get_if<store::SignInFinished>(&e)) {
        // Only a completion this slot handed over counts; a finish that arrives in another state
        // is ignored.
        if (!h.sign_in || h.sign_in->state != 6) return;
        SignInError error{kNoSignInError, 0, 0, 0};
        // Stage 3 stopped by the service: its error's kind and status pick the text.
        const std::uint32_t service_kind = f->kind == 0 ? f->detail : f->kind;
        if (f->failed())
            error = f->stage == 2 ? SignInError{2, f->kind} : SignInError{3, f->kind, service_kind, f->status};
        // Reached after a success as well, then with the group `kNoSignInError`.
        on_sign_in_failed(h, error);
    }
}

bool google_sign_in_available(const AccountHost& h) {
    const auto config = storenet::parse_google_client_config(h.service_address);
    return has_service_session(h) && config && config->production_login_enabled;
}

// Saves progress before the account may change. A failed save stops the sign-in before anything
// was sent.
void begin_account_sign_in(AccountHost& h, std::uint8_t purpose) {
    if (!google_sign_in_available(h)) return;
    if (!save_account_progress(h)) {
        h.account_notice = std::string(kNotSaved);
        h.view_dirty = true;
        return;
    }
    if (auto started = start_sign_in_job(h, purpose); started) {
        h.account_notice.reset();
    } else {
        h.account_notice = sign_in_error_notice(started.error());
    }
    h.view_dirty = true;
}

void cancel_sign_in(AccountHost& h) {
    if (!h.sign_in || h.sign_in->state == 6) return;
    SignInSlot& s = *h.sign_in;
    // Read before the slot is emptied below. With nothing under way, the notice on screen is left
    // alone.
    const bool had = s.job || s.browser;
    // A device action waiting for this sign-in is asked for again.
    end_device_flow(h);
    // The browser thread watches the generation: moving it ends the wait within 10 ms.
    if (s.state == 3) h.service.generation->fetch_add(1, std::memory_order_acq_rel);
    si_empty_job(h, s);
    s.browser.reset();
    s.state = 0;
    if (!had) return;
    h.account_notice.reset();
    h.view_dirty = true;
}

// Closes the lesson and saves before checking whether the account is free, so a refused sign-out
// has still closed the lesson. It does nothing while a sign-in is in any stage.
void sign_out(AccountHost& h) {
    if (sign_in_state(h) != 0) return;
    close_active_lesson(h);
    if (!save_account_progress(h)) {
        h.account_notice = std::string(kNotSaved);
        h.view_dirty = true;
        return;
    }
    const auto refuse = [&] {
        h.account_notice = std::string(kSignOutRefused);
        h.view_dirty = true;
    };
    const std::uint8_t phase = si_phase(h);
    if (h.account_busy->load(std::memory_order_acquire) != 0 || store::account_operation_running(h.service) ||
        (phase >= 2 && phase <= 6) || !h.owner_known)
        return refuse();
    // Advances the generation by exactly one and refuses at the largest value, where it would wrap
    // to 0. On a lost race `held` is reloaded and the limit checked again.
    std::uint64_t held = si_generation(h);
    do {
        if (held == UINT64_MAX) return refuse();
    } while (!h.service.generation->compare_exchange_weak(held, held + 1, std::memory_order_acq_rel));
    const std::uint64_t g = held + 1;
    // Set before the send, so that the phase already blocks a new sign-in when the worker takes
    // the command. A refused send puts it back to 0.
    h.service.account_phase->store(6);
    if (!h.service.commands->send(store::SignOut{h.owner_id, g})) {
        h.service.account_phase->store(0);
        return refuse();
    }
    h.sign_out_requested = true;
    h.view_dirty = true;
}

void request_account_deletion(AccountHost& h) {
    if (sign_in_state(h) != 0) return;
    h.deletion_notice.reset();
    h.view_dirty = true;
    auto& running = (*h.service.running)[store::kRunningDeletion];
    if (running.load(std::memory_order_acquire) != 0) {
        h.deletion_pending = true;  // the one request already sent
        return;
    }
    const std::uint64_t g = h.service.generation->fetch_add(1, std::memory_order_acq_rel) + 1;
    // The mark below is `g + 1`, which would wrap to the free value 0 here.
    if (g == UINT64_MAX) {
        h.deletion_notice = "Chưa gửi được yêu cầu xóa. Hãy thử lại.";
        return;
    }
    // Same claim as for a completion: with `g` 4 the mark is 5, and a free word or a lower mark is
    // replaced.
    std::uint64_t held = running.load(std::memory_order_acquire);
    do {
        if (held >= g + 1) return;
    } while (!running.compare_exchange_weak(held, g + 1, std::memory_order_acq_rel));
    if (!h.service.commands->send(store::DeleteAccount{h.owner_id, g})) {
        si_give_back(running, g + 1);
        h.deletion_notice = "Chưa gửi được yêu cầu xóa. Hãy thử lại.";
        return;
    }
    h.deletion_pending = true;
}

// Returns the host to a state without an owner after a deletion. It applies only in phase 3 with
// no deletion running, and an account stored as secure is left as it is.
bool recreate_guest_account(AccountHost& h) {
    if ((*h.service.running)[store::kRunningDeletion].load(std::memory_order_acquire) != 0 || si_phase(h) != 3)
        return false;
    const auto account = storenet::read_account_json(h.store_dir);
    if (account && *account && (*account)->secure) return false;
    // The marker goes first: if it can't be removed, the phase and the owner in memory are still
    // unchanged. While it exists, `start_sign_in_job` refuses.
    if (!storenet::remove_account_deleted_marker(h.store_dir)) return false;
    h.service.account_phase->store(0, std::memory_order_seq_cst);
    h.last_refresh.reset();
    h.owner_id.reset();
    h.owner_name.reset();
    h.owner_known = false;
    h.deletion_notice.reset();
    h.view_dirty = true;
    return true;
}

// Starts the fresh sign-in that a refused device action waits for. Each failure ends the waiting
// action, which would otherwise wait for a sign-in that never began.
void sign_in_after_device_action(AccountHost& h) {
    h.view_dirty = true;
    if (!save_account_progress(h)) {
        end_device_flow(h);
        h.account_notice = std::string(kNotSaved);
        return;
    }
    // Starting moves the generation, so the guard is captured afterwards; one taken earlier would
    // already be stale.
    if (auto started = start_sign_in_job(h, store::kPurposeReauth); !started) {
        end_device_flow(h);
        h.account_notice = sign_in_error_notice(started.error());
        return;
    }
    // The device action goes on only while this sign-in's generation holds.
    device_state(h).flow_guard = content::capture_session_guard(
        h.service.generation, std::make_shared<std::atomic<bool>>(false), h.service.shutdown);
}

void reload_account_state(AccountHost& h) {
    h.last_refresh.reset();  // the next pass asks again
    // The order matters: the snapshot saved last is taken after the flush and the merge, so it
    // includes what they changed in the store.
    storenet::flush_pending_account_state(h.profiles, h.store_dir);
    merge_recovered_account_state(h);
    apply_account_request(h, SnapshotSave{current_store_snapshot(h)});
    h.recovery_notice = false;
    h.view_dirty = true;
}

// Looks up the item named by the environment variable and returns it only if the catalogue lists
// it, as a course, a video book or one of their lessons. An unset variable, text that isn't valid
// UTF-8 or an unknown id gives no value.
std::optional<std::string> play_test_item(const AccountHost& h) {
    const char* wanted = std::getenv("TARSU_TEST_PLAY_ITEM");
    if (!wanted || !base::is_valid_utf8(wanted)) return std::nullopt;
    const std::string_view id = wanted;
    const app::CatalogListing listing = app::build_catalog_listing(h.store_view);
    for (const auto* group : {&listing.courses, &listing.video_books})
        for (const app::CatalogCourseEntry& entry : *group) {
            if (entry.item_id == id) return entry.item_id;
            for (const app::CatalogLessonRow& lesson : entry.lessons)
                if (lesson.item_id == id) return lesson.item_id;
        }
    return std::nullopt;
}

// Empties the slot in any state, 6 included. Unlike `cancel_sign_in` it leaves the notice, the
// generation and a waiting device action alone.
void reset_sign_in_slot(AccountHost& h) {
    if (!h.sign_in) return;
    si_empty_job(h, *h.sign_in);
    h.sign_in->browser.reset();
    h.sign_in->state = 0;
}

void install_sign_in_steps(AccountHost& h) {
    h.steps.sign_in = poll_sign_in;
    h.steps.devices = poll_devices;
    // The earlier handler is copied into the new one, since the wrapper takes its place in
    // `steps`. Installing twice would wrap the wrapper and handle each event twice.
    auto dispatch = h.steps.dispatch;
    h.steps.dispatch = [dispatch](AccountHost& host, const HostEvent& e) {
        // The sign-in slot sees the event first, while its state is still the one the event refers
        // to; the earlier handler and the account change follow.
        if (const auto* k = std::get_if<store::AccountEventKind>(&e)) note_sign_in_event(host, *k);
        if (dispatch) dispatch(host, e);
        handle_account_change(host, e);
    };
}

}  // namespace velqa::accounthost
