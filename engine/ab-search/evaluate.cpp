/*
 * Picks the network for a searcher and hands it, with the mailbox and side to move, to
 * model-runtime. reset_evaluation sets up the searcher's evaluation state at the root, and
 * evaluate_position reads that state for later nodes. Both prefer the user's network to the
 * built-in one.
 */
#include "ab-search/evaluate.hpp"

#include "ab-search/search.hpp"
#include "model-runtime/accumulator.hpp"
#include "model-runtime/model_bundle.hpp"

namespace absearch {

namespace {

const modelrt::NnueNetwork* active_network(const Searcher& s) {
    if (s.user_network) return s.user_network.get();
    if (s.builtin_model) return &s.builtin_model->nnue;
    return nullptr;
}

}  // namespace

int32_t evaluate_position(Searcher& searcher, const EngineBoard& board) {
    const modelrt::NnueNetwork* network = active_network(searcher);
    auto v = modelrt::nnue_static_evaluation(network, network ? searcher.evaluation.get() : nullptr, board.mailbox,
                                             board.side_to_move);
    if (!v) {
        searcher.model_error = v.error();
        searcher.stop = true;
        return 0;
    }
    return *v;
}

std::expected<bool, std::string> reset_evaluation(Searcher& searcher, const EngineBoard& board) {
    std::shared_ptr<const modelrt::NnueNetwork> builtin;
    // The aliasing constructor points at the nnue member but shares ownership of the whole bundle,
    // so the network stays alive as long as a copy of this pointer does.
    if (searcher.builtin_model)
        builtin = std::shared_ptr<const modelrt::NnueNetwork>(searcher.builtin_model, &searcher.builtin_model->nnue);
    auto r = modelrt::nnue_reset_root(searcher.evaluation, searcher.user_network, builtin, board.mailbox,
                                      board.side_to_move);
    if (!r) return std::unexpected(r.error());
    return *r == modelrt::ResetOutcome::Ready;
}

}  // namespace absearch
