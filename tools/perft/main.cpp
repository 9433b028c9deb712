// perft "<fen>" <depth> [--divide] [--engine]
// Prints the number of leaf positions at the depth; with --divide first one
// line "<move>: <count>" per root move.
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>

#include "perft_core.hpp"

namespace {

struct Options {
    std::string fen;
    int depth = 0;
    bool divide = false;
    // Both generators share one signature, so --engine only swaps this pointer and main calls
    // whichever is set without a branch of its own.
    perft::DivideFn generator = perft::model_divide;
};

bool parse_args(int argc, char** argv, Options& opt) {
    int positional = 0;
    for (int i = 1; i < argc; ++i) {
        std::string_view a = argv[i];
        if (a == "--divide") {
            opt.divide = true;
        } else if (a == "--engine") {
            opt.generator = perft::engine_divide;
        } else if (positional == 0) {
            opt.fen = a;
            ++positional;
        } else if (positional == 1) {
            auto [end, ec] = std::from_chars(a.data(), a.data() + a.size(), opt.depth);
            // The whole argument must be the number: "5x" leaves end short of the last character
            // and fails. Depth is at least 1 here, so the generators' depth - 1 cannot drop below
            // 0, which matters where the engine one casts it to unsigned.
            if (ec != std::errc() || end != a.data() + a.size() || opt.depth < 1 || opt.depth > 12) return false;
            ++positional;
        } else {
            return false;
        }
    }
    return positional == 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options opt;
    if (!parse_args(argc, argv, opt)) {
        std::fprintf(stderr, "usage: perft \"<fen>\" <depth 1-12> [--divide] [--engine]\n");
        return 2;
    }
    auto counts = opt.generator(opt.fen, opt.depth);
    if (!counts) {
        std::fprintf(stderr, "[perft] %s\n", counts.error().c_str());
        return 1;
    }
    // The root counts sum to the perft value, so no second search is needed; a position without
    // legal moves gives an empty list and prints 0.
    unsigned long long total = 0;
    for (const auto& rc : *counts) {
        if (opt.divide) std::printf("%s: %llu\n", rc.move.c_str(), static_cast<unsigned long long>(rc.leaves));
        total += rc.leaves;
    }
    if (opt.divide) std::printf("\n");
    std::printf("%llu\n", total);
    return 0;
}
