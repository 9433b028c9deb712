/*
 * Runs the account commands one after another: start-up recovery first, then each command from the
 * channel is dispatched by type until shutdown. Most handlers note the command's generation, do
 * the work, free the running slot if the command took one, and answer by event or reply channel.
 * Store requests are first matched against the account in memory, and stale ones get an empty
 * answer instead of a request. The generation, phase, slots and channels are shared through the
 * client link; the rest of the state belongs to the worker.
 */
#include "velqa-store-net/account/worker.hpp"

#include "velqa-base/unix_time.hpp"
#include "velqa-base/wipe.hpp"
#include "velqa-store-net/account/commands.hpp"
#include "velqa-store-net/account/removal.hpp"
#include "velqa-store-net/catalog/http.hpp"
#include "velqa-store-net/device/jobs.hpp"
#include "velqa-store-net/sign_in/guest.hpp"
#include "velqa-store-net/sign_in/commands.hpp"
#include "velqa-store-net/device/token_refresh.hpp"

namespace velqa::storenet {

namespace {

// Merges several lambdas into one visitor. An arm naming the exact type is preferred over a
// generic auto arm, so a catch-all can stand beside specific ones.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// A current store request, made with the worker's agent and its account's token path; a
// refused credential ends the session on this machine.
void run_current_store_request(AccountWorker& worker, const store::StoreRequest& request) {
    CatalogHttpContext c;
    c.agent = worker.http;
    c.base_url = worker.base_url;
    c.state_root = worker.state_root;
    c.account_selected = worker.account.has_value();
    c.deletion_requested = worker.deletion_requested != 0;
    c.events = worker.events;
    c.wake = worker.repaint;
    c.generation = worker.generation;
    c.current_generation = worker.current_generation;
    // Without an account no hooks are set, so the request has no token source. Both hooks hold the
    // worker by reference and must not outlive it.
    if (worker.account) {
        c.session = AccountSessionHooks{
            [&worker]() -> std::expected<std::string, TokenFailure> {
                auto token = refresh_access_token(worker);
                if (token) return std::move(*token);
                // Only Unauthorized is passed on as a refusal. Every other token error becomes
                // Unavailable, so a passing failure is not taken for a rejected session.
                return std::unexpected(token.error() == AccessTokenError::Unauthorized ? TokenFailure::Refused
                                                                                      : TokenFailure::Unavailable);
            },
            [&worker] { return end_refused_session(worker); },
        };
    }
    catalog_http_request(c, request);
}

}  // namespace

WorkerClock system_worker_clock() { return WorkerClock{base::now_unix_ms, std::chrono::steady_clock::now}; }

// Wipes the token's memory before the string frees it. The optional is empty until a token has
// been received, hence the test.
WorkerAccount::~WorkerAccount() {
    if (access_token) base::secure_wipe(*access_token);
}

BoundSession::~BoundSession() { base::secure_wipe(access_token); }

// Copies the link's shared pointers, so changes to the phase, slots or signed_in flag are seen by
// the link's other holders. One HTTP agent is created here and serves the worker's whole life; the
// clock keeps its default, the system clocks.
AccountWorker new_account_worker(const store::ClientLink& link, std::string base_url, std::filesystem::path state_root,
                                 std::shared_ptr<const CredentialContext> credentials) {
    AccountWorker w;
    w.events = link.events;
    w.base_url = std::move(base_url);
    w.state_root = std::move(state_root);
    w.repaint = link.repaint;
    w.generation = link.generation;
    w.signed_in = link.signed_in;
    w.account_phase = link.account_phase;
    w.http = std::make_shared<HttpAgent>(kWorkerAgentLimits);
    w.credentials = std::move(credentials);
    w.commands = link.commands;
    w.running = link.running;
    return w;
}

std::uint64_t shared_generation(const AccountWorker& worker) {
    return worker.generation->load(std::memory_order_acquire);
}

bool post_account_event(AccountWorker& worker, store::AccountEventKind event) {
    // A command made in generation 7 posts nothing once the shared value is 8. With no generation
    // noted yet the check is skipped and the event goes out unstamped.
    if (worker.current_generation && *worker.current_generation != shared_generation(worker)) return false;
    if (!worker.events->send(store::AccountEvent{worker.current_generation, std::move(event)})) return false;
    if (worker.repaint) (*worker.repaint)();
    return true;
}

// Slots hold the generation plus one so that 0 can mean free, even for generation 0. A command of
// generation 4 clears a slot holding 5; if a newer command has since put 7 there, the exchange
// fails and that claim stays.
void release_running_slot(AccountWorker& worker, std::size_t slot, std::uint64_t generation) {
    std::uint64_t expected = generation + 1;
    (*worker.running)[slot].compare_exchange_strong(expected, 0);
}

bool store_request_current(const AccountWorker& worker, const store::StoreRequest& request) {
    if (request.generation != shared_generation(worker)) return false;
    // With no account, only a request that names no user is current. With one, a named user must
    // match it, and a request without a user passes only while guest_generation equals its own
    // generation.
    if (!worker.account) return !request.user_id;
    if (request.user_id) return *request.user_id == worker.account->account.user_id;
    return worker.guest_generation && *worker.guest_generation == request.generation;
}

// Lets a caller waiting on a stale request finish. The item ids, times and revisions are copied
// from the request so the answer can be matched to it, and a save is answered with false.
std::optional<store::AccountEventKind> store_request_empty_answer(const store::StoreRequestKind& request) {
    return std::visit(
        Overloaded{
            [](const store::FetchProgress&) -> std::optional<store::AccountEventKind> {
                return store::ProgressFetched{};
            },
            [](const store::OpenAsset& r) -> std::optional<store::AccountEventKind> {
                return store::AssetOpened{std::nullopt, r.item_id, "", 0};
            },
            [](const store::SaveProgress& r) -> std::optional<store::AccountEventKind> {
                return store::ProgressSaved{r.item_id, r.updated_ms, false};
            },
            [](const store::FetchStoreFiles& r) -> std::optional<store::AccountEventKind> {
                return store::StoreFileFailed{r.item_id, r.revision};
            },
            [](const auto&) -> std::optional<store::AccountEventKind> { return std::nullopt; },
        },
        request);
}

// The generation is noted before the work starts, because post_account_event compares and stamps
// with it. An arm that skips this would post under the previous command's generation.
bool handle_account_command(AccountWorker& worker, store::AccountCommand command) {
    if (std::holds_alternative<store::Shutdown>(command)) return false;
    std::visit(
        Overloaded{
            [&](const store::StoreRequest& c) {
                worker.current_generation = c.generation;
                if (store_request_current(worker, c))
                    run_current_store_request(worker, c);
                else if (auto answer = store_request_empty_answer(c.request))
                    post_account_event(worker, std::move(*answer));
                // Freed after both the real request and the stale answer; otherwise a stale fetch
                // would leave the progress slot taken.
                if (std::holds_alternative<store::FetchProgress>(c.request))
                    release_running_slot(worker, store::kRunningProgress, c.generation);
            },
            [&](const store::EnsureGuest& c) {
                worker.current_generation = c.generation;
                ensure_guest(worker, c);
                release_running_slot(worker, store::kRunningGuest, c.generation);
            },
            [&](const store::DeleteAccount& c) {
                worker.current_generation = c.generation;
                auto outcome = delete_account(worker, c);
                // Freed before the event is posted, so whoever reads the outcome finds the slot
                // open. It is freed even if the event is then dropped as outdated.
                release_running_slot(worker, store::kRunningDeletion, c.generation);
                post_account_event(worker, store::DeletionFinished{std::move(outcome)});
            },
            [&](const store::SignOut& c) {
                worker.current_generation = c.generation;
                // sign_out runs first, as the argument, so the generation check inside the post
                // sees any change made meanwhile.
                post_account_event(worker, sign_out(worker, c));
            },
            [](const store::Shutdown&) {},
            [&](const store::BeginSignIn& c) {
                auto reply = begin_sign_in(worker, c);
                // The reply channel is optional, and a failed send is ignored: the command's work
                // is already done.
                if (c.reply) (void)c.reply->send(std::move(reply));
            },
            [&](const store::CompleteSignIn& c) {
                auto outcome = complete_sign_in(worker, c);
                release_running_slot(worker, store::kRunningCompletion, c.generation);
                post_account_event(worker, outcome);
            },
            [&](const store::DeviceJob& c) {
                worker.current_generation = c.generation;
                run_device_job(worker, c);
            },
            [&](const store::StartDeviceLink& c) {
                worker.current_generation = c.generation;
                auto reply = start_device_link_job(worker, c);
                if (c.reply) (void)c.reply->try_send(std::move(reply));
            },
            [&](const store::PollDeviceLink& c) {
                worker.current_generation = c.generation;
                auto reply = poll_device_link(worker, c);
                // Given back before the answer, so the next poll is taken as soon as it is read.
                release_running_slot(worker, store::kRunningCompletion, c.generation);
                if (c.reply) (void)c.reply->try_send(std::move(reply));
            },
            [&](const store::LinkRequest& c) {
                worker.current_generation = c.generation;
                auto reply = run_link_request(worker, c);
                if (c.reply) (void)c.reply->try_send(std::move(reply));
            },
        },
        command);
    return true;
}

// Takes the worker by value, so the thread owns it and its tokens are wiped when the loop ends.
// Recovery comes before the first receive, so no command meets a half-removed account.
void run_account_worker(AccountWorker worker) {
    run_start_up_recovery(worker);
    while (auto command = worker.commands->receive()) {
        if (!handle_account_command(worker, std::move(*command))) return;
    }
}

}  // namespace velqa::storenet
