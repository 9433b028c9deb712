// libFuzzer target: refresh receipts. Any 486 bytes parse or not without fault; what parses
// carries a valid binding and its own embedded transcript.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "velqa-content/bound_refresh.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::content;
    RefreshReceiptBytes bytes{};
    for (std::size_t i = 0; i < bytes.size() && i < size; ++i) bytes[i] = data[i];
    const auto r = parse_refresh_receipt(bytes);
    if (!r) return 0;
    if (!build_device_binding(r->binding)) std::abort();
    const auto t = build_bound_refresh_transcript(r->binding, r->source_hash, r->user_id, r->challenge_id,
                                                  r->transcript_ms, r->ephemeral_key);
    if (!t || *t != r->transcript || r->expires_ms <= r->issued_ms) std::abort();
    return 0;
}
