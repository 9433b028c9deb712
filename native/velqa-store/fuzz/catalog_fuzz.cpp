// libFuzzer target: catalog replies. A reply that reads writes out in table order as text that
// reads back to the same records and writes to the same bytes; a refused one says where.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "velqa-store/catalog_json.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::store;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto reply = read_catalog_response(text);
    if (!reply) {
        if (reply.error().line == 0 || reply.error().message.empty()) std::abort();
        return 0;
    }
    const auto out = write_catalog_response(*reply);
    if (!out) std::abort();
    const auto back = read_catalog_response(*out);
    if (!back || *back != *reply || write_catalog_response(*back) != out) std::abort();
    return 0;
}
