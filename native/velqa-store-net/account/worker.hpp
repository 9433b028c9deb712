// The account worker: the one thread ("tarsu-store-net") that makes the account's requests
// to the content service and, in this process, alone changes the account files. Commands come
// one at a time on the link's command channel; each carries the generation it was made in,
// and one whose generation is no longer the shared one does no network or file work and gets
// only its failure form. Events go back on the shared event channel, each followed by a
// repaint request, unless the generation moved on while they were made.
//
// Every read-check-write of the account files runs under identity/account.lock, never held
// across a network call: the worker lets go, calls, takes it again and checks again.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "velqa-store-net/service/http_agent.hpp"
#include "velqa-store-net/identity/checks.hpp"
#include "velqa-store-net/identity/records.hpp"
#include "velqa-store/client_link.hpp"

namespace velqa::storenet {

// The worker's agent: 10 s to connect, 30 s a read, 10 s a write, 45 s the whole call.
inline constexpr AgentLimits kWorkerAgentLimits{std::chrono::seconds(10), std::chrono::seconds(30),
                                                std::chrono::seconds(10), std::chrono::seconds(45)};

// The account phases of the shared `account_phase`.
inline constexpr std::uint8_t kPhaseNormal = 0;
inline constexpr std::uint8_t kPhaseDeletionPending = 2;
inline constexpr std::uint8_t kPhaseDeleted = 3;
inline constexpr std::uint8_t kPhaseSessionEnded = 4;
inline constexpr std::uint8_t kPhaseSignedOut = 5;

// The clocks the worker reads; tests give their own.
struct WorkerClock {
    std::function<std::uint64_t()> wall_ms;                          // Unix ms, 0 before the epoch
    std::function<std::chrono::steady_clock::time_point()> monotonic;
};
WorkerClock system_worker_clock();

// The account in memory: the account file's record and the access token last received.
struct WorkerAccount {
    Account account;
    std::optional<std::string> access_token;
    std::uint64_t access_expires_ms = 0;  // plain accounts: the token is used while now is below

    WorkerAccount() = default;
    explicit WorkerAccount(Account a) : account(std::move(a)) {}
    WorkerAccount(WorkerAccount&&) noexcept = default;
    WorkerAccount& operator=(WorkerAccount&&) noexcept = default;
    ~WorkerAccount();
};

// What a device-bound refresh left: its access token, until when, and under which generation.
struct BoundSession {
    std::string access_token;
    std::chrono::steady_clock::time_point deadline;
    std::uint64_t generation = 0;
    BoundSession() = default;
    BoundSession(BoundSession&&) noexcept = default;
    BoundSession& operator=(BoundSession&&) noexcept = default;
    ~BoundSession();
};

struct AccountWorker {
    std::optional<std::uint64_t> current_generation;
    std::optional<std::uint64_t> guest_generation;
    std::shared_ptr<base::Channel<store::AccountEvent>> events;
    std::optional<WorkerAccount> account;
    std::string base_url;  // without trailing "/"
    std::filesystem::path state_root;
    std::optional<BoundSession> bound_session;
    std::optional<std::chrono::steady_clock::time_point> access_deadline;
    std::shared_ptr<base::WakeSlot> repaint;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<std::atomic<bool>> signed_in;
    std::shared_ptr<std::atomic<std::uint8_t>> account_phase;
    std::shared_ptr<HttpAgent> http;
    std::shared_ptr<const CredentialContext> credentials;
    std::uint8_t deletion_requested = 0;
    std::shared_ptr<base::Channel<store::AccountCommand>> commands;
    std::shared_ptr<std::array<std::atomic<std::uint64_t>, store::kRunningSlots>> running;
    WorkerClock clock = system_worker_clock();
};

// The worker over a link's shared members (no account, nothing loaded).
AccountWorker new_account_worker(const store::ClientLink& link, std::string base_url,
                                 std::filesystem::path state_root, std::shared_ptr<const CredentialContext> credentials);

// The thread body: start-up recovery, then commands until Shutdown or a closed channel.
void run_account_worker(AccountWorker worker);
// One command (the loop's steps 2-5); false for Shutdown.
bool handle_account_command(AccountWorker& worker, store::AccountCommand command);

// Drops the event when the generation moved on from the command's; else sends it stamped
// with that generation and asks for a repaint. True when sent.
bool post_account_event(AccountWorker& worker, store::AccountEventKind event);

// The shared generation, read with acquire ordering.
std::uint64_t shared_generation(const AccountWorker& worker);

// A store request made for the account the worker holds, in the current generation.
bool store_request_current(const AccountWorker& worker, const store::StoreRequest& request);
// The empty answer of a store request that is not current (none for the kinds without one).
std::optional<store::AccountEventKind> store_request_empty_answer(const store::StoreRequestKind& request);

// Gives a running slot back when it still holds `generation + 1`.
void release_running_slot(AccountWorker& worker, std::size_t slot, std::uint64_t generation);

}  // namespace velqa::storenet
