// Driver for compilers without libFuzzer: runs the target over the files named on the
// command line, then over seeded random inputs (count from TSB_FUZZ_RUNS, default 10000).
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), {});
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    const char* runs_env = std::getenv("TSB_FUZZ_RUNS");
    const long runs = runs_env ? std::atol(runs_env) : 10000;
    std::mt19937_64 rng(1);
    std::vector<std::uint8_t> b;
    for (long i = 0; i < runs; ++i) {
        b.resize(rng() % 512);
        for (auto& x : b) x = static_cast<std::uint8_t>(rng());
        LLVMFuzzerTestOneInput(b.data(), b.size());
    }
    return 0;
}
