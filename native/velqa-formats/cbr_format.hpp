// CBR, a single-game record (also the content of each CBL library slot): a header of
// zero-padded UTF-16LE texts, numbers and a 90-byte board, then the move tree.
//
//   header: "CCBridge Record\0" | version u32 big-endian @16 | GUID[16] @20 | texts ... |
//           ECCO | type | property | result | finish | side | start move u16 | h2118 u16 |
//           board[90] | moves @H (H = 2214, version 1: 1958)
//   move record: flags (1 end of branch, 2 sibling follows, 4 comment) | annotation |
//           origin | destination, then with flag 4: i32 length and UTF-16LE comment bytes
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace velqa::formats::cbr {

inline constexpr std::string_view kMagic{"CCBridge Record\0", 16};

struct Layout {
    std::size_t header;  // H: where the moves start
    std::size_t ecco, type, result, side, start_move, h2118, board;
};
inline constexpr Layout kLayoutV02{2214, 2036, 2040, 2076, 2112, 2116, 2118, 2120};
inline constexpr Layout kLayoutV1{1958, 1780, 1784, 1820, 1856, 1860, 1862, 1864};

struct TextField {
    std::string_view name;
    std::size_t offset_v02;  // offset in versions 0 and 2
    std::size_t offset_v1;   // 0: not in version 1
    std::size_t size;
};

inline constexpr std::array<TextField, 30> kTextFields = {{
    {"script", 52, 0, 128},         {"title", 180, 52, 128},
    {"path", 308, 180, 256},        {"from", 564, 436, 64},
    {"event_class", 628, 500, 64},  {"event", 692, 564, 64},
    {"round", 756, 628, 64},        {"group", 820, 692, 32},
    {"table", 852, 724, 32},        {"date", 884, 756, 64},
    {"site", 948, 820, 64},         {"time_rule", 1012, 884, 64},
    {"red", 1076, 948, 64},         {"red_team", 1140, 1012, 64},
    {"red_time", 1204, 1076, 64},   {"red_rating", 1268, 1140, 32},
    {"black", 1300, 1172, 64},      {"black_team", 1364, 1236, 64},
    {"black_time", 1428, 1300, 64}, {"black_rating", 1492, 1364, 32},
    {"judge", 1524, 0, 64},         {"recorder", 1588, 0, 64},
    {"annotator", 1652, 1396, 64},  {"annotator_contact", 1716, 1460, 64},
    {"author", 1780, 1524, 64},     {"author_contact", 1844, 1588, 64},
    {"created", 1908, 1652, 40},    {"modified", 1972, 1716, 40},
    {"property", 2044, 1788, 32},   {"finish", 2080, 1824, 32},
}};

inline constexpr std::uint8_t kFlagEnd = 1, kFlagSibling = 2, kFlagComment = 4;
inline constexpr std::string_view kPieceLetters = "RNBAKCP";  // low nibble 1..7

}  // namespace velqa::formats::cbr
