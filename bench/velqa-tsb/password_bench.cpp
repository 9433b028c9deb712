// One password check as an open of an encrypted container does it: Argon2id at the
// parameters of new slots (32 MiB, 3 passes, 1 lane), then unwrapping the data key.
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/header_format.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace velqa::tsb;

class FixedEntropy final : public EntropySource {
public:
    void fill_random(std::span<std::uint8_t> buf) override {
        for (auto& b : buf) b = static_cast<std::uint8_t>(n_++ * 131);
    }
    std::uint64_t now_unix_millis() override { return 1'700'000'000'000ull; }

private:
    unsigned n_ = 1;
};

void BM_PasswordCheckDefaultParameters(benchmark::State& state) {
    FixedEntropy e;
    Key32 data_key{};
    const Uuid file_id{1, 2, 3};
    auto slot = build_key_slot(file_id, KeySlotSpec::with_password("mật khẩu thư viện"), data_key, e);
    if (!slot) {
        state.SkipWithError("build_key_slot failed");
        return;
    }
    const PasswordSlot& p = slot->password;
    for (auto _ : state) {
        auto kek = derive_password_kek("mật khẩu thư viện", p.salt, p.m_cost_kib, p.t_cost, p.lanes);
        auto key = unwrap_data_key(kek->bytes(), p, file_id);
        benchmark::DoNotOptimize(key);
    }
}
BENCHMARK(BM_PasswordCheckDefaultParameters)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
