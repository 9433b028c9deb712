// One in-process engine: the session the UCI handler works on, the line
// buffer that turns written bytes into command lines, and the start of the
// built-in engine with its networks.
//
// Threads: commands run one at a time on the caller's thread (the session's
// mutex in LockedSession serialises them); each `go` starts one search thread
// that shares only the searcher (locked), the stop flag and the sink. The
// session's destructor stops and joins that thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "ab-search/board.hpp"
#include "ab-search/driver.hpp"

namespace modelrt {
struct ModelBundle;
}

namespace absearch {

// Filled by engine control before each `go`; the engine takes the ticket out
// and uses it as that search's stop flag.
struct SearchTicketSlot {
    std::mutex mutex;
    std::shared_ptr<std::atomic<bool>> ticket;
};

struct EngineSession {
    EngineSession() = default;
    EngineSession(const EngineSession&) = delete;
    EngineSession& operator=(const EngineSession&) = delete;
    ~EngineSession();

    EngineLineSink sink;
    EngineBoard board;
    unsigned multipv = 1;
    std::shared_ptr<SearchTicketSlot> ticket_slot;  // optional
    std::thread search_thread;
    std::shared_ptr<SharedSearcher> shared_searcher;
    std::shared_ptr<std::atomic<bool>> stop_flag;
    std::optional<std::string> position_error;
    std::string name;
    bool analyse_mode = false;
    // The handler's own references to what the searcher holds, so that
    // `ownmodelinfo` answers while a search keeps the searcher locked.
    std::shared_ptr<const modelrt::ModelBundle> own_models;
    bool own_policy = true;
    // The largest clock a `go` gave the side to move since the game began.
    uint64_t clock_base_ms = 0;
};

inline constexpr uint64_t HASH_MB_MIN = 1, HASH_MB_MAX = 1024, HASH_MB_DEFAULT = 64;
inline uint64_t clamp_hash_mb(uint64_t mb) {
    return mb < HASH_MB_MIN ? HASH_MB_MIN : mb > HASH_MB_MAX ? HASH_MB_MAX : mb;
}

// The main Searcher with a table of hash_mb megabytes.
std::expected<Searcher, std::string> new_engine_session(uint64_t hash_mb);

// A session at the start position without networks (material evaluation).
std::expected<void, std::string> init_engine_session(EngineSession& session, std::string name, EngineLineSink sink,
                                                     uint64_t hash_mb, std::shared_ptr<SearchTicketSlot> ticket_slot);
std::expected<std::unique_ptr<EngineSession>, std::string> make_engine_session(
    std::string name, EngineLineSink sink, uint64_t hash_mb, std::shared_ptr<SearchTicketSlot> ticket_slot = {});

// Stops and joins any search, clears the search memory and installs the
// built-in networks (null removes them).
void install_builtin_models(EngineSession& session, std::shared_ptr<const modelrt::ModelBundle> models);

// Sets the stop flag and waits for the search thread.
void stop_and_join(EngineSession& session);

struct LockedSession {
    std::mutex mutex;
    EngineSession session;
};

// What start_builtin_engine needs. Empty network bytes: no built-in networks
// yet, the engine plays on the material evaluation.
struct BuiltinEngineConfig {
    std::string name = "Tarsu B";
    uint64_t hash_mb = HASH_MB_DEFAULT;
    std::shared_ptr<SearchTicketSlot> ticket_slot;
    std::vector<uint8_t> nnue_bytes;
    std::vector<uint8_t> policy_bytes;
};

// Builds the session and loads the networks; the byte buffers are wiped.
std::expected<std::shared_ptr<LockedSession>, std::string> start_builtin_engine(BuiltinEngineConfig config,
                                                                                EngineLineSink sink);

inline constexpr size_t ENGINE_LINE_LIMIT = 20864;

// The command stream: bytes gather into a line; each line feed hands the
// decoded, trimmed line to uci_handle_line under the session's lock.
struct EngineInput {
    std::string buffer;  // never more than ENGINE_LINE_LIMIT bytes
    std::shared_ptr<LockedSession> session;
};

// All bytes are consumed on success. A line past the limit clears the buffer
// and fails with "UCI line too long" (bytes before it in this call were used).
std::expected<size_t, std::string> engine_input_write(EngineInput& input, std::string_view bytes);

// UTF-8 with invalid sequences replaced by U+FFFD.
std::string decode_utf8_lossy(std::string_view bytes);

}  // namespace absearch
