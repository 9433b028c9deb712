/*
 * Exports records to a CBL library in memory, then checks raw bytes and what read_cbl_library()
 * makes of them. The layout is a header, directory blocks of 128 entries, then one CBR per record,
 * each starting on a 4096-byte page; slot() turns this into offsets while every earlier record
 * fits one page. Byte checks fix the offsets and encodings, and round trips through read_back()
 * show which metadata survives.
 */
#include "export_fixture.hpp"
#include "writers.hpp"

#include "velqa-formats/cbl.hpp"
#include "velqa-formats/cbr.hpp"
#include "velqa-formats/export/writers.hpp"
#include "velqa-record/flat.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace velqa;
using namespace velqa::formats;
using exportfx::game;
using exportfx::mv;
using record::CanonicalRecord;

constexpr std::size_t kDir = 66'624, kEntry = 276, kBlock = 128 * kEntry;

// ASSERT macros return void and cannot be used in a function with a result, so a failed export is
// reported and an empty string lets the caller go on.
std::string cbl(const std::vector<CanonicalRecord>& records) {
    auto out = export_cbl_library(records);
    EXPECT_TRUE(out.has_value()) << out.error();
    return out.value_or("");
}

// Little-endian: the loop starts at the highest byte and shifts it up. The cast stops bytes from
// 0x80 upwards being sign-extended, and at() throws when the offset is past the end.
std::uint32_t u32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 3; k >= 0; --k) v = v << 8 | static_cast<unsigned char>(s.at(at + k));
    return v;
}

unsigned byte(const std::string& s, std::size_t i) { return static_cast<unsigned char>(s.at(i)); }

// A record that fails to read or to rebuild as a tree is reported and left out, so the result can
// be shorter than the library and later indexes shift.
std::vector<CanonicalRecord> read_back(const std::string& bytes) {
    auto list = read_cbl_library(bytes, 0, kNoRangeEnd, false);
    EXPECT_TRUE(list.has_value()) << list.error();
    std::vector<CanonicalRecord> out;
    for (auto& r : list.value_or(std::vector<FlatResult>{})) {
        EXPECT_TRUE(r.has_value()) << r.error();
        if (!r) continue;
        auto tree = record::unflatten_record(std::move(*r));
        EXPECT_TRUE(tree.has_value());
        if (tree) out.push_back(std::move(*tree));
    }
    return out;
}

// CBR offset of record i's slot when every slot takes one page.
std::size_t slot(std::size_t blocks, std::size_t i) { return kDir + blocks * kBlock + i * 4096; }

TEST(CblWriter, EmptyLibrary) {
    const std::string out = cbl({});
    // One directory block is written even with no records: 66,624 + 128 * 276 = 101,952 bytes.
    ASSERT_EQ(out.size(), 101'952u);
    // The explicit length keeps the NUL in the comparison; building the string from the bare
    // literal would stop before it.
    EXPECT_EQ(out.substr(0, 16), std::string("CCBridgeLibrary\0", 16));
    EXPECT_EQ(u32(out, 16), 3u);
    EXPECT_EQ(u32(out, 52), 0x7FFFFFFFu);
    EXPECT_EQ(byte(out, 56), 1u);
    EXPECT_EQ(u32(out, 60), 128u);
    // Derived from no bytes at all: python3's FNV-1a over b"" with the bases XOR 3 and 4.
    EXPECT_EQ(hex_pairs(std::span(reinterpret_cast<const std::uint8_t*>(out.data() + 20), 16)),
              "26232284e49cf24ba1232284e49cf2cb");
    // With nothing hashed, FNV-1a returns its basis cbf29ce484222325. XOR 3 ends it in 26 and XOR
    // 4 in 21, each stored low byte first. Then GUID byte 7 goes from cb to 4b, setting version 4,
    // and byte 8 from 21 to a1, setting the variant bits. Offset 27 is 20 + 7.
    EXPECT_EQ(byte(out, 27), 0x4Bu);
    EXPECT_EQ(out.substr(64, 12), std::string("T\0a\0r\0s\0u\0\0\0", 12));
    EXPECT_TRUE(read_back(out).empty());
}

TEST(CblWriter, DerivedGuidsMatchFnv1a) {
    auto rec = game({mv("h2e2")});
    rec.meta.title = "Ván 1";
    const std::string out = cbl({rec});
    // python3: FNV-1a 64 over "0" + title + start FEN + "h2e2))", bases XOR 1 and 2; the
    // library's over those 16 bytes with XOR 3 and 4.
    const std::string guid = "ffa09de2322a1e4cb4ccc24217355e90";
    EXPECT_EQ(hex_pairs(std::span(reinterpret_cast<const std::uint8_t*>(out.data() + slot(1, 0) + 20), 16)), guid);
    EXPECT_EQ(hex_pairs(std::span(reinterpret_cast<const std::uint8_t*>(out.data() + 20), 16)),
              "8ed5042aefb6ab4fad90b17d6c8291b5");
    const auto back = read_back(out);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].meta.source_guid, guid);
    // Identity: the registry text of the GUID.
    std::string identity;
    // The text is UTF-16LE, so every second byte gives its ASCII characters: 32 hex digits, four
    // dashes and two braces make 38. The first three groups are printed from little-endian bytes,
    // so ff a0 9d e2 reads e29da0ff.
    for (std::size_t i = 0; i < 38; ++i) identity.push_back(out.at(kDir + 20 + 2 * i));
    EXPECT_EQ(identity, "{e29da0ff-2a32-4c1e-b4cc-c24217355e90}");
    EXPECT_EQ(cbl({rec}), out);  // deterministic
}

TEST(CblWriter, DirectoryBlocksAndPages) {
    // 128 records fill one block exactly; one more needs a second block, which moves every record
    // page up by kBlock.
    for (const std::size_t n : {128u, 129u}) {
        std::vector<CanonicalRecord> records;
        for (std::size_t i = 0; i < n; ++i) {
            auto rec = game({mv(i % 2 ? "b2e2" : "h2e2")});
            rec.meta.title = "G" + std::to_string(i);
            records.push_back(std::move(rec));
        }
        const std::string out = cbl(records);
        const std::size_t blocks = n > 128 ? 2 : 1;
        EXPECT_EQ(u32(out, 60), 128u * blocks);
        // Slot n starts where the last record's page ends, so this shows that the last page is
        // padded in full and nothing follows it.
        EXPECT_EQ(out.size(), slot(blocks, n));
        const auto back = read_back(out);
        ASSERT_EQ(back.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(back[i].meta.title, "G" + std::to_string(i));
    }

    // A root comment of 937 characters makes the CBR exactly 4096 bytes; CBR lengths are
    // always even, so the next length is 4098.
    for (const auto& [chars, pages] : std::vector<std::pair<std::size_t, unsigned>>{{937, 1}, {938, 2}}) {
        auto rec = game();
        rec.root.comment_external = std::string(chars, 'c');
        const std::string out = cbl({rec});
        // 2218 bytes is a CBR whose root has no comment. A comment adds a 4-byte length and two
        // bytes per character here: 2218 + 4 + 2 * 937 = 4096.
        EXPECT_EQ(u32(out, kDir + 12), 2218u + 4u + 2u * chars);
        EXPECT_EQ(u32(out, kDir + 8), pages);
        EXPECT_EQ(out.size(), slot(1, 0) + 4096u * pages);
        EXPECT_EQ(read_back(out).at(0).root.comment_external, std::string(chars, 'c'));
    }
}

TEST(CblWriter, TitlesAndListTitles) {
    auto long_title = game();
    long_title.meta.title = std::string(70, 'x');
    auto astral = game();
    astral.meta.title = std::string(62, 'y') + "𝄞z";  // the clef would need units 63 and 64
    auto kept_empty = game();
    kept_empty.meta.title = "Ván";
    kept_empty.meta.source_metadata["cbl.list_title"] = "";
    auto players = game();
    players.meta.red = "A";
    auto both = game();
    both.meta.red = " Đỏ";
    both.meta.black = "Đen ";
    const std::string out = cbl({long_title, astral, kept_empty, players, both});
    const auto back = read_back(out);
    ASSERT_EQ(back.size(), 5u);
    // The title field holds 64 UTF-16 units and the last is kept for the terminator, leaving 63
    // for text.
    EXPECT_EQ(back[0].meta.title, std::string(63, 'x'));
    // After 62 units one is free but the clef needs a surrogate pair. The text stops there, and
    // the z is not moved up into the gap.
    EXPECT_EQ(back[1].meta.title, std::string(62, 'y'));
    const char* list_titles[] = {nullptr, nullptr, "", "A", "Đỏ Đen"};
    // A stored cbl.list_title wins even when empty. Otherwise the player names are trimmed and
    // joined by a space, and a lone name gets no space. The first two entries are null and must
    // not be compared, so the loop starts at 2.
    for (std::size_t i = 2; i < 5; ++i) EXPECT_EQ(back[i].meta.source_metadata.at("cbl.list_title"), list_titles[i]);
    // Without players the list title comes from the title and is not cut at 63: substr(0, 87)
    // leaves all 70 characters.
    EXPECT_EQ(back[0].meta.source_metadata.at("cbl.list_title"), std::string(70, 'x').substr(0, 87));

    // The array starts uninitialised, so the expected zeros after the text must be written by
    // write_utf16_field(). Four units leave room for three and a terminator, which is why the
    // surrogate pair after "ab" is dropped.
    std::array<char, 8> field;
    write_utf16_field(field, "ab𝄞");
    EXPECT_EQ(std::string(field.data(), 8), std::string("a\0b\0\0\0\0\0", 8));
    write_utf16_field(field, "abc");
    EXPECT_EQ(std::string(field.data(), 8), std::string("a\0b\0c\0\0\0", 8));
}

TEST(CblWriter, HeaderBytes) {
    // A FEN without a side field counts as Red to move, side byte 1. The raw value decides between
    // draw codes 3 and 4.
    const struct {
        std::string fen;
        record::GameResult result;
        const char* raw;
        unsigned side, result_byte;
    } cases[] = {
        {std::string(kStartFen), record::GameResult::Draw, "4", 1, 4},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR b - - 0 1", record::GameResult::Draw, "3", 2, 3},
        {"rnbakabnr/9/1c5c1/p1p1p1p1p/9/9/P1P1P1P1P/1C5C1/9/RNBAKABNR", record::GameResult::Black, nullptr, 1, 2},
    };
    for (const auto& c : cases) {
        auto rec = game({}, c.fen);
        rec.meta.result = c.result;
        if (c.raw) rec.meta.source_metadata["cbr.result_raw"] = c.raw;
        rec.meta.ecco = "B05";
        rec.meta.record_type = record::RecordType::Opening;
        const std::string out = cbl({rec});
        const std::size_t r = slot(1, 0);
        EXPECT_EQ(byte(out, r + 2112), c.side) << c.fen;
        EXPECT_EQ(byte(out, r + 2076), c.result_byte) << c.fen;
        EXPECT_EQ(out.substr(r + 2036, 4), std::string("B05\0", 4));
        EXPECT_EQ(byte(out, r + 2040), 2u);
        EXPECT_EQ(out.substr(r + 16, 4), std::string("\0\0\0\x02", 4));
        // The board is one byte per square, row by row from a9, so e0 is at 9 * 9 + 4 = 85 and the
        // 90 squares end at 2210.
        EXPECT_EQ(byte(out, r + 2120), 0x21u);       // Black's rook on a9
        EXPECT_EQ(byte(out, r + 2120 + 85), 0x15u);  // Red's general on e0
        EXPECT_EQ(out.substr(r + 2210, 4), "\xFF\xFF\xFF\xFF");
        EXPECT_EQ(byte(out, r + 2214), 1u);  // root: end of branch, no comment
    }
}

TEST(CblWriter, KeepsWhatTheReadersStored) {
    testw::CbrHeader h;
    h.board = testw::standard_cbr_board();
    h.side = 1;
    h.type = 9;
    h.start_move = 7;
    h.h2118 = 0xBEEF;
    h.title = "Ván cũ";
    h.from = "nguồn";
    std::vector<testw::CbrRecord> moves = {{0, 5, 0, 0},
                                           {1, 3, testw::cbr_square(2, 7, 7), testw::cbr_square(2, 4, 7)}};
    std::string file = testw::cbr_file(h, moves);
    const std::string guid = "00112233445566778899aabbccddeeff";
    // Writes 00, 11, up to ff over the GUID at offset 20, matching the hex text above.
    for (std::size_t i = 0; i < 16; ++i) file[20 + i] = static_cast<char>(i * 0x11);
    std::memcpy(file.data() + 52, "s\0c\0", 4);  // script
    auto rec = read_cbr_record(file);
    ASSERT_TRUE(rec.has_value()) << rec.error();
    ASSERT_EQ(rec->meta.source_guid, guid);
    ASSERT_EQ(rec->meta.source_path, "nguồn");

    // Copied before the cbl keys are set, so only the first record carries cbl.lib_name.
    auto second = *rec;
    second.meta.source_guid = std::string(32, '0');  // all zero: derived instead
    rec->meta.source_metadata["cbl.slot"] = "5";
    second.meta.source_metadata["cbl.slot"] = "+2";
    rec->meta.source_metadata["cbl.lib_name"] = "Thư viện";
    const std::string out = cbl({*rec, second});
    // Directory entries stay in input order. The number at entry + 4 comes from cbl.slot, where a
    // leading plus is accepted, and it decides the order on reading.
    EXPECT_EQ(u32(out, kDir + 4), 5u);
    EXPECT_EQ(u32(out, kDir + kEntry + 4), 2u);
    const std::size_t r = slot(1, 0);
    EXPECT_EQ(out.substr(r + 308, 2), std::string("\0\0", 2));  // path left empty: it was the from text
    EXPECT_EQ(byte(out, r + 2214 + 1), 5u);

    const auto back = read_back(out);
    ASSERT_EQ(back.size(), 2u);
    const auto& again = back[1];  // logical order 2 comes first
    EXPECT_NE(back[0].meta.source_guid, guid);
    EXPECT_EQ(again.meta.source_guid, guid);
    for (const char* key : {"cbr.from", "cbr.script_file", "cbr.start_move", "cbr.h2118", "cbr.type_raw"})
        EXPECT_EQ(again.meta.source_metadata.at(key), rec->meta.source_metadata.at(key)) << key;
    EXPECT_EQ(again.meta.source_metadata.at("cbl.lib_name"), "Thư viện");
    EXPECT_EQ(again.meta.source_path, "nguồn");
    EXPECT_EQ(again.root.ext.at("cbr.b1"), "5");
    EXPECT_EQ(again.root.children.at(0).ext.at("cbr.b1"), "3");
    EXPECT_EQ(again.meta.title, "Ván cũ");
}

TEST(CblWriter, Errors) {
    // One bad record fails the whole export; no partial library is returned.
    EXPECT_EQ(export_cbl_library(std::vector{game(), game({}, "9/9 w")}).error(), "Bad FEN ranks");
    EXPECT_EQ(export_cbl_library(std::vector{game({mv("j0a0")})}).error(), "Bad UCI in export: j0a0");
    EXPECT_EQ(export_cbl_library(std::vector{exportfx::long_line(513)}).error(), "Export tree too deep");
    // 512 plies is the longest line accepted, one below the failing case.
    EXPECT_TRUE(export_cbl_library(std::vector{exportfx::long_line(512)}).has_value());
}

}  // namespace
