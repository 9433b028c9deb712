// An engine worker: one built-in engine kept between requests, started when
// work arrives and sent away after ten idle minutes, stepped by its owner.
// Worker time is in ms since an epoch the owner chooses; the state belongs to
// one thread.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>

#include "velqa-engine/driver_uci.hpp"
#include "velqa-engine/level.hpp"
#include "velqa-engine/threads.hpp"

namespace velqa::engine {

struct WorkerRequest {
    std::string fen;
    std::optional<PositionHistory> history;  // sent instead of fen when present
    std::uint8_t tier = 3;
    SearchPurpose purpose = SearchPurpose::Play;
    std::uint8_t level = 1;
};

struct WorkerReply {
    std::string fen;
    SearchOutcome outcome;
};

enum class WorkerState : std::uint8_t { Unloaded = 0, Starting = 1, Ready = 2 };
std::string format_worker_state(WorkerState state);

enum class WorkerReport : std::uint8_t { Nothing = 0, Started = 1, IdleQuit = 2, StartFailed = 3 };

inline constexpr std::uint64_t WORKER_IDLE_LIMIT_MS = 599999;
inline constexpr int WORKER_REQUEST_MAX_STEPS = 10000;

struct EngineWorkerState {
    std::optional<std::uint64_t> clock_ms;
    EngineSlot slot;
    std::deque<WorkerRequest> requests;
    std::deque<WorkerReply> replies;
    std::optional<std::string> request_error;
    CustomSearch custom;
    std::uint64_t starts = 0;
    std::uint64_t idle_quits = 0;
    std::uint64_t last_activity_ms = 0;
    MachineProfile profile;
    WorkerState state = WorkerState::Unloaded;
    std::uint8_t thread_setting = 1;
    bool learning_table = false;  // the table is sized for the hint or review just served
    // The machine as measured, for the processor limits of level 20.
    SystemInfo system;
};

EngineWorkerState new_engine_worker_state(EngineSlot slot, std::uint64_t now_ms, std::uint8_t thread_setting,
                                          const SystemInfo& system);

// ms since the epoch by the slot's clock; 0 before the epoch.
std::uint64_t worker_time_ms(const EngineWorkerState& state, Instant epoch);

WorkerReport engine_worker_step(EngineWorkerState& state, std::uint64_t now_ms);

// One Analysis request on `fen`, stepped until its reply: the best move or an error text.
std::expected<std::string, std::string> run_worker_request(Instant epoch, EngineWorkerState& state,
                                                           const std::string& fen);

}  // namespace velqa::engine
