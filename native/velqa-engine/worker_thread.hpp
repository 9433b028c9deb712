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

#include "velqa-engine/worker.hpp"

namespace velqa::engine {

// Setting the flag ends the search as "stop" does; the engine still answers.
using CancelToken = std::shared_ptr<std::atomic<bool>>;
CancelToken new_cancel_token();

// Unbounded, one receiver. Either side may close it; the other then sees it
// closed (sends are dropped, receives report Closed once it is empty).
template <class T>
class EngineChannel {
public:
    enum class Receive { Item, Timeout, Closed };

    // False when the channel was closed: the item is dropped.
    bool send(T item) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) return false;
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }
    void close() {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
    }
    std::optional<T> try_receive(bool& closed) {
        std::lock_guard lock(mutex_);
        closed = closed_ && items_.empty();
        if (items_.empty()) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }
    Receive receive_for(std::chrono::nanoseconds wait, T& out) {
        std::unique_lock lock(mutex_);
        ready_.wait_for(lock, wait, [&] { return !items_.empty() || closed_; });
        if (!items_.empty()) {
            out = std::move(items_.front());
            items_.pop_front();
            return Receive::Item;
        }
        return closed_ ? Receive::Closed : Receive::Timeout;
    }

private:
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<T> items_;
    bool closed_ = false;
};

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
using EngineCommand = std::variant<CmdSearch, CmdSetLevel, CmdSetUserNetwork, CmdSetThreads, CmdShutdown>;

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
