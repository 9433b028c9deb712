// Writes NNUE and policy network files of the engine's architecture from seeded random
// weights, for tests and experiments (the real weights are not part of the tree).
//   nnue-writer nnue <out> [seed]     an NNUE network file
//   nnue-writer policy <out> [seed]   a "TSPOL004" policy file
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "model-runtime/nnue_writer.hpp"
#include "velqa-base/atomic_file.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "[nnue-writer] usage: nnue-writer nnue|policy <out> [seed]\n");
    return 2;
}

bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const auto done = velqa::base::write_file_atomic(
        path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!done) std::fprintf(stderr, "[nnue-writer] cannot write %s: %s\n", path.c_str(), done.error().c_str());
    return done.has_value();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) return usage();
    const std::string_view kind = argv[1];
    const std::string out = argv[2];
    std::uint64_t seed = 1;
    if (argc == 4) {
        char* end = nullptr;
        errno = 0;
        seed = std::strtoull(argv[3], &end, 10);
        if (errno != 0 || end == argv[3] || *end != '\0') return usage();
    }
    std::vector<std::uint8_t> bytes;
    if (kind == "nnue") {
        modelrt::NnueWriterOptions o;
        o.seed = seed;
        bytes = modelrt::write_random_nnue(o);
    } else if (kind == "policy") {
        bytes = modelrt::encode_policy(modelrt::random_policy_params(seed, 0.1f));
    } else {
        return usage();
    }
    if (!write_file(out, bytes)) return 1;
    std::printf("[nnue-writer] wrote %s (%zu bytes, seed %llu)\n", out.c_str(), bytes.size(),
                static_cast<unsigned long long>(seed));
    return 0;
}
