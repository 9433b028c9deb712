// Driver for compilers without libFuzzer: runs the target over the files named on the
// command line, then over seeded random inputs (count from VELQA_FUZZ_RUNS, default 10000):
// mutations of those files when there are any, else random bytes.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// A few byte edits of a seed: deep paths need mostly valid inputs.
void mutate(std::vector<std::uint8_t>& b, std::mt19937_64& rng) {
    const int edits = 1 + static_cast<int>(rng() % 8);
    for (int e = 0; e < edits; ++e) {
        const std::size_t at = b.empty() ? 0 : rng() % b.size();
        switch (rng() % 6) {
            case 0:
                if (!b.empty()) b[at] = static_cast<std::uint8_t>(rng());
                break;
            case 1:
                if (!b.empty()) b[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                break;
            case 2:
                if (!b.empty()) b.erase(b.begin() + static_cast<std::ptrdiff_t>(at));
                break;
            case 3: b.insert(b.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng())); break;
            case 4:
                if (!b.empty()) b.resize(at);
                break;
            default: {  // an interesting value: counts and lengths at their limits
                static constexpr std::uint8_t kEdge[] = {0x00, 0x01, 0x7F, 0x80, 0xFF};
                if (!b.empty()) b[at] = kEdge[rng() % std::size(kEdge)];
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::vector<std::uint8_t>> seeds;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(b.data(), b.size());
        seeds.push_back(std::move(b));
    }
    const char* runs_env = std::getenv("VELQA_FUZZ_RUNS");
    const long runs = runs_env ? std::atol(runs_env) : 10000;
    std::mt19937_64 rng(1);
    std::vector<std::uint8_t> b;
    for (long i = 0; i < runs; ++i) {
        if (!seeds.empty()) {
            b = seeds[rng() % seeds.size()];
            mutate(b, rng);
        } else {
            b.resize(rng() % 512);
            for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    return 0;
}
