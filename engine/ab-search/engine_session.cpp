/*
 * Builds engine sessions, loads their networks and feeds them command lines. start_builtin_engine
 * turns the network bytes into one shared bundle, initialises a session and installs the bundle in
 * its searcher. engine_input_write then gathers bytes into lines and passes each to the UCI
 * handler under the session's lock. The search thread shares the searcher with the session, so
 * replacing networks or destroying the session first stops and joins that thread.
 */
#include "ab-search/engine_session.hpp"

#include <string.h>

#include "ab-search/fen.hpp"
#include "ab-search/ordering.hpp"
#include "ab-search/uci.hpp"
#include "model-runtime/model_bundle.hpp"
#include "velqa-base/utf8.hpp"

namespace absearch {

// Destroying a std::thread that is still joinable terminates the program, so the join has to come
// before the members are destroyed.
EngineSession::~EngineSession() { stop_and_join(*this); }

// The flag is set before the join, or an unlimited search would never return. The caller must not
// hold the searcher's mutex, because the search needs it to finish. Without a running thread the
// join is skipped, so repeated calls do no harm.
void stop_and_join(EngineSession& s) {
    if (s.stop_flag) s.stop_flag->store(true, std::memory_order_relaxed);
    if (s.search_thread.joinable()) s.search_thread.join();
}

std::expected<Searcher, std::string> new_engine_session(uint64_t hash_mb) {
    auto table = new_transposition_table(hash_mb);
    if (!table) return std::unexpected(table.error());
    return new_searcher(std::move(*table));
}

std::expected<void, std::string> init_engine_session(EngineSession& s, std::string name, EngineLineSink sink,
                                                     uint64_t hash_mb, std::shared_ptr<SearchTicketSlot> ticket_slot) {
    // The table is allocated before the session is touched, so a failure leaves the session as it
    // was. A size of 0 becomes 1 MB and 5000 becomes 1024.
    auto main = new_engine_session(clamp_hash_mb(hash_mb));
    if (!main) return std::unexpected(main.error());
    s.name = std::move(name);
    s.sink = std::move(sink);
    s.board = start_board();
    s.multipv = 1;
    s.shared_searcher = std::make_shared<SharedSearcher>();
    s.shared_searcher->main = std::move(*main);
    s.stop_flag = std::make_shared<std::atomic<bool>>(false);
    s.position_error.reset();
    s.ticket_slot = std::move(ticket_slot);
    return {};
}

std::expected<std::unique_ptr<EngineSession>, std::string> make_engine_session(
    std::string name, EngineLineSink sink, uint64_t hash_mb, std::shared_ptr<SearchTicketSlot> ticket_slot) {
    auto s = std::make_unique<EngineSession>();
    if (auto r = init_engine_session(*s, std::move(name), std::move(sink), hash_mb, std::move(ticket_slot)); !r)
        return std::unexpected(r.error());
    return s;
}

void install_builtin_models(EngineSession& s, std::shared_ptr<const modelrt::ModelBundle> models) {
    // Joining must precede locking: run_search holds this mutex for its whole run, so the reverse
    // order could deadlock. The search memory is cleared because its contents came from the
    // previous evaluation.
    stop_and_join(s);
    std::lock_guard lock(s.shared_searcher->mutex);
    clear_search_memory(s.shared_searcher->main);
    s.shared_searcher->main.builtin_model = models;
    s.own_models = std::move(models);
}

namespace {

void wipe(std::vector<uint8_t>& bytes) {
    // explicit_bzero is not optimised away as a plain memset before a release may be. It has to
    // run before clear, while size still covers the bytes.
    if (!bytes.empty()) explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
    bytes.shrink_to_fit();
}

// Both networks must load or neither is returned. The bundle comes from alloc_nnue_network, so
// each path, including the shared pointer's deleter, gives it back through drop_nnue_network
// instead of plain delete.
std::expected<std::shared_ptr<const modelrt::ModelBundle>, std::string> load_models(
    std::vector<uint8_t>& nnue_bytes, std::vector<uint8_t>& policy_bytes) {
    std::unique_ptr<modelrt::ModelBundle> bundle = modelrt::alloc_nnue_network();
    auto nnue = modelrt::load_nnue_network(nnue_bytes);
    if (!nnue) {
        modelrt::drop_nnue_network(std::move(bundle));
        return std::unexpected(nnue.error());
    }
    bundle->nnue = std::move(*nnue);
    auto policy = modelrt::load_policy_network(policy_bytes);
    if (!policy) {
        modelrt::drop_nnue_network(std::move(bundle));
        return std::unexpected(policy.error());
    }
    bundle->policy = std::move(*policy);
    return std::shared_ptr<const modelrt::ModelBundle>(bundle.release(), [](const modelrt::ModelBundle* b) {
        modelrt::drop_nnue_network(std::unique_ptr<modelrt::ModelBundle>(const_cast<modelrt::ModelBundle*>(b)));
    });
}

}  // namespace

std::expected<std::shared_ptr<LockedSession>, std::string> start_builtin_engine(BuiltinEngineConfig config,
                                                                                EngineLineSink sink) {
    std::shared_ptr<const modelrt::ModelBundle> models;
    // One non-empty buffer is enough to attempt both loads.
    if (!config.nnue_bytes.empty() || !config.policy_bytes.empty()) {
        auto loaded = load_models(config.nnue_bytes, config.policy_bytes);
        // Wiped before the result is checked, so the bytes are also cleared when loading fails.
        wipe(config.nnue_bytes);
        wipe(config.policy_bytes);
        if (!loaded) return std::unexpected(loaded.error());
        models = std::move(*loaded);
    }
    auto locked = std::make_shared<LockedSession>();
    if (auto r = init_engine_session(locked->session, std::move(config.name), std::move(sink), config.hash_mb,
                                     std::move(config.ticket_slot));
        !r)
        return std::unexpected(r.error());
    if (models) install_builtin_models(locked->session, std::move(models));
    return locked;
}

std::string decode_utf8_lossy(std::string_view in) { return velqa::base::utf8_lossy(in); }

std::expected<size_t, std::string> engine_input_write(EngineInput& input, std::string_view bytes) {
    for (char c : bytes) {
        if (c != '\n') {
            // A line may hold exactly 20864 bytes before its line feed; one more fails, and the
            // rest of this call's bytes are not read.
            if (input.buffer.size() >= ENGINE_LINE_LIMIT) {
                input.buffer.clear();
                return std::unexpected(std::string("UCI line too long"));
            }
            input.buffer += c;
            continue;
        }
        // Decoding waits for the whole line, so a multi-byte character split between two writes is
        // still decoded intact.
        const std::string line(trim_uci(decode_utf8_lossy(input.buffer)));
        input.buffer.clear();
        // Without a session complete lines are dropped, yet their bytes count as consumed.
        if (!input.session) continue;
        // Locked per line rather than per call, so another thread can use the session between two
        // lines of one write.
        std::lock_guard lock(input.session->mutex);
        uci_handle_line(input.session->session, line);
    }
    return bytes.size();
}

}  // namespace absearch
