// libFuzzer target: stored source evidence read back from a library, the source report
// built over it, and the kept-source description beside it.
#include "velqa-app/repair/source_evidence.hpp"
#include "velqa-tsb/paged.hpp"
#include "velqa-tsb/sources.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    const tsb::ByteView bytes(data, size);
    (void)tsb::decode_source_info(bytes);
    auto evidence = base::parse_json(in);
    if (evidence) {
        (void)app::options_from_evidence(*evidence);
        (void)app::reparse_options(*evidence);
    }
    (void)app::parse_json_bytes(in);
    auto report = app::next_source_report(in, {});
    (void)base::write_json(report);
    return 0;
}
