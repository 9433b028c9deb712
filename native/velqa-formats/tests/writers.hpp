// Test-side writers of XQF and CBR files, from the formats' tables; a scrambler turns a
// version-10 XQF file into a scrambled version (11 and later) with given keys.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace testw {

// Squares as the XQF format counts them: file * 10 + rank (rank 0 on Red's side).
constexpr std::uint8_t xsq(int file, int rank) { return static_cast<std::uint8_t>(file * 10 + rank); }

struct XqfRecord {
    std::uint8_t from = 0, to = 0;  // ignored for the root
    bool child = false, sibling = false;
    std::string comment;
    std::uint8_t annotation = 0;
};

struct XqfHeader {
    std::array<std::uint8_t, 32> pieces{};  // squares, 90+ absent
    std::uint8_t who_play = 0, result = 0, type = 0;
    std::string title, title_b, event, date, red, black;
    int title_len = -1, title_b_len = -1;  // length bytes when they must differ from the text
};

std::array<std::uint8_t, 32> standard_xqf_pieces();
// A version-10 file: keys zero, every record followed by its comment length.
std::string xqf_v10(const XqfHeader& h, const std::vector<XqfRecord>& records);

struct XqfKeys {
    std::uint8_t mask = 0xFF, sum = 0, position = 0, source = 0, destination = 0;
    std::array<std::uint8_t, 4> key_or{};
};
// The same game in `version` (11 to 18), scrambled with the keys.
std::string xqf_scramble(const std::string& v10, std::uint8_t version, const XqfKeys& keys);
std::uint8_t xqf_derived_position(std::uint8_t position_key);

struct CbrRecord {
    std::uint8_t flags = 0, annotation = 0, from = 0, to = 0;
    bool comment = false;
    std::string comment_bytes;  // UTF-16LE bytes as stored
    std::int32_t comment_len = INT32_MIN;  // INT32_MIN: the bytes' size
};

struct CbrHeader {
    std::uint8_t version = 2;
    std::array<std::uint8_t, 90> board{};
    std::uint8_t side = 0, type = 0, result = 0;
    std::uint16_t start_move = 1, h2118 = 0;
    std::string title, from, path, date;  // UTF-8, written as UTF-16LE
};

std::array<std::uint8_t, 90> standard_cbr_board();
// Square code of a version: 0 and 2 row * 9 + file, 1 file * 16 + row (row 0 Black's side).
std::uint8_t cbr_square(std::uint8_t version, int file, int row);
std::string cbr_file(const CbrHeader& h, const std::vector<CbrRecord>& records);

}  // namespace testw
