// libFuzzer target: the catalog event stream's messages. Whatever is taken is at most 4 KiB
// and announces exactly the revision that writing it back names.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "velqa-base/json.hpp"
#include "velqa-store-net/catalog/events.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto revision = velqa::storenet::parse_catalog_event(text);
    if (!revision) return 0;
    if (size > velqa::storenet::kCatalogEventTextLimit) std::abort();
    const auto v = velqa::base::parse_json(text);
    if (!v || !v->if_object()) std::abort();
    const std::string again = R"({"type":"catalog_changed","revision":)" + std::to_string(*revision) + "}";
    if (velqa::storenet::parse_catalog_event(again) != revision) std::abort();
    return 0;
}
