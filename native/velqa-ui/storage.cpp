/*
 * Builds 64-bit widget and storage ids by running FNV-1a over a part name, a separator byte and a
 * key. The same inputs give the same id in every run.
 */
#include "velqa-ui/storage.hpp"

namespace velqa::ui {
namespace {

constexpr std::uint64_t kOffset = 14695981039346656037ull;
constexpr std::uint64_t kPrime = 1099511628211ull;

std::uint64_t fnv(std::uint64_t h, const void* data, std::size_t n) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * kPrime;
    return h;
}

}  // namespace

Id make_id(std::string_view part, std::string_view key) {
    std::uint64_t h = fnv(kOffset, part.data(), part.size());
    const unsigned char sep = 0xff;  // never inside UTF-8 text, so ("ab","c") != ("a","bc")
    h = fnv(h, &sep, 1);
    return fnv(h, key.data(), key.size());
}

Id make_id(std::string_view part, std::uint64_t key) {
    std::uint64_t h = fnv(kOffset, part.data(), part.size());
    // Differs from the text version's separator, so a number is not hashed like a text key of the
    // same eight bytes.
    const unsigned char sep = 0xfe;
    h = fnv(h, &sep, 1);
    unsigned char bytes[8];
    // Shifts put the lowest byte first on any machine, whatever its byte order.
    for (int i = 0; i < 8; ++i) bytes[i] = (unsigned char)(key >> (8 * i));
    return fnv(h, bytes, 8);
}

}  // namespace velqa::ui
