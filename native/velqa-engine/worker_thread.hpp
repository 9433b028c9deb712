// The engine worker thread "tarsu-engine": all engine work of the shell runs
// here, fed by the engine client through a command channel and answered on a
// reply channel. The worker keeps up to two worker states, one on the
// built-in network and one on the outside network file in force, and serves
// one search at a time through the supervisor.
//
// Threads: the client side (main thread) and the worker share only the
// generation counter (atomic), the cancel tokens (atomic flags, handed over
// through the mutex-guarded search-ticket cell), the waker cell (mutex) and
// the channels (mutex). Everything in EngineWorker belongs to the worker.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "velqa-base/channel.hpp"
#include "velqa-engine/worker.hpp"

namespace velqa::engine {

// Setting the flag ends the search as "stop" does; the engine still answers.
using CancelToken = std::shared_ptr<std::atomic<bool>>;
CancelToken new_cancel_token();

// The engine's channels are the base's, unbounded: sends never wait and fail only once the
// channel was closed from either side.
template <class T>
using EngineChannel = base::Channel<T>;

struct EngineRequest {
    std::optional<std::uint64_t> clock_ms;
    std::string fen;
    std::optional<PositionHistory> history;
    CustomSearch search_settings{.seconds = 0};
    CancelToken cancel;
    std::uint64_t generation = 0;
    std::uint8_t tier = 1;
    SearchPurpose purpose = SearchPurpose::Play;
    std::uint8_t level = 1;
};

struct CmdSearch {
    EngineRequest request;
};
struct CmdSetLevel {
    std::uint8_t tier = 1;
    std::uint8_t level = 1;
};
// The digest, when given, is the tested content the file must still have.
struct CmdSetUserNetwork {
    std::optional<std::string> path;
    std::optional<std::string> sha256;
};
struct CmdSetThreads {
    std::uint8_t threads = 0;
};
struct CmdShutdown {};
// Unloads both engines (networks and tables go with them); the next request loads again.
struct CmdRelease {};
using EngineCommand = std::variant<CmdSearch, CmdSetLevel, CmdSetUserNetwork, CmdSetThreads, CmdShutdown, CmdRelease>;

struct ReplyStatus {
    std::string text;
    std::optional<std::string> error;
    friend bool operator==(const ReplyStatus&, const ReplyStatus&) = default;
};
struct ReplyFinished {
    std::vector<PvLine> lines;
    std::string status;
    std::optional<std::string> bestmove;
    std::optional<std::string> error;
    std::uint64_t generation = 0;
    friend bool operator==(const ReplyFinished&, const ReplyFinished&) = default;
};
using EngineReply = std::variant<ReplyStatus, ReplyFinished>;

using CommandChannel = EngineChannel<EngineCommand>;
using ReplyChannel = EngineChannel<EngineReply>;

// Filled by the shell once its event loop can be woken.
struct WakerCell {
    std::mutex mutex;
    std::shared_ptr<const std::function<void()>> wake;
};

struct ReplyContext {
    std::shared_ptr<ReplyChannel> replies;
    std::optional<ReplyStatus> last_status;
    std::shared_ptr<WakerCell> waker;
};

// A Status equal to the last one sent is dropped; every reply sent wakes the
// shell.
void send_reply(ReplyContext& context, EngineReply reply);

// How the worker makes its engines: the starter and clock seams of
// EngineConfig, and the machine it measures. Defaults are the real ones.
struct EngineWorkerConfig {
    EngineStarter starter;
    std::shared_ptr<const DriverClock> clock = steady_driver_clock();
    SystemInfo system = read_system_info();
};

struct EngineWorker {
    EngineWorkerConfig config;
    Instant epoch{};
    std::optional<EngineWorkerState> builtin;
    std::optional<EngineWorkerState> outside;
    std::optional<std::string> outside_path;
    std::optional<std::string> outside_sha256;
    std::uint8_t worker_thread_setting = 1;
    std::shared_ptr<SearchTicketCell> search_ticket = std::make_shared<SearchTicketCell>();
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
};

EngineWorker new_engine_worker(EngineWorkerConfig config, std::shared_ptr<std::atomic<std::uint64_t>> generation);

inline constexpr int SUPERVISOR_MAX_PASSES = 200001;
inline constexpr std::chrono::milliseconds WORKER_COMMAND_WAIT{500};
// The table the engine is loaded with before its first search (MB).
inline constexpr std::uint16_t kWarmUpHashMb = 16;

void stop_worker_state(EngineWorkerState& state);

// Serves one request on `state`; true when the engine failed to start (the
// caller then drops the state).
bool engine_supervisor_serve(EngineWorkerState& state, ReplyContext& context,
                             const std::atomic<std::uint64_t>& generation, Instant epoch, const EngineRequest& request,
                             const std::string& failure_text);

// One command; false when the worker is to end (Shutdown).
bool engine_worker_handle(EngineWorker& worker, ReplyContext& context, EngineCommand command);
// What the worker does after 500 ms without a command.
void engine_worker_idle(EngineWorker& worker, ReplyContext& context);
// The thread body: returns on Shutdown or when the command channel closes.
void engine_worker_main(EngineWorker worker, std::shared_ptr<CommandChannel> commands, ReplyContext context);

// The client's ends and shared records, and the running thread.
struct EngineWorkerHandle {
    std::shared_ptr<CommandChannel> commands;
    std::shared_ptr<ReplyChannel> replies;
    std::shared_ptr<std::atomic<std::uint64_t>> generation;
    std::shared_ptr<WakerCell> waker;
    std::jthread thread;

    EngineWorkerHandle() = default;
    EngineWorkerHandle(EngineWorkerHandle&&) = default;
    // No assignment: replacing a running worker would wait on it unclosed.
    EngineWorkerHandle& operator=(EngineWorkerHandle&&) = delete;
    // Closes the command channel and waits for the thread to end.
    ~EngineWorkerHandle();
};

// Failure is "spawn engine worker".
std::expected<EngineWorkerHandle, std::string> start_engine_worker(EngineWorkerConfig config);

// The machine's engine defaults (threads.hpp); computed once per process.
EngineDefaults engine_defaults();
EngineDefaults engine_defaults_for(const SystemInfo& info);

}  // namespace velqa::engine
