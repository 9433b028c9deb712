/*
 * Runs one engine as a state machine that the caller advances step by step, passing in the time. A
 * step launches the engine if a request is waiting, serves one queued request, or does idle work
 * such as shrinking the table or sending the engine away. Requests, replies, the last error and
 * the counters all live in the state object, and the caller queues into it and collects from it. A
 * launch and the search it was made for take separate steps, so one request needs at least two
 * steps when nothing is loaded.
 */
#include "velqa-engine/worker.hpp"
#include "velqa-base/free_memory.hpp"
#include "velqa-engine/worker_thread.hpp"

#include <algorithm>
#include <cstdio>

#include <fmt/format.h>

namespace velqa::engine {

namespace {

std::string opt_text(const std::optional<std::uint32_t>& v) {
    return v ? fmt::format("Some({})", *v) : std::string("None");
}

// The request's position as we write it ourselves: a history's root FEN or
// the bare FEN is parsed and written again.
std::expected<std::string, std::string> request_position(const WorkerRequest& r) {
    // A history takes precedence; the bare FEN is then not looked at.
    if (r.history) return validate_uci_history(*r.history);
    return engine_position_fen(r.fen);
}

LevelRequest level_request(const WorkerRequest& r) { return LevelRequest{r.level, r.tier, r.purpose}; }

// With an empty queue this only tidies up; otherwise it serves exactly one request, and the call
// lasts as long as the search.
WorkerReport step_ready(EngineWorkerState& s, std::uint64_t now) {
    if (s.requests.empty()) {
        // A hint's or a review's table is sized to its search: given back once no search
        // follows, so the play screen after a hint holds only what the next move asks for.
        if (s.learning_table) {
            // Cleared before shrinking, so the table is given back once and later idle steps send
            // nothing more.
            s.learning_table = false;
            uci_shrink_hash(s.slot, kWarmUpHashMb);
            // The engine can be lost while shrinking, and the state has to follow the handle.
            if (!s.slot.handle) s.state = WorkerState::Unloaded;
            base::give_back_free_memory();  // the search threads' own blocks too
        }
        // A time earlier than the last activity counts as no idle time; the unsigned subtraction
        // would wrap to a huge one and send the engine away.
        const std::uint64_t idle = now > s.last_activity_ms ? now - s.last_activity_ms : 0;
        if (idle > WORKER_IDLE_LIMIT_MS) {
            engine_send_quit(s.slot);
            ++s.idle_quits;
            s.state = WorkerState::Unloaded;
            return WorkerReport::IdleQuit;
        }
        return WorkerReport::Nothing;
    }
    WorkerRequest req = std::move(s.requests.front());
    s.requests.pop_front();
    const SearchLimits limits = level_search_limits(s, level_request(req));
    const bool learning = req.purpose != SearchPurpose::Play;
    const Instant started = s.slot.config.clock->now();
    auto position = request_position(req);
    if (!position) {
        // A bad position still gets a reply, with an empty outcome and the reason in
        // request_error. The engine is not asked and stays Ready.
        s.request_error = position.error();
        s.replies.push_back(WorkerReply{std::move(req.fen), SearchOutcome{}});
        s.last_activity_ms = now;
        return WorkerReport::Nothing;
    }
    SearchOutcome outcome = uci_search_request(s.slot, *position, limits);
    // Set whatever the outcome, so the next step with an empty queue gives the table back. A Play
    // search clears it and keeps its table.
    s.learning_table = learning;
    if (learning) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(s.slot.config.clock->now() - started).count();
        std::printf(
            "[learning-engine] purpose=%s level=20 search_ms=%llu threads=%u hash_mb=%u depth_cap=%s "
            "reached=%s elapsed_ms=%lld bestmove=%s\n",
            format_search_purpose(req.purpose).c_str(), static_cast<unsigned long long>(limits.movetime.value_or(0)),
            limits.threads, limits.hash_mb, opt_text(limits.depth).c_str(), opt_text(outcome.depth).c_str(),
            static_cast<long long>(elapsed), outcome.bestmove ? "true" : "false");
        // Flushed so that the line shows at once when the output goes to a pipe or file.
        std::fflush(stdout);
    }
    s.replies.push_back(WorkerReply{std::move(req.fen), std::move(outcome)});
    // Also replaces the error of an earlier request, so callers see only the latest result.
    s.request_error = s.slot.last_error;
    // An engine that ended or is no longer ready counts as unloaded, so the next request goes
    // through Unloaded again.
    if (!s.slot.handle || !s.slot.handle->options.ready) s.state = WorkerState::Unloaded;
    // This is the time passed in, taken before the search, so idle time counts from the start of
    // the step.
    s.last_activity_ms = now;
    return WorkerReport::Nothing;
}

}  // namespace

std::string format_worker_state(WorkerState state) {
    switch (state) {
        case WorkerState::Unloaded: return "Unloaded";
        case WorkerState::Starting: return "Starting";
        case WorkerState::Ready: return "Ready";
    }
    return "Unloaded";
}

EngineWorkerState new_engine_worker_state(EngineSlot slot, std::uint64_t now_ms, std::uint8_t thread_setting,
                                          const SystemInfo& system) {
    EngineWorkerState s;
    s.slot = std::move(slot);
    s.last_activity_ms = now_ms;
    s.profile = engine_machine_profile(system);
    // A setting of 0 becomes 1 here and does not mean automatic.
    s.thread_setting = std::clamp<std::uint8_t>(thread_setting, 1, 64);
    s.system = system;
    return s;
}

// Both the step's time and the stored last activity count from the epoch, so one state must be
// used with the same epoch throughout.
std::uint64_t worker_time_ms(const EngineWorkerState& s, Instant epoch) {
    const auto now = s.slot.config.clock->now();
    if (now <= epoch) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now - epoch).count());
}

WorkerReport engine_worker_step(EngineWorkerState& s, std::uint64_t now) {
    switch (s.state) {
        case WorkerState::Starting:
            // Until the engine is ready the state stays Starting and the queue is kept. Once it
            // is, the same call goes on to serve the request.
            if (!s.slot.handle || !s.slot.handle->options.ready) return WorkerReport::Nothing;
            s.state = WorkerState::Ready;
            return step_ready(s, now);
        case WorkerState::Unloaded: {
            if (s.requests.empty()) return WorkerReport::Nothing;
            // The limits come from the waiting request because the handshake takes them; the
            // request itself stays queued for a later step.
            const SearchLimits limits = level_search_limits(s, level_request(s.requests.front()));
            if (!s.slot.handle) {
                s.slot.last_error.reset();
                if (auto r = uci_handshake_in_process(s.slot, limits); !r) {
                    s.request_error = r.error();
                    // A failed launch drops the whole queue without replies. The caller learns of
                    // it from StartFailed and request_error.
                    s.requests.clear();
                    return WorkerReport::StartFailed;
                }
            }
            s.request_error.reset();
            ++s.starts;
            s.state = WorkerState::Starting;
            s.last_activity_ms = now;
            return WorkerReport::Started;
        }
        case WorkerState::Ready: return step_ready(s, now);
    }
    return WorkerReport::Nothing;
}

// Queues one request and steps until a reply appears: normally the first step launches and the
// second searches. It takes the front reply, so the state should hold no earlier requests or
// replies. The step limit ends the loop if the engine never becomes ready.
std::expected<std::string, std::string> run_worker_request(Instant epoch, EngineWorkerState& s,
                                                           const std::string& fen) {
    s.requests.push_back(WorkerRequest{fen, std::nullopt, 3, SearchPurpose::Analysis, 5});
    for (int i = 0; i < WORKER_REQUEST_MAX_STEPS; ++i) {
        const WorkerReport report = engine_worker_step(s, worker_time_ms(s, epoch));
        if (report == WorkerReport::StartFailed)
            return std::unexpected(s.request_error.value_or("không khởi động được engine"));
        if (!s.replies.empty()) {
            WorkerReply reply = std::move(s.replies.front());
            s.replies.pop_front();
            if (reply.outcome.bestmove) return *reply.outcome.bestmove;
            return std::unexpected(s.request_error.value_or("engine không trả nước"));
        }
    }
    return std::unexpected(std::string("engine không trả nước trong thời gian cho phép"));
}

}  // namespace velqa::engine
