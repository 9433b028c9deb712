// Test writers of the binary book layouts and of Bookinfo files, little-endian as the books
// store them. Checked against hand-written bytes in hash_book_test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace velqa::books::testing {

using Bytes = std::vector<std::uint8_t>;

inline void le(Bytes& out, std::uint64_t v, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

struct DatRecord {
    std::uint32_t key;
    std::uint16_t move;  // low byte from, high byte to
    std::uint16_t value;
};
inline Bytes dat_book(std::vector<DatRecord> records) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    Bytes out;
    for (const auto& r : records) {
        le(out, r.key, 4);
        le(out, r.move, 2);
        le(out, r.value, 2);
    }
    return out;
}

struct IntellaRecord {
    std::uint64_t key;
    std::uint16_t move;  // high byte from, low byte to
    std::uint16_t flags = 0;
    std::uint32_t dword12 = 0, dword16 = 0, dword20 = 0;
    std::int32_t score = 0;
};
inline Bytes intella_book(std::vector<IntellaRecord> records) {
    std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.key < b.key; });
    Bytes out;
    for (const auto& r : records) {
        le(out, r.key, 8);
        le(out, r.move, 2);
        le(out, r.flags, 2);
        le(out, r.dword12, 4);
        le(out, r.dword16, 4);
        le(out, r.dword20, 4);
        le(out, static_cast<std::uint32_t>(r.score), 4);
    }
    return out;
}

struct BitstrongerRow {
    std::uint64_t key;
    std::uint8_t side;
    std::string uci;
};
inline Bytes bitstronger_book(const std::vector<BitstrongerRow>& rows) {
    Bytes out;
    for (const auto& r : rows) {
        le(out, r.key, 8);
        out.push_back(r.side);
        out.insert(out.end(), r.uci.begin(), r.uci.end());
    }
    return out;
}

struct XobRecord {
    std::uint64_t key;
    std::uint16_t value;
};
inline Bytes xob_book(std::vector<XobRecord> red, std::vector<XobRecord> black, bool sort = true) {
    auto by_key = [](const auto& a, const auto& b) { return a.key < b.key; };
    if (sort) {
        std::sort(red.begin(), red.end(), by_key);
        std::sort(black.begin(), black.end(), by_key);
    }
    Bytes out;
    le(out, 13579, 2);
    out.resize(8, 0);
    le(out, red.size(), 8);
    le(out, black.size(), 8);
    out.resize(128, 0);
    for (const auto* section : {&red, &black})
        for (const auto& r : *section) {
            le(out, r.key, 8);
            le(out, r.value, 2);
        }
    return out;
}

struct BookinfoGameSpec {
    std::uint8_t result;
    std::string title;  // raw bytes (GBK)
    std::vector<std::uint16_t> moves;
};
inline Bytes bookinfo_file(const std::vector<BookinfoGameSpec>& games, int extra_moves = 0, int trailing = 0) {
    Bytes body;
    std::uint32_t moves = 0;
    for (const auto& g : games) {
        const std::uint32_t L = static_cast<std::uint32_t>(6 + g.title.size() + 2 * g.moves.size());
        le(body, L, 4);
        body.push_back(g.result);
        body.insert(body.end(), g.title.begin(), g.title.end());
        body.push_back(0);
        for (auto m : g.moves) le(body, m, 2);
        moves += static_cast<std::uint32_t>(g.moves.size());
    }
    body.resize(body.size() + static_cast<std::size_t>(trailing), 0);
    Bytes out;
    le(out, games.size(), 4);
    le(out, moves + static_cast<std::uint32_t>(extra_moves), 4);
    le(out, 12 + body.size(), 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// Mailbox square of (FEN row, file): row 3 is the first FEN rank.
inline std::uint8_t mailbox(int row, int file) { return static_cast<std::uint8_t>((3 + row) * 16 + 3 + file); }
// A coordinate move as DAT stores it (low byte from, high byte to) and as Intella and
// Bookinfo store it (high byte from, low byte to, rows counted from Red's side).
inline std::uint16_t dat_move(const char* uci) {
    const std::uint8_t from = mailbox(9 - (uci[1] - '0'), uci[0] - 'a'), to = mailbox(9 - (uci[3] - '0'), uci[2] - 'a');
    return static_cast<std::uint16_t>(from | (to << 8));
}
inline std::uint16_t red_move(const char* uci) {
    auto sq = [](char f, char r) { return static_cast<std::uint8_t>((3 + (r - '0')) * 16 + 3 + (f - 'a')); };
    return static_cast<std::uint16_t>((sq(uci[0], uci[1]) << 8) | sq(uci[2], uci[3]));
}

}  // namespace velqa::books::testing
