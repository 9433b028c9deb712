// libFuzzer target: re-parse options in both JSON forms and the evidence they come from;
// options that read are written and read back the same.
#include "velqa-app/repair/source_evidence.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto value = base::parse_json(in);
    if (!value) return 0;
    if (auto options = formats::parse_options_from_json_value(*value)) {
        auto again = formats::parse_options_from_json_value(formats::parse_options_to_json_value(*options));
        if (!again || *again != *options) std::abort();
    }
    // The same text taken as evidence: its options or the defaults, never a failure.
    (void)app::reparse_options(*value);
    (void)app::next_source_report(in, {});
    return 0;
}
