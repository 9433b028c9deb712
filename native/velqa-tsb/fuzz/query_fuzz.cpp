// libFuzzer target: the query filter's JSON text; a query read writes a text that reads
// back to the same query.
#include "velqa-tsb/query.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto q = parse_query_json(text);
    if (q) {
        auto back = parse_query_json(write_query_json(*q));
        if (!back || *back != *q) std::abort();
    }
    return 0;
}
