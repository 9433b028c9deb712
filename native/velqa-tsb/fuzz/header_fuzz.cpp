// libFuzzer target: a container's prologue (file header, key-slot areas A and B) read as a file
// opens, then once more with its three checksums made right, so that the fields behind them
// are explored and not only the checksum refusals. Seeded with real prologues.
#include <algorithm>

#include "velqa-tsb/codec.hpp"
#include "velqa-tsb/crypto.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/header_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    namespace hf = header_format;
    Bytes bytes(data, data + size);
    {
        MemoryStorage as_given(bytes);
        (void)read_container_prologue(as_given);
    }
    bytes.resize(std::max<std::size_t>(size, hf::kFirstFrameOffset), 0);
    store_u32_le(&bytes[hf::kHeaderCrcAt], crc32_ieee(ByteView(bytes).first(hf::kHeaderCrcAt)));
    for (const std::uint64_t at : {hf::kSlotAreaAOffset, hf::kSlotAreaBOffset}) {
        std::uint8_t* area = bytes.data() + at;
        store_u32_le(area + hf::kSlotAreaCrcAt, crc32_ieee(ByteView(area, hf::kSlotAreaCrcAt)));
    }
    MemoryStorage fixed(std::move(bytes));
    (void)read_container_prologue(fixed);
    return 0;
}
