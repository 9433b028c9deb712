// Writes NNUE and policy network files of the engine's architecture from seeded random
// weights, for tests and experiments (the real weights are not part of the tree).
//   nnue-writer nnue <out> [seed]     an NNUE network file
//   nnue-writer policy <out> [seed]   a "TSPOL004" policy file
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "model-runtime/nnue_writer.hpp"

namespace {

int usage() {
    std::fprintf(stderr, "[nnue-writer] usage: nnue-writer nnue|policy <out> [seed]\n");
    return 2;
}

// Whole file to a temporary beside the target, flushed, then renamed over it.
bool write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    const std::string tmp = path + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::fprintf(stderr, "[nnue-writer] cannot create %s: %s\n", tmp.c_str(), std::strerror(errno));
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            std::fprintf(stderr, "[nnue-writer] cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
            ::close(fd);
            ::unlink(tmp.c_str());
            return false;
        }
        done += std::size_t(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "[nnue-writer] cannot finish %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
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
