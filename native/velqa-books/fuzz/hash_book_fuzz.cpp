// libFuzzer target: the first byte picks a binary book kind (and an Intella orientation),
// the rest is the book; opened and probed at two positions. Seeds: fuzz/seeds/*.
#include "velqa-books/hash_adapters.hpp"
#include "velqa-books/hash_book.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace velqa::books;
    if (size == 0) return 0;
    const BookKind kinds[] = {BookKind::Dat, BookKind::IntellaBin, BookKind::BitstrongerBin, BookKind::Xob};
    const BookKind kind = kinds[data[0] % 4];
    auto book = open_hash_book(kind, ByteView(data + 1, size - 1));
    if (!book) return 0;
    book->intella_orientation = static_cast<IntellaOrientation>((data[0] >> 2) % 3);
    for (const char* fen : {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR w",
                            "rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C2C4/9/RNBAKABNR b"})
        (void)probe_hash_book(*book, fen);
    return 0;
}
