// libFuzzer target: the opening-book decoders (BOOK_DIR, BOOK_BLOCK scan). The first 8
// bytes, when present, are the key the block is scanned for. Seeds: fuzz/seeds/book_*.bin.
#include "velqa-tsb/book.hpp"
#include "velqa-tsb/codec.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::tsb;
    const ByteView in(data, size);
    (void)decode_book_dir(in);
    (void)find_book_record(in, ~0ull);
    if (size >= 8) (void)find_book_record(in.subspan(8), load_u64_le(data));
    return 0;
}
