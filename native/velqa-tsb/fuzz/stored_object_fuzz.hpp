// Shared body of the stored-object fuzz targets: the input as raw bytes, behind the TBV
// prefix, and as a few (position, byte) pairs written over a known good text. What decodes must
// encode and decode back to the same value.
#pragma once

#include "velqa-tsb/storage.hpp"

#include <cstdlib>
#include <string_view>

namespace velqa::tsb {

template <class Decode, class Encode>
void fuzz_stored_object(const std::uint8_t* data, std::size_t size, std::string_view seed, Decode decode,
                        Encode encode) {
    auto check = [&](ByteView b) {
        auto v = decode(b);
        if (!v) return;
        auto blob = encode(*v);
        if (!blob) return;  // values nested too deep for a blob
        auto back = decode(ByteView(*blob));
        if (!back || *back != *v) std::abort();
    };
    const ByteView in(data, size);
    check(in);
    Bytes blob{0xC5, 0x01};
    blob.insert(blob.end(), in.begin(), in.end());
    check(blob);
    // A few edits only, so that most texts stay valid far enough to reach the deep readers.
    if (size == 0) return;
    Bytes text(seed.begin(), seed.end());
    const std::size_t edits = 1 + data[0] % 4;
    for (std::size_t e = 0, i = 1; e < edits && i + 1 < size; ++e, i += 2)
        text[data[i] * text.size() / 256] = data[i + 1];
    check(text);
}

}  // namespace velqa::tsb
