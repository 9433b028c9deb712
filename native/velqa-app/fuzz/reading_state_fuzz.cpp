// libFuzzer target: the reading file's strict reader. A state that reads is written, and the
// bytes written read back to the same state and parse as JSON.
#include "velqa-app/library/shelf.hpp"
#include "velqa-base/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const auto state = app::parse_reading_state(in);
    if (!state) return 0;
    const std::string written = app::reading_state_json(*state);
    const auto again = app::parse_reading_state(written);
    if (!again || *again != *state) std::abort();
    if (!base::parse_json(written)) std::abort();
    return 0;
}
