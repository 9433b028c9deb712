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
    std::string comment_bytes;             // UTF-16LE bytes as stored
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

namespace testw {

struct CblSlot {
    std::uint8_t flags = 7;
    std::uint32_t order = 0;
    std::uint32_t pages = 1;
    std::string record;      // CBR bytes at the start of the slot area
    std::int64_t used = -1;  // -1: the record's size
    std::string list_title;  // UTF-8
    std::string identity;    // UTF-8
};

struct CblLibrary {
    std::uint32_t version = 3;
    std::string name, from, remark;  // UTF-8
    std::array<std::uint8_t, 16> guid{};
    std::int64_t count = -1;  // -1: the number of slots
};

// Version 3: header, directory, slot areas of pages * 4096 bytes.
std::string cbl_v3(const CblLibrary& lib, const std::vector<CblSlot>& slots);
// Version 0: a 576-byte header with the count, then the records back to back.
std::string cbl_v0(const std::vector<std::string>& records, std::int64_t count = -1);
// A small valid CBR version-2 record: root then one move, optional list of extra bytes.
std::string small_cbr(int from_file = 7, int from_row = 7, int to_file = 4, int to_row = 7);

// CBL 2.1 body pieces.
void put_le32(std::string& s, std::uint32_t v);
std::string cbl21_property(std::string_view bytes);
std::string cbl21_fixed(std::string_view text);
struct Cbl21Move {
    std::uint16_t ply;
    std::uint8_t from, to;
};
struct Cbl21Game {
    std::array<std::uint8_t, 32> pieces{};
    std::uint32_t a = 1, b = 1, c = 0;
    std::uint8_t d = 1;
    std::string event, title, date, red, black, comment;
    std::vector<Cbl21Move> moves;
    std::string tail;
};
std::array<std::uint8_t, 32> standard_cbl21_pieces();
std::string cbl21_record(const Cbl21Game& g);
std::string cbl21_library_part(std::uint32_t declared, std::string_view name = "Thư viện",
                               std::string_view name_bytes = {});
// The 20-byte container header and a stored (mode 0) payload.
std::string cbl21_stored(const std::string& body);

}  // namespace testw
