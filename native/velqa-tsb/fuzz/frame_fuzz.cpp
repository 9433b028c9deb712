// libFuzzer target: frame header parsing, frame decoding (plain and sealed files) and
// the roots record of version 3 and 2, through a container over memory.
#include "velqa-tsb/container.hpp"
#include "velqa-tsb/frame.hpp"

#include <memory>

namespace {

using namespace velqa::tsb;

class FixedEntropy final : public EntropySource {
public:
    void fill_random(std::span<std::uint8_t> buf) override {
        for (auto& b : buf) b = static_cast<std::uint8_t>(n_++);
    }
    std::uint64_t now_unix_millis() override { return 1; }

private:
    unsigned n_ = 0;
};

TsbContainer make(bool sealed) {
    KeySlotSpec spec = KeySlotSpec::none();
    if (sealed) {
        spec = KeySlotSpec::with_password("fuzz");
        spec.m_cost_kib = 8;
        spec.t_cost = 1;
    }
    return std::move(*create_container(std::make_unique<MemoryStorage>(), spec, std::make_unique<FixedEntropy>()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static TsbContainer plain = make(false);
    static TsbContainer sealed = make(true);
    const ByteView in(data, size);
    (void)parse_frame_header(in);
    if (size < 1) return 0;
    TsbContainer& c = (data[0] & 1) ? sealed : plain;
    const ByteView rest = in.subspan(1);
    const SegEntry entry{
        rest.size() >= 16 ? rest[8] : 1u, rest.size() >= 5 ? rest[4] : std::uint8_t{0}, 4224, rest.size(), 0, 0};
    (void)decode_frame(c, entry, rest, (data[0] & 2) != 0);

    // The same bytes as the payload of the ROOTS frame of the last commit.
    TsbContainer fresh = make(false);
    fresh.header.version = (data[0] & 4) ? 2 : 3;
    auto e = append_frame(fresh, 12, rest);
    if (e) {
        fresh.manifest.segments = {*e};
        (void)load_roots_v2(fresh);
    }
    return 0;
}
