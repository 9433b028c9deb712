// Evaluation speed of the NNUE runtime. The incremental benchmark replays a recorded
// search-like walk (make, evaluate, unmake) on the accumulator stack, so only the
// runtime's own work is timed; items per second are evaluations per second.
#include <random>
#include <vector>

#include <benchmark/benchmark.h>

#include "model-runtime/accumulator.hpp"
#include "model-runtime/builtin_networks.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/policy.hpp"
#include "test_support.hpp"

namespace {

using namespace modelrt;

// One step of the replay. The squares matter for a Push; a Pop carries zeros, since the stack
// itself knows what to undo.
struct Op {
    enum Kind : std::uint8_t { Push, Null, Pop } kind;
    std::uint8_t from, to;
};

// Each Push in ops has its own later Pop, so a replay ends back at root with nothing left on the
// stack.
struct Walk {
    testing::Mailbox root;
    int side;
    std::vector<Op> ops;
};

// From each node the walk tries a few children (make, evaluate, unmake) and descends into
// one, like the leaves and inner nodes of a search.
Walk record_walk(std::string_view fen, int side, std::uint64_t seed, int nodes) {
    Walk w{testing::mailbox_from_fen(fen), side, {}};
    testing::Mailbox b = w.root;
    // A fixed seed and the standard's exact generator give the same draws in each run, so timings
    // of different paths compare the same walk.
    std::mt19937_64 rng(seed);
    std::vector<testing::Played> line;
    int s = side;
    for (int n = 0; n < nodes; ++n) {
        auto moves = testing::pseudo_moves(b, s);
        // Steps back one move at 24 plies or when no move is left, which also keeps the modulo
        // below from dividing by zero. A step back uses up one of the nodes. With 4000 nodes and
        // moves always available, 24 passes descend, then 1988 pairs step back and descend: 2012
        // descending passes of 5 pushes, or 10,060 evaluations.
        if (moves.empty() || line.size() >= 24) {
            if (line.empty()) break;
            testing::unplay(b, line.back());
            line.pop_back();
            w.ops.push_back({Op::Pop, 0, 0});
            s ^= 1;
            continue;
        }
        // Tried children are not played on b, because the replay needs only their squares. The
        // same move may be drawn twice.
        for (int k = 0; k < 4; ++k) {
            const auto m = moves[rng() % moves.size()];
            w.ops.push_back({Op::Push, m.from, m.to});
            w.ops.push_back({Op::Pop, 0, 0});
        }
        const auto m = moves[rng() % moves.size()];
        line.push_back(testing::play(b, m));
        w.ops.push_back({Op::Push, m.from, m.to});
        s ^= 1;
    }
    // Closes the moves still open. The board is not restored, as it is dropped on return.
    while (!line.empty()) {
        line.pop_back();
        w.ops.push_back({Op::Pop, 0, 0});
    }
    return w;
}

// The shipped network, which leaves most lane pairs unused.
std::shared_ptr<const NnueNetwork> builtin_network() {
    // Null when the bytes are missing or do not load; the benchmark turns that into a skip.
    auto bytes = builtin_network_bytes();
    if (!bytes) return nullptr;
    auto net = load_nnue_network(bytes->nnue);
    return net ? std::make_shared<const NnueNetwork>(std::move(*net)) : nullptr;
}

// path: vector path; net 0 = random network using every lane, 1 = built-in network.
void BM_IncrementalEvaluation(benchmark::State& state) {
    const SimdPath path = static_cast<SimdPath>(state.range(0));
    if (!simd_supported(path)) {
        state.SkipWithError("this vector path is missing on this machine");
        return;
    }
    // Loaded once for all runs, and a null result is kept too.
    static const std::shared_ptr<const NnueNetwork> builtin = builtin_network();
    const auto& net = state.range(1) == 0 ? testing::test_network() : builtin;
    if (!net) {
        state.SkipWithError("no built-in network");
        return;
    }
    // Recorded before the loop, so move generation is not timed.
    const Walk w = record_walk(testing::kStartFen, 0, 42, 4000);
    NnueState st(path);
    std::int64_t evals = 0;
    for (auto _ : state) {
        // Runs inside the timed loop, so its cost is spread over the evaluations of one replay.
        if (!nnue_reset_state(st, net, w.root, w.side)) {
            state.SkipWithError("reset failed");
            return;
        }
        for (const Op& op : w.ops) {
            // Undoing is timed but not counted, so the rate per evaluation includes it.
            if (op.kind == Op::Pop) {
                nnue_pop_move(st);
                continue;
            }
            nnue_push_move(st, op.from, op.to);
            auto v = nnue_evaluate(st);
            benchmark::DoNotOptimize(v);
            ++evals;
        }
    }
    state.SetItemsProcessed(evals);
}
// Three paths times two networks make six runs; those on an unsupported path are reported as
// skipped.
BENCHMARK(BM_IncrementalEvaluation)
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->ArgNames({"path", "net"})
    ->Unit(benchmark::kMillisecond);

// Evaluates the board from scratch in each iteration, without an accumulator stack, as a measure
// for the incremental figure.
void BM_FullEvaluation(benchmark::State& state) {
    const auto& net = *testing::test_network();
    const auto board = testing::mailbox_from_fen(testing::kStartFen);
    for (auto _ : state) benchmark::DoNotOptimize(evaluate_board_full(net, board, 0));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullEvaluation);

void BM_ForwardPass(benchmark::State& state) {
    const SimdPath path = static_cast<SimdPath>(state.range(0));
    if (!simd_supported(path)) {
        state.SkipWithError("this vector path is missing on this machine");
        return;
    }
    const auto& net = *testing::test_network();
    // Extracted once outside the loop, which leaves only the pass over ready accumulators in the
    // time.
    auto f = extract_features(net, testing::mailbox_from_fen(testing::kStartFen), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(forward_pass(net, f->us.acc.data(), f->them.acc.data(), f->us.psqt.data(),
                                              f->them.psqt.data(), 7, FcMode::Packed, path));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ForwardPass)->Arg(0)->Arg(1)->Arg(2)->ArgName("path");

void BM_PolicyForward(benchmark::State& state) {
    // Random parameters go through the encoder and the loader, so no network file is needed.
    auto net = load_policy_network(encode_policy(random_policy_params(3, 0.1f)));
    std::vector<float> in(kPolicyInputLen, 0.5f), out(kPolicyOutputLen);
    for (auto _ : state) benchmark::DoNotOptimize(policy_forward(*net, in, out));
}
BENCHMARK(BM_PolicyForward)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
