/*
 * Supplies random bytes and wall-clock time from the operating system, and builds and prints
 * time-ordered UUIDs from whichever EntropySource it is given.
 */
#include "velqa-tsb/entropy.hpp"

#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace velqa::tsb {

void OsEntropy::fill_random(std::span<std::uint8_t> buf) {
    std::size_t done = 0;
    while (done < buf.size()) {
        // getentropy refuses requests above 256 bytes, so larger buffers are filled in pieces.
        const std::size_t n = std::min<std::size_t>(256, buf.size() - done);
        if (::getentropy(buf.data() + done, n) != 0) {
            std::fputs("nguồn ngẫu nhiên của hệ điều hành\n", stderr);
            std::abort();
        }
        done += n;
    }
}

std::uint64_t OsEntropy::now_unix_millis() {
    struct timespec ts {};
    // A failed clock read or a time before 1970 gives 0, which callers cannot tell from the epoch
    // itself.
    if (::clock_gettime(CLOCK_REALTIME, &ts) != 0 || ts.tv_sec < 0) return 0;
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

Uuid new_uuid_v7(EntropySource& entropy) {
    Uuid id{};
    entropy.fill_random(id);
    const std::uint64_t ms = entropy.now_unix_millis();
    // Overwrites the first six random bytes with the low 48 bits of the time, highest byte first,
    // so ids from different milliseconds sort by time.
    for (int i = 0; i < 6; ++i) id[i] = static_cast<std::uint8_t>(ms >> (8 * (5 - i)));
    // Keeps the low four random bits and sets the version: 0xAB becomes 0x7B. Byte 8 likewise
    // keeps six bits.
    id[6] = static_cast<std::uint8_t>((id[6] & 0x0F) | 0x70);
    id[8] = static_cast<std::uint8_t>((id[8] & 0x3F) | 0x80);
    return id;
}

std::string uuid_to_text(const Uuid& id) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
        s.push_back(kHex[id[i] >> 4]);
        s.push_back(kHex[id[i] & 15]);
    }
    return s;
}

}  // namespace velqa::tsb
