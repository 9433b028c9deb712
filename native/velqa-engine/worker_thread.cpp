/*
 * Runs engine commands one at a time on a dedicated thread and turns their results into replies.
 * The loop in engine_worker_main waits for a command and dispatches it, or steps the built-in
 * engine when the wait runs out. A search picks one of two lazily created worker states and is
 * stepped by the supervisor until it has a reply, is overtaken by a newer generation, fails to
 * start or uses up its passes. Every reply leaves through send_reply, which drops repeated
 * statuses and wakes the shell. The handle owns the thread and must close the command channel
 * before joining it.
 */
#include "velqa-engine/worker_thread.hpp"
#include "velqa-base/free_memory.hpp"
#include "velqa-base/thread_name.hpp"


#include <algorithm>
#include <system_error>

#include <fmt/format.h>

namespace velqa::engine {

namespace {

// Merges the lambdas' call operators into one visitor, so std::visit picks the branch by command
// type. A command added to the variant without a lambda here does not compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

// The level-20 settings with each field held to what the engine accepts.
CustomSearch limit_custom(CustomSearch c) {
    // Upper bounds only: 7200 seconds become 3600, while 0 passes through unchanged.
    c.hash_mb = std::min<std::uint16_t>(c.hash_mb, 1024);
    c.seconds = std::min<std::uint16_t>(c.seconds, 3600);
    c.threads = std::min<std::uint8_t>(c.threads, 64);
    c.depth = std::min<std::uint8_t>(c.depth, 127);
    return c;
}

std::uint64_t worker_now_ms(const EngineWorker& w) {
    const Instant now = w.config.clock->now();
    // A time before the epoch would be negative and wrap to a huge value in the unsigned cast.
    if (now <= w.epoch) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - w.epoch).count());
}

// 0 becomes 1 and 200 becomes 64.
std::uint8_t clamp_threads(std::uint8_t n) { return std::clamp<std::uint8_t>(n, 1, 64); }

// Both states get the worker's one ticket cell, so the token serve_search puts there reaches
// whichever engine runs. The outside path and digest are copied in at creation, so a state does
// not follow later changes to them.
EngineWorkerState new_worker_state(const EngineWorker& w, bool outside) {
    EngineSlot slot = new_engine_slot(w.search_ticket, w.config.clock);
    slot.config.starter = w.config.starter;
    if (outside) {
        slot.user_eval_file = w.outside_path;
        slot.user_eval_sha256 = w.outside_sha256;
    }
    return new_engine_worker_state(std::move(slot), worker_now_ms(w), clamp_threads(w.worker_thread_setting),
                                   w.config.system);
}

std::string served_status(const EngineWorkerState& s) {
    return fmt::format("{} · launches {}", format_worker_state(s.state), s.starts);
}

void serve_search(EngineWorker& w, ReplyContext& ctx, EngineRequest request) {
    // A request overtaken while it waited in the queue is dropped without a reply.
    if (request.generation != w.generation->load(std::memory_order_acquire)) return;
    {
        // The token goes in before the first step, so a cancel set early is already visible when
        // the search begins.
        std::lock_guard lock(w.search_ticket->mutex);
        w.search_ticket->ticket = request.cancel;
    }
    // Reviews stay on the built-in network even when an outside one is chosen.
    const bool use_builtin = request.purpose == SearchPurpose::Review || !w.outside_path;
    std::optional<EngineWorkerState>& state = use_builtin ? w.builtin : w.outside;
    if (!state) state = new_worker_state(w, !use_builtin);
    const std::string failure = use_builtin ? "Không nạp được Tarsu B" : "Không nạp được mạng NNUE đã chọn";
    // The state outlives the request, so the clock and level-20 settings are overwritten each
    // time.
    state->clock_ms = request.clock_ms;
    state->custom = limit_custom(request.search_settings);
    // True means the engine did not start; dropping the state lets the next request build a fresh
    // one.
    if (engine_supervisor_serve(*state, ctx, *w.generation, w.epoch, request, failure)) state.reset();
}

void warm_up(EngineWorker& w, ReplyContext& ctx, const CmdSetLevel& cmd) {
    if (!w.builtin) w.builtin = new_worker_state(w, false);
    EngineWorkerState& s = *w.builtin;
    // An engine already loaded is left as it is, and only its status goes out, with the last error
    // if there is one.
    if (s.state != WorkerState::Unloaded) {
        send_reply(ctx, ReplyStatus{"Tarsu sẵn sàng", s.request_error});
        return;
    }
    // The smallest of three sizes wins: a level table of 256 MB and a machine table of 128 give
    // 16. A machine table of 0 counts as 1.
    SearchLimits limits = level_time_depth_hash(cmd.level, cmd.tier);
    // Loaded with a small table: the first search sets its own before "go", so the level's
    // table (hundreds of MB) is not held from start-up on a menu that may never ask for a move.
    limits.hash_mb = std::min<std::uint16_t>({limits.hash_mb, std::max<std::uint16_t>(s.profile.hash_mb, 1),
                                              kWarmUpHashMb});
    if (auto r = uci_handshake_in_process(s.slot, limits); !r) {
        s.request_error = r.error();
        send_reply(ctx, ReplyStatus{"Không nạp được Tarsu", r.error()});
        return;
    }
    // The handshake bypasses engine_worker_step, so the launch count, state and activity time are
    // set here. On failure the state stays Unloaded, and the next CmdSetLevel tries again.
    ++s.starts;
    s.state = WorkerState::Ready;
    s.last_activity_ms = worker_now_ms(w);
    s.request_error.reset();
    send_reply(ctx, ReplyStatus{"Tarsu sẵn sàng", std::nullopt});
}

}  // namespace

CancelToken new_cancel_token() { return std::make_shared<std::atomic<bool>>(false); }

void send_reply(ReplyContext& ctx, EngineReply reply) {
    // Text and error must both match for a status to be dropped. Finished replies are never
    // dropped and leave last_status alone, so a status repeated after a search is still dropped.
    if (const auto* status = std::get_if<ReplyStatus>(&reply)) {
        if (ctx.last_status == *status) return;
        ctx.last_status = *status;
    }
    if (ctx.replies) (void)ctx.replies->send(std::move(reply));
    if (!ctx.waker) return;
    std::shared_ptr<const std::function<void()>> wake;
    {
        // Only the pointer is copied under the lock. The callback runs unlocked, so it may touch
        // the cell itself, and the copy keeps it alive if the cell is refilled meanwhile.
        std::lock_guard lock(ctx.waker->mutex);
        wake = ctx.waker->wake;
    }
    if (wake && *wake) (*wake)();
}

EngineWorker new_engine_worker(EngineWorkerConfig config, std::shared_ptr<std::atomic<std::uint64_t>> generation) {
    EngineWorker w;
    w.config = std::move(config);
    // Clock and system are read from w.config because `config` has been moved from by now.
    w.epoch = w.config.clock->now();
    w.worker_thread_setting = engine_default_threads(w.config.system);
    w.generation = std::move(generation);
    return w;
}

void stop_worker_state(EngineWorkerState& s) {
    // Queued requests go even when no engine is loaded. The state object itself stays and can load
    // again later.
    s.requests.clear();
    if (s.state == WorkerState::Unloaded) return;
    if (s.slot.handle) (void)engine_write_line(*s.slot.handle, "stop");
    engine_send_quit(s.slot);
    ++s.idle_quits;
    s.state = WorkerState::Unloaded;
}

bool engine_supervisor_serve(EngineWorkerState& s, ReplyContext& ctx, const std::atomic<std::uint64_t>& generation,
                             Instant epoch, const EngineRequest& request, const std::string& failure_text) {
    const std::uint64_t gen = request.generation;
    if (request.history) {
        // Checked before queuing, so a bad history leaves the loaded engine untouched.
        if (auto r = validate_uci_history(*request.history); !r) {
            send_reply(ctx, ReplyFinished{{}, "Invalid history", std::nullopt, r.error(), gen});
            return false;
        }
    }
    s.requests.push_back(WorkerRequest{request.fen, request.history, request.tier, request.purpose, request.level});
    // Bounds the number of steps, not the time.
    for (int pass = 0; pass < SUPERVISOR_MAX_PASSES; ++pass) {
        // Looked at on every pass, so a newer generation ends this request with no reply. Both
        // queues are emptied, or the next request could pick up this one's answer.
        if (generation.load(std::memory_order_acquire) != gen) {
            s.requests.clear();
            s.replies.clear();
            if (s.slot.handle) (void)engine_write_line(*s.slot.handle, "stop");
            return false;
        }
        const WorkerReport report = engine_worker_step(s, worker_time_ms(s, epoch));
        // Tested before StartFailed, so a reply produced by the same step wins.
        if (!s.replies.empty()) {
            WorkerReply reply = std::move(s.replies.front());
            s.replies.pop_front();
            send_reply(ctx, ReplyFinished{std::move(reply.outcome.lines), served_status(s), reply.outcome.bestmove,
                                          s.request_error, gen});
            return false;
        }
        if (report == WorkerReport::StartFailed) {
            send_reply(ctx, ReplyFinished{{}, failure_text, std::nullopt, s.request_error, gen});
            return true;
        }
    }
    // An abandoned request left in the queue would otherwise be served along with the next one.
    s.requests.clear();
    send_reply(ctx, ReplyFinished{{}, "timeout", std::nullopt, "engine không trả bestmove (kiểm tra FEN)", gen});
    return false;
}

// Each branch returns whether the loop goes on; only Shutdown returns false.
bool engine_worker_handle(EngineWorker& w, ReplyContext& ctx, EngineCommand command) {
    return std::visit(Overload{
                          [&](CmdSearch& c) {
                              serve_search(w, ctx, std::move(c.request));
                              return true;
                          },
                          [&](CmdSetLevel& c) {
                              warm_up(w, ctx, c);
                              return true;
                          },
                          [&](CmdSetUserNetwork& c) {
                              // The outside state still holds the old path and digest, so it must
                              // go; the next search that needs it builds one from the new values.
                              if (w.outside) {
                                  stop_worker_state(*w.outside);
                                  w.outside.reset();
                              }
                              w.outside_path = std::move(c.path);
                              w.outside_sha256 = std::move(c.sha256);
                              return true;
                          },
                          [&](CmdSetThreads& c) {
                              // Kept on the worker for states created later, and copied into those
                              // that already exist.
                              w.worker_thread_setting = c.threads;
                              for (auto* s : {&w.builtin, &w.outside})
                                  if (*s) (*s)->thread_setting = clamp_threads(c.threads);
                              return true;
                          },
                          [&](CmdRelease&) {
                              for (auto* s : {&w.builtin, &w.outside})
                                  if (*s) stop_worker_state(**s);
                              // Comes after the engines have quit, when their memory is free to
                              // hand back.
                              base::give_back_free_memory();
                              return true;
                          },
                          [&](CmdShutdown&) {
                              for (auto* s : {&w.builtin, &w.outside}) {
                                  if (*s) stop_worker_state(**s);
                                  s->reset();
                              }
                              return false;
                          },
                      },
                      command);
}

void engine_worker_idle(EngineWorker& w, ReplyContext& ctx) {
    if (!w.builtin) return;
    const WorkerReport report = engine_worker_step(*w.builtin, worker_now_ms(w));
    std::optional<std::string> error;
    // After an idle quit the old error is left out of the status. Repeats of the same status every
    // 500 ms are dropped by send_reply.
    if (report != WorkerReport::IdleQuit) error = w.builtin->request_error;
    send_reply(ctx, ReplyStatus{format_worker_state(w.builtin->state), std::move(error)});
}

void engine_worker_main(EngineWorker w, std::shared_ptr<CommandChannel> commands, ReplyContext ctx) {
    for (;;) {
        EngineCommand command;
        switch (commands->receive_for(WORKER_COMMAND_WAIT, command)) {
            case base::ReceiveStatus::Item:
                if (!engine_worker_handle(w, ctx, std::move(command))) return;
                break;
            case base::ReceiveStatus::Empty: engine_worker_idle(w, ctx); break;
            case base::ReceiveStatus::Disconnected: return;  // both states are dropped with `w`
        }
    }
}

EngineWorkerHandle::~EngineWorkerHandle() {
    // The order matters: closing the command channel lets the loop end, join waits for it, and
    // replies stay open until then. A moved-from handle has null channels and no thread, so
    // nothing happens.
    if (commands) commands->close();
    if (thread.joinable()) thread.join();
    if (replies) replies->close();
}

std::expected<EngineWorkerHandle, std::string> start_engine_worker(EngineWorkerConfig config) {
    EngineWorkerHandle h;
    h.commands = std::make_shared<CommandChannel>();
    h.replies = std::make_shared<ReplyChannel>();
    h.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    h.waker = std::make_shared<WakerCell>();
    ReplyContext ctx{h.replies, std::nullopt, h.waker};
    // std::jthread throws std::system_error when no thread can be created; here that becomes an
    // error value.
    try {
        h.thread = std::jthread(
            [config = std::move(config), gen = h.generation, commands = h.commands, ctx = std::move(ctx)]() mutable {
                base::name_this_thread("tarsu-engine");
                // The epoch is taken on the thread itself, as it starts.
                engine_worker_main(new_engine_worker(std::move(config), std::move(gen)), std::move(commands),
                                   std::move(ctx));
            });
    } catch (const std::system_error&) {
        return std::unexpected(std::string("spawn engine worker"));
    }
    return h;
}

EngineDefaults engine_defaults_for(const SystemInfo& info) {
    return {online_processors(info), engine_default_threads(info), engine_machine_profile(info).hash_mb};
}

EngineDefaults engine_defaults() {
    // Measured on the first call; initialisation of a function static is thread-safe.
    static const EngineDefaults defaults = engine_defaults_for(read_system_info());
    return defaults;
}

}  // namespace velqa::engine
