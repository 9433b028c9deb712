// libFuzzer target: position-index posting values, in both forms, against a record whose
// generation is 5 and whose record hash is "ab".
#include "velqa-tsb/pos.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    static const velqa::record::JsonMap extra{{"tsb.index_gen", velqa::base::Json(5)},
                                              {"tsb.record_hash", velqa::base::Json("ab")}};
    (void)decode_position_posting(ByteView(data, size), extra);
    (void)record_hash_bytes(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
