// libFuzzer target: stored repair candidates (flat records); a record that reads is written
// and reads back the same.
#include "velqa-record/flat.hpp"
#include "velqa-record/record_meta.hpp"
#include "velqa-record/record_node_json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    auto rec = record::read_flat_record_json(in);
    if (!rec) return 0;
    (void)record::record_meta_to_json_value(rec->meta);
    for (const auto& n : rec->nodes) (void)record::record_node_to_json_value(n.value);
    auto again = record::read_flat_record_json(record::write_flat_record_json(*rec));
    if (!again || *again != *rec) std::abort();
    return 0;
}
