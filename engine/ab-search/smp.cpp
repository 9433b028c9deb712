/*
 * Runs the main search beside its helpers. parallel_search takes the helper searchers out of the
 * main one, fits their number to the thread setting, prepares each with the same limits and starts
 * their threads, then searches on the calling thread. When that search ends it raises the helpers'
 * stop flag, joins them and hands them back for the next search.
 */
#include "ab-search/smp.hpp"

#include <system_error>
#include <thread>

#include "ab-search/evaluate.hpp"

namespace absearch {

// With thread_index 3 (size 2, phase 1), planned 5 and no moves made, depths 5 and 6 both give 3,
// which is odd, and 7 gives 4, so 7 is returned.
int32_t helper_iteration_depth(int32_t planned, uint64_t moves_made, uint64_t thread_index, int32_t max_depth) {
    const size_t j = thread_index % 20;
    for (int32_t d = planned; d < max_depth; ++d) {
        const int64_t v = (static_cast<int64_t>(d) + static_cast<int64_t>(moves_made) + SKIP_PHASE[j]) / SKIP_SIZE[j];
        if (v % 2 == 0) return d;
    }
    return max_depth;
}

void helper_search_thread(EngineBoard board, Searcher& h, const std::vector<Move>& root_moves) {
    if (reset_evaluation(h, board)) {
        DeepenOptions o;
        o.helper = true;
        deepen(h, board, root_moves, o);
    }
    // Adds just the nodes past the last report, so that nothing is counted twice and the tail of
    // the work is not lost.
    if (h.shared_nodes) h.shared_nodes->fetch_add(h.nodes - h.nodes_at_last_report, std::memory_order_relaxed);
    h.nodes_at_last_report = h.nodes;
}

DeepenResult parallel_search(Searcher& main, EngineBoard& board, const DeepenOptions& options) {
    const uint64_t wanted = main.threads > 1 ? main.threads - 1 : 0;
    std::vector<Searcher> helpers = std::move(main.helpers);
    main.helpers.clear();
    std::erase_if(helpers, [&](const Searcher& h) { return h.table != main.table; });
    if (helpers.size() > wanted) helpers.resize(wanted);
    while (helpers.size() < wanted) {
        Searcher h = new_searcher(main.table);
        h.helper = true;
        helpers.push_back(std::move(h));
    }

    auto counter = std::make_shared<std::atomic<uint64_t>>(0);
    auto helper_stop = std::make_shared<std::atomic<bool>>(false);
    main.shared_nodes = counter;
    SearchLimits limits;
    limits.nodes = main.node_limit;
    limits.hard_time_ms = main.hard_time_ms;
    limits.root_moves = main.root_moves;
    limits.depth = main.depth_limit;
    for (size_t i = 0; i < helpers.size(); ++i) {
        Searcher& h = helpers[i];
        h.thread_index = i;
        h.builtin_model = main.builtin_model;
        h.user_network = main.user_network;
        h.own_policy = main.own_policy;
        h.root_policy_scores = main.root_policy_scores;
        prepare_searcher(h, limits, helper_stop, main.start_time);
        h.shared_nodes = counter;
    }

    DeepenResult result;
    {
        std::vector<std::jthread> threads;
        threads.reserve(helpers.size());
        for (Searcher& h : helpers) {
            try {
                // Board and root list are copied on the calling thread, before deepen below gets
                // the board. The searcher is held by reference, so helpers must not grow or move
                // until the join.
                threads.emplace_back([&h, copy = board, root = main.root_moves]() mutable {
                    helper_search_thread(std::move(copy), h, root);
                });
            } catch (const std::system_error&) {
                // A helper that cannot start contributes nothing; the main thread searches on.
            }
        }
        result = deepen(main, board, main.root_moves, options);
        // Without this the joins would wait until the helpers reached limits of their own.
        helper_stop->store(true, std::memory_order_relaxed);
    }  // helpers joined here, before the driver writes anything else
    main.helpers = std::move(helpers);
    return result;
}

}  // namespace absearch
