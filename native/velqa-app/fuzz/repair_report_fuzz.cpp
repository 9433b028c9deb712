// libFuzzer target: stored repair reports; what decodes is written and decodes the same.
#include "velqa-app/repair/repair_report.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto report = velqa::app::decode_repair_report(in);
    if (report) {
        auto again = velqa::app::decode_repair_report(velqa::app::repair_report_text(*report));
        if (!again || *again != *report) std::abort();
    }
    return 0;
}
