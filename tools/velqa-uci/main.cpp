// The built-in engine on standard input and output, for tests, benchmarks and
// any UCI tool: one process over the same EngineSession the program uses.
//   velqa-uci                               UCI on stdin/stdout, built-in networks
//   velqa-uci --nnue FILE --policy FILE     the same with these network files
//   velqa-uci --material                    the same on the material evaluation
//   velqa-uci bench [depth]                 the node-count signature
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "ab-search/driver.hpp"
#include "ab-search/engine_session.hpp"
#include "ab-search/uci.hpp"
#include "model-runtime/builtin_networks.hpp"

namespace {

// Returns 2 so that callers can write return usage(); 1 is left for files, networks or an engine
// that fail.
int usage() {
    std::fprintf(stderr,
                 "[velqa-uci] usage: velqa-uci [--nnue FILE --policy FILE | --material] | velqa-uci bench [depth]\n");
    return 2;
}

// Replaces the content of out and prints its own reason on failure. An empty file still succeeds,
// and main then sees the empty vector as an option not given.
bool read_file(const std::string& path, std::vector<uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[velqa-uci] cannot open %s: %s\n", path.c_str(), std::strerror(errno));
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // The iterators stop at the end of the file and on a read error alike; bad() tells the two
    // apart.
    if (in.bad()) {
        std::fprintf(stderr, "[velqa-uci] cannot read %s\n", path.c_str());
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "bench") {
        int32_t depth = absearch::BENCH_DEPTH;
        if (args.size() > 2) return usage();
        if (args.size() == 2) {
            const auto n = absearch::parse_uci_number(args[1]);
            if (!n || *n < 1 || *n > 64) return usage();
            depth = static_cast<int32_t>(*n);
        }
        std::printf("%s\n", absearch::format_bench_line(absearch::run_bench(depth)).c_str());
        return 0;
    }

    absearch::BuiltinEngineConfig config;
    bool material = false;
    for (size_t i = 0; i < args.size(); i += 2) {
        if (args[i] == "--material") {
            material = true;
            // --material has no value, so this undoes half of the loop's step of 2. At i = 0 the
            // unsigned index wraps to its maximum and the += 2 brings it to 1, the next argument.
            --i;
            continue;
        }
        if (i + 1 >= args.size()) return usage();
        if (args[i] == "--nnue") {
            if (!read_file(std::string(args[i + 1]), config.nnue_bytes)) return 1;
        } else if (args[i] == "--policy") {
            if (!read_file(std::string(args[i + 1]), config.policy_bytes)) return 1;
        } else {
            return usage();
        }
    }
    // The two networks come as a pair: one without the other is refused, and so is either together
    // with --material.
    if (config.nnue_bytes.empty() != config.policy_bytes.empty()) return usage();
    if (material && !config.nnue_bytes.empty()) return usage();
    // Reached with no files and no --material; on the material evaluation both vectors stay empty.
    if (!material && config.nnue_bytes.empty()) {
        auto builtin = modelrt::builtin_network_bytes();
        if (!builtin) {
            std::fprintf(stderr, "[velqa-uci] built-in networks: %s\n", builtin.error().c_str());
            return 1;
        }
        config.nnue_bytes = std::move(builtin->nnue);
        config.policy_bytes = std::move(builtin->policy);
    }

    // The sink holds the mutex through a shared_ptr, so it lives as long as any copy of the sink.
    // Under it each line goes out whole, and the flush keeps a reader on a pipe from waiting for a
    // full buffer.
    auto out = std::make_shared<std::mutex>();
    absearch::EngineLineSink sink = [out](std::string line) {
        std::lock_guard lock(*out);
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
        std::fflush(stdout);
    };
    auto session = absearch::start_builtin_engine(std::move(config), sink);
    if (!session) {
        std::fprintf(stderr, "[velqa-uci] cannot start the engine: %s\n", session.error().c_str());
        return 1;
    }
    absearch::EngineInput input{{}, *session};
    std::string line;
    bool bounded = true;  // whether the last search ends by itself
    while (std::getline(std::cin, line)) {
        // getline drops the newline; it is put back before the line goes to the engine, also for a
        // last line that had none.
        line += '\n';
        const auto tokens = absearch::split_uci_tokens(line);
        if (!tokens.empty() && tokens[0] == "go") {
            std::lock_guard lock((*session)->mutex);
            const auto g = absearch::parse_go_limits(tokens, (*session)->session.board.side_to_move);
            // "go depth 10" is bounded, "go infinite" is not, and a go with none of movetime,
            // nodes or depth counts as endless.
            bounded = !g.infinite && (g.movetime || g.nodes || g.depth);
        }
        if (auto r = absearch::engine_input_write(input, line); !r)
            std::fprintf(stderr, "[velqa-uci] %s\n", r.error().c_str());
        // Tested after the write, so the engine also receives the quit; the loop then ends the
        // same way as at the end of input.
        if (!tokens.empty() && tokens[0] == "quit") break;
    }
    // At the end of input a bounded search still gives its answer; an endless one is stopped.
    {
        std::lock_guard lock((*session)->mutex);
        absearch::EngineSession& s = (*session)->session;
        // With no go seen, bounded is still true and joinable() guards the join, which would throw
        // on a thread that was never started.
        if (!bounded)
            absearch::stop_and_join(s);
        else if (s.search_thread.joinable())
            s.search_thread.join();
    }
    return 0;
}
