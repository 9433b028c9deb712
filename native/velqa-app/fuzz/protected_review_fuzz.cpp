// libFuzzer target: the lesson review store's reader. Any input gives a store or one code;
// a store that is accepted writes back to bytes that read as the same store, and those
// bytes are a fixed point of writing.
#include "velqa-app/learn/protected_review.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa;
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    // The scope is taken from the input where it names one, so mutations reach the later steps.
    std::string scope(64, '0');
    if (const auto at = in.find("\"scope\":\""); at != std::string_view::npos && at + 9 + 64 <= in.size())
        scope = std::string(in.substr(at + 9, 64));
    const auto store = app::deserialize_protected_review_store(in, scope);
    if (!store) {
        if (static_cast<int>(store.error()) > 9) std::abort();
        return 0;
    }
    const auto bytes = app::serialize_protected_review_store(*store);
    if (!bytes) std::abort();
    const auto again = app::deserialize_protected_review_store(*bytes, scope);
    if (!again || !(*again == *store)) std::abort();
    const auto twice = app::serialize_protected_review_store(*again);
    if (!twice || *twice != *bytes) std::abort();
    return 0;
}
