// datagen: training positions and network files for the built-in networks.
//   datagen convert OUT GAMES...           records (OUT.rec) and features (OUT.feat)
//   datagen export FLOAT OUT [TEXT]        the trainer's float dump as an NNUE file
//   datagen import NNUE FLOAT              an NNUE file as a float dump, to train on from it
//   datagen export-policy PARAMS OUT       56,954 raw f32 parameters as a policy file
//   datagen check NNUE FLOAT OUT [N]       engine evaluation against the float one
//   datagen policy-check POLICY OUT [N]    how often the policy's best pair is the teacher's move
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "datagen.hpp"
#include "model-runtime/evaluate.hpp"
#include "model-runtime/nnue_writer.hpp"
#include "model-runtime/policy.hpp"
#include "model-runtime/policy_format.hpp"
#include "velqa-base/atomic_file.hpp"

using namespace velqa::datagen;

namespace {

// Exit status 2 is kept for a command line that matches no command; the commands themselves return
// 1 on failure and 0 on success.
int usage() {
    std::fputs(
        "usage: datagen convert OUT GAMES... | export FLOAT OUT [TEXT] | import NNUE FLOAT | export-policy PARAMS OUT |"
        " check NNUE FLOAT OUT [N]\n",
        stderr);
    return 2;
}

// Replaces whatever out held with the whole file. An empty file succeeds and gives an empty
// vector, so checking the size or format is left to the caller.
bool read_file(const std::string& path, std::vector<std::uint8_t>& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "[datagen] cannot open %s\n", path.c_str());
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// The length is passed explicitly, so zero bytes inside binary data do not end the output early.
// The reason for a failure is printed here, and callers only turn the result into an exit status.
bool write_file(const std::string& path, const void* data, std::size_t size) {
    const auto done = velqa::base::write_file_atomic(path, std::string_view(static_cast<const char*>(data), size));
    if (!done) std::fprintf(stderr, "[datagen] cannot write %s: %s\n", path.c_str(), done.error().c_str());
    return done.has_value();
}

// Gathers the records and features of all the inputs in memory and writes them once at the end. An
// input that cannot be opened therefore ends the run before either output is touched, even if
// earlier inputs were converted.
int convert(const std::string& out, const std::vector<std::string>& inputs) {
    const auto catalogue = catalogue_network();
    Converted c;
    std::size_t games = 0, bad = 0;
    for (const std::string& path : inputs) {
        std::ifstream in(path);
        if (!in) {
            std::fprintf(stderr, "[datagen] cannot open %s\n", path.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(in, line)) {
            // A line that does not parse and a game that convert_game rejects both fall through to
            // the bad count, and neither stops the run. A rejected game adds no records, so c
            // stays usable for the next line.
            auto g = parse_game_line(line);
            if (g) {
                if (auto r = convert_game(*catalogue, *g, c); r) {
                    ++games;
                    continue;
                }
            }
            ++bad;  // a line cut short by a stopped generator, most likely
        }
    }
    std::fprintf(stderr, "[datagen] %zu games, %zu positions, %zu refused by the feature set, %zu bad lines\n", games,
                 c.records.size(), c.skipped, bad);
    // The two files only make sense as a pair: the feature stream has no index of its own, and a
    // reader finds its place by adding up n_us + n_them from the records before it. The second
    // write is tried only if the first succeeded.
    return write_file(out + ".rec", c.records.data(), c.records.size() * sizeof(PositionRecord)) &&
                   write_file(out + ".feat", c.features.data(), c.features.size() * 2)
               ? 0
               : 1;
}

// The output is written only after the dump has been read and quantised in full, so a refused
// input leaves an existing file at out as it was.
int export_nnue(const std::string& in, const std::string& out, const std::string& text) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(in, bytes)) return 1;
    auto net = read_float_network(bytes);
    if (!net) {
        std::fprintf(stderr, "[datagen] %s\n", net.error().c_str());
        return 1;
    }
    auto file = quantise_network(*net, text);
    if (!file) {
        std::fprintf(stderr, "[datagen] %s\n", file.error().c_str());
        return 1;
    }
    return write_file(out, file->data(), file->size()) ? 0 : 1;
}

// The pair count is printed because it is worked out from the weights in use and may exceed the
// trained one: a network exported with 8 pairs comes back with 32.
int import_nnue(const std::string& in, const std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(in, bytes)) return 1;
    auto net = unquantise_network(bytes);
    if (!net) {
        std::fprintf(stderr, "[datagen] %s\n", net.error().c_str());
        return 1;
    }
    std::fprintf(stderr, "[datagen] %u pairs, %zu layer stacks\n", net->pairs, net->stacks.size());
    const auto dump = write_float_network(*net);
    return write_file(out, dump.data(), dump.size()) ? 0 : 1;
}

int export_policy(const std::string& in, const std::string& out) {
    std::vector<std::uint8_t> bytes;
    if (!read_file(in, bytes)) return 1;
    // The exact size must hold before the memcpy below, which copies bytes.size() bytes into a
    // buffer of kPolicyParams floats: 56,954 parameters need 227,816 bytes.
    if (bytes.size() != 4 * modelrt::kPolicyParams) {
        std::fprintf(stderr, "[datagen] policy parameters must be %zu f32 values\n", modelrt::kPolicyParams);
        return 1;
    }
    std::vector<float> params(modelrt::kPolicyParams);
    std::memcpy(params.data(), bytes.data(), bytes.size());
    const auto file = modelrt::encode_policy(params);
    return write_file(out, file.data(), file.size()) ? 0 : 1;
}

// data is the OUT prefix given to convert, and both of its files are needed: the engine evaluates
// the stored board, the float model the stored features. The differences are only reported; a
// large one does not change the exit status.
int check(const std::string& nnue_path, const std::string& float_path, const std::string& data, std::size_t limit) {
    std::vector<std::uint8_t> nnue_bytes, float_bytes, rec_bytes, feat_bytes;
    if (!read_file(nnue_path, nnue_bytes) || !read_file(float_path, float_bytes) ||
        !read_file(data + ".rec", rec_bytes) || !read_file(data + ".feat", feat_bytes))
        return 1;
    auto net = modelrt::load_nnue_network(nnue_bytes);
    auto fnet = read_float_network(float_bytes);
    if (!net || !fnet) {
        std::fprintf(stderr, "[datagen] %s\n", (!net ? net.error() : fnet.error()).c_str());
        return 1;
    }
    // Integer division drops an incomplete record at the end: 250 bytes hold two records of 108.
    const std::size_t n = std::min(limit, rec_bytes.size() / sizeof(PositionRecord));
    const auto* feats = reinterpret_cast<const std::uint16_t*>(feat_bytes.data());
    std::size_t at = 0;
    double sum = 0.0, worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        PositionRecord r;
        std::memcpy(&r, rec_bytes.data() + i * sizeof r, sizeof r);
        std::array<std::uint8_t, 90> board;
        std::memcpy(board.data(), r.mailbox, 90);
        const auto engine = modelrt::evaluate_board_full(*net, board, r.stm);
        const double f = float_evaluate(*fnet, r.stack, {feats + at, r.n_us}, {feats + at + r.n_us, r.n_them});
        // at counts 16-bit indices, not bytes. With n_us = 30 and n_them = 28 at position 0, us is
        // 0..29, them is 30..57 and the next record starts at 58. The step must come before the
        // continue below, or one position without an engine value would shift the features of all
        // later ones.
        at += r.n_us + r.n_them;
        if (!engine) continue;
        const double d = std::abs(double(*engine) - f);
        sum += d;
        worst = std::max(worst, d);
    }
    std::printf("[datagen] %zu positions: mean |engine - float| %.2f, max %.2f\n", n, n ? sum / double(n) : 0.0, worst);
    return 0;
}

// Needs only the .rec file, since the policy input is built from the board and the state stored in
// each record.
int policy_check(const std::string& policy_path, const std::string& data, std::size_t limit) {
    std::vector<std::uint8_t> bytes, rec_bytes;
    if (!read_file(policy_path, bytes) || !read_file(data + ".rec", rec_bytes)) return 1;
    auto net = modelrt::load_policy_network(bytes);
    if (!net) {
        std::fprintf(stderr, "[datagen] %s\n", net.error().c_str());
        return 1;
    }
    const std::size_t n = std::min(limit, rec_bytes.size() / sizeof(PositionRecord));
    std::vector<float> planes(modelrt::kPolicyInputLen), scores(modelrt::kPolicyOutputLen);
    std::size_t hits = 0;
    for (std::size_t i = 0; i < n; ++i) {
        PositionRecord r;
        std::memcpy(&r, rec_bytes.data() + i * sizeof r, sizeof r);
        std::array<std::uint8_t, 90> board;
        std::memcpy(board.data(), r.mailbox, 90);
        // A key history that repeats the current key r.reps times at the counted places.
        std::vector<std::uint64_t> history(r.reps ? 2 * r.reps - 1 : 0, 0);
        // For r.reps = 3 the five entries become 1 0 1 0 1, which is three repeats; for 1 there is
        // a single entry. Zero needs its own case above because 2 * 0 - 1 is negative and would
        // turn into a huge size.
        for (std::size_t k = 0; k < history.size(); k += 2) history[k] = 1;
        modelrt::PolicyPosition pos{board, r.stm, r.halfmove, history, 0, 1, r.in_check != 0};
        modelrt::build_policy_input(pos, modelrt::kPolicyPlanes, planes);
        if (!modelrt::policy_forward(*net, planes, scores)) continue;
        // The maximum is taken over all outputs, with no test here that the move is legal; on a
        // tie the lowest index wins.
        const auto best = std::max_element(scores.begin(), scores.end()) - scores.begin();
        // Outputs are numbered from * 90 + to, so a move from square 10 to square 29 is output
        // 929.
        hits += std::size_t(best) == std::size_t(r.from) * 90 + r.to;
    }
    std::printf("[datagen] %zu positions: policy top-1 %.3f\n", n, n ? double(hits) / double(n) : 0.0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    // Each test checks the argument count before it looks at a[0], so an empty command line is
    // never indexed and ends at usage, as does a known command with the wrong number of arguments.
    if (a.size() >= 3 && a[0] == "convert") return convert(a[1], {a.begin() + 2, a.end()});
    if ((a.size() == 3 || a.size() == 4) && a[0] == "export") return export_nnue(a[1], a[2], a.size() == 4 ? a[3] : "");
    if (a.size() == 3 && a[0] == "import") return import_nnue(a[1], a[2]);
    if (a.size() == 3 && a[0] == "export-policy") return export_policy(a[1], a[2]);
    // Without N the first 1000 records are compared.
    if ((a.size() == 4 || a.size() == 5) && a[0] == "check")
        return check(a[1], a[2], a[3], a.size() == 5 ? std::stoul(a[4]) : 1000);
    if ((a.size() == 3 || a.size() == 4) && a[0] == "policy-check")
        return policy_check(a[1], a[2], a.size() == 4 ? std::stoul(a[3]) : 1000);
    return usage();
}
