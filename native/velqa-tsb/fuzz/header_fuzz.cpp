// libFuzzer target: file header and key-slot area decoders.
#include "velqa-tsb/header.hpp"

#include <array>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    (void)parse_file_header(ByteView(data, size));
    std::array<std::uint8_t, 2048> a{}, b{};
    std::memcpy(a.data(), data, std::min(size, a.size()));
    if (size > a.size()) std::memcpy(b.data(), data + a.size(), std::min(size - a.size(), b.size()));
    (void)decode_key_slot_area(a);
    (void)choose_key_slot_area(a, b);
    return 0;
}
