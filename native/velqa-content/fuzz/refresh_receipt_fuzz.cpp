// libFuzzer target: refresh receipts. Any 486 bytes parse or not without fault; what parses
// carries a valid binding and its own embedded transcript.
//
// A receipt parses only when its embedded transcript is the one its own binding, source hash
// and transcript fields give, which random bytes never are: with a 487th byte that is odd the
// transcript is first rebuilt from those fields, so the checks after it are reached too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "velqa-content/bound_refresh.hpp"

namespace {

using namespace velqa::content;

void fix_up_transcript(RefreshReceiptBytes& bytes) {
    const auto fields = parse_device_binding(std::span<const std::uint8_t, 122>(bytes.data() + 212, 122));
    if (!fields) return;
    Sha256Digest source;
    std::copy_n(bytes.begin() + 334, 32, source.bytes.begin());
    const std::uint8_t* t = bytes.data() + 4;
    Id16Bytes user{};
    std::copy_n(t + 55, 16, user.begin());
    Key32 challenge{};
    std::copy_n(t + 71, 32, challenge.begin());
    std::uint64_t ms = 0;
    for (int i = 0; i < 8; ++i) ms = ms << 8 | t[135 + i];
    P256PublicKey ephemeral{};
    std::copy_n(t + 143, 65, ephemeral.begin());
    const auto built = build_bound_refresh_transcript(*fields, source, user, challenge, ms, ephemeral);
    if (built) std::copy(built->begin(), built->end(), bytes.begin() + 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    RefreshReceiptBytes bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < size; ++i) bytes[i] = data[i];
    if (size > bytes.size() && (data[bytes.size()] & 1)) fix_up_transcript(bytes);
    const auto r = parse_refresh_receipt(bytes);
    if (!r) return 0;
    if (!build_device_binding(r->binding)) std::abort();
    const auto t = build_bound_refresh_transcript(r->binding, r->source_hash, r->user_id, r->challenge_id,
                                                  r->transcript_ms, r->ephemeral_key);
    if (!t || *t != r->transcript || r->expires_ms <= r->issued_ms) std::abort();
    return 0;
}
