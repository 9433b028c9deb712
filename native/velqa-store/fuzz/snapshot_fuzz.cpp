// libFuzzer target: store snapshot documents. What reads writes to bytes that read back to the
// same state and write to the same bytes again; a refusal carries its line and column.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-store/store_snapshot.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::store;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto snapshot = parse_store_snapshot(bytes);
    if (!snapshot) {
        if (snapshot.error().line == 0 || snapshot.error().message.empty()) std::abort();
        return 0;
    }
    const auto out = serialize_store_state(*snapshot);
    if (!out) std::abort();
    const auto back = parse_store_snapshot(*out);
    if (!back || *back != *snapshot || serialize_store_state(*back) != out) std::abort();
    return 0;
}
