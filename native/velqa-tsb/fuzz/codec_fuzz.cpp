// libFuzzer target: the codec readers and the DICT decoder on arbitrary bytes.
#include "velqa-tsb/codec.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    DictTable dict;
    (void)decode_dict_table(in, dict);
    // The dictionary decoder has already seen the empty input; the reads below need data[0].
    if (size == 0) return 0;
    // The first byte picks the sequence of reads over the rest.
    ByteReader r(in.subspan(1));
    std::uint8_t plan = data[0];
    while (!r.at_end()) {
        const std::size_t before = r.position();
        bool ok = false;
        switch (plan & 7) {
            case 0: ok = r.read_varint_u64().has_value(); break;
            case 1: ok = r.read_varint_u32().has_value(); break;
            case 2: ok = r.read_zigzag_i64().has_value(); break;
            case 3: ok = r.read_string().has_value(); break;
            case 4: ok = r.read_bytes_prefixed().has_value(); break;
            // The argument runs from 1 to 8, taken from the top three bits of plan.
            case 5: ok = r.read_count(1 + (plan >> 5)).has_value(); break;
            case 6: ok = r.read_u32_le().has_value(); break;
            default: ok = r.read_u16_le().has_value(); break;
        }
        // Stopping when nothing was consumed keeps the loop bounded by the input's length.
        if (!ok || r.position() == before) break;
        // Rotates right by three bits, so the sequence repeats after eight reads. A plan of 10
        // picks case 2, then becomes 65 and picks case 1.
        plan = static_cast<std::uint8_t>((plan >> 3) | (plan << 5));
    }
    return 0;
}
