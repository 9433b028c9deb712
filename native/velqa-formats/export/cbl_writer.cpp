/*
 * Builds a whole version 3 CBL library in memory. The header and directory are sized and zeroed
 * first; then each record becomes a version 2 CBR image, gets its directory entry and is appended
 * as a padded slot area, in the same order. The GUID that each image receives goes into its entry
 * and into a running list from which the library's own GUID can be derived at the end. One record
 * that fails to build ends the export with its error.
 */
#include "velqa-formats/cbl_format.hpp"
#include "velqa-formats/cbr_format.hpp"
#include "velqa-formats/export/common.hpp"
#include "velqa-formats/export/writers.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>

namespace velqa::formats {

using record::CanonicalRecord;
using record::RecordMeta;
using record::RecordType;

namespace {

constexpr std::uint64_t kFnvBasis = 0xCBF29CE484222325ull, kFnvPrime = 0x100000001B3ull;
constexpr std::size_t kEntriesPerBlock = 128;

void put_u32(std::span<char> at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) at[k] = static_cast<char>((v >> (8 * k)) & 0xFF);
}

void put_u16(std::span<char> at, std::uint16_t v) {
    at[0] = static_cast<char>(v & 0xFF);
    at[1] = static_cast<char>(v >> 8);
}

// FNV-1a over 64 bits. The caller's basis lets one text yield different hashes, and the unsigned
// cast keeps bytes from 0x80 up from sign-extending into the high bits.
std::uint64_t fnv1a(std::string_view bytes, std::uint64_t basis) {
    std::uint64_t h = basis;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= kFnvPrime;
    }
    return h;
}

std::size_t utf16_char_size(std::string_view c) { return c.size() == 4 ? 4 : 2; }

std::optional<Guid> guid_from_hex(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    Guid g{};
    bool nonzero = false;
    for (std::size_t i = 0; i < 16; ++i) {
        const auto v = parse_export_hex(hex.substr(2 * i, 2), 0xFF);
        if (!v || hex[2 * i] == '+') return std::nullopt;
        g[i] = static_cast<std::uint8_t>(*v);
        nonzero |= *v != 0;
    }
    // Zero bytes alone stand for no GUID, as in the CBR reader, so the caller derives one.
    if (!nonzero) return std::nullopt;
    return g;
}

std::string_view meta_value(const RecordMeta& m, std::string_view key) {
    const auto it = m.source_metadata.find(key);
    return it == m.source_metadata.end() ? std::string_view() : std::string_view(it->second);
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view ws = " \t\r\n\f\v";
    const auto a = s.find_first_not_of(ws);
    if (a == std::string_view::npos) return {};
    return s.substr(a, s.find_last_not_of(ws) - a + 1);
}

// The number of the start position's move: the kept CBR word, else the FEN's move number (a
// CBL 2.1 or PGN record keeps it only there), else 1.
std::uint16_t start_move_number(const CanonicalRecord& rec) {
    // A kept word is returned as it stands, 0 included; only a FEN number of 0 is raised to 1.
    if (auto kept = parse_export_unsigned(meta_value(rec.meta, "cbr.start_move"), 0xFFFF))
        return static_cast<std::uint16_t>(*kept);
    const auto number = parse_export_unsigned(export_fen_field(rec.start_fen, 5), 0xFFFF);
    return static_cast<std::uint16_t>(number && *number > 0 ? *number : 1);
}

// Builds one version 2 record. guid is set only on success, and index goes into the text of a
// derived GUID so that equal records in one library do not share one.
std::expected<std::string, std::string> build_cbr(const CanonicalRecord& rec, std::size_t index, Guid& guid) {
    const RecordMeta& m = rec.meta;
    std::string out(cbr::kLayoutV02.header, '\0');
    std::span<char> h(out);
    std::memcpy(out.data(), cbr::kMagic.data(), cbr::kMagic.size());
    out[19] = 2;

    // The CBR reader fills an empty path from cbr.from; writing that copy back would turn it into
    // a real path, so it is left blank.
    const auto source_path = m.source_path == meta_value(m, "cbr.from") ? std::string_view()
                                                                        : std::string_view(m.source_path);
    const std::string_view texts[] = {
        meta_value(m, "cbr.script_file"),
        m.title,
        source_path,
        meta_value(m, "cbr.from"),
        m.event_class,
        m.event,
        m.round,
        m.group,
        m.table,
        m.date,
        m.site,
        m.time_rule,
        m.red,
        m.red_team,
        m.red_time,
        m.red_rating,
        m.black,
        m.black_team,
        m.black_time,
        m.black_rating,
        m.judge,
        m.recorder,
        m.annotator,
        m.annotator_contact,
        m.author,
        m.author_contact,
        m.source_created,
        m.source_modified,
        m.property,
        m.finish_type,
    };
    // texts pairs with kTextFields by position. Only the number of items is checked here, so both
    // lists must be reordered together or texts land in the wrong fields.
    static_assert(std::size(texts) == cbr::kTextFields.size());
    for (std::size_t i = 0; i < cbr::kTextFields.size(); ++i) {
        const auto& f = cbr::kTextFields[i];
        write_utf16_field(h.subspan(f.offset_v02, f.size), texts[i]);
    }
    const auto& L = cbr::kLayoutV02;
    if (m.ecco.size() == 3 && m.ecco[0] >= 'A' && m.ecco[0] <= 'E' && m.ecco[1] >= '0' && m.ecco[1] <= '9' &&
        m.ecco[2] >= '0' && m.ecco[2] <= '9')
        std::memcpy(out.data() + L.ecco, m.ecco.data(), 3);
    std::uint8_t type = 0;
    switch (m.record_type) {
        case RecordType::Full: type = 1; break;
        case RecordType::Opening: type = 2; break;
        case RecordType::Middlegame: type = 3; break;
        case RecordType::Endgame: type = 4; break;
        default: type = export_u8_key(m.source_metadata, "cbr.type_raw").value_or(0);
    }
    out[L.type] = static_cast<char>(type);
    out[L.result] = static_cast<char>(export_result_code(m, "cbr"));
    out[L.side] = static_cast<char>(export_fen_field(rec.start_fen, 1).starts_with("b") ? 2 : 1);
    put_u16(h.subspan(L.start_move, 2), start_move_number(rec));
    put_u16(h.subspan(L.h2118, 2),
            static_cast<std::uint16_t>(parse_export_hex(meta_value(m, "cbr.h2118"), 0xFFFF).value_or(0)));
    const auto board = export_board_from_fen(rec.start_fen);
    if (!board) return std::unexpected(board.error());
    for (std::size_t i = 0; i < board->size(); ++i) {
        const char c = (*board)[i];
        if (c == '.') continue;
        const bool red = c >= 'A' && c <= 'Z';
        const char upper = red ? c : static_cast<char>(c - 'a' + 'A');
        // 'R' gives 0x10 + 0 + 1 = 0x11 and 'k' gives 0x20 + 4 + 1 = 0x25, the codes the reader
        // splits into nibbles.
        out[L.board + i] = static_cast<char>((red ? 0x10 : 0x20) + cbr::kPieceLetters.find(upper) + 1);
    }
    // These four bytes lie between the end of the board, 2120 + 90 = 2210, and the moves at 2214.
    std::fill_n(out.begin() + 2210, 4, static_cast<char>(0xFF));

    const std::string comment = utf8_to_utf16le(export_comment_text(rec.root));
    // The root record carries the end flag only when there are no moves, and two equal square
    // bytes, which the reader requires of a root.
    out.push_back(static_cast<char>((rec.root.children.empty() ? 1 : 0) | (comment.empty() ? 0 : 4)));
    out.push_back(static_cast<char>(export_u8_key(rec.root.ext, "cbr.b1").value_or(0)));
    out.push_back(0);
    out.push_back(0);
    if (!comment.empty()) {
        char n[4];
        put_u32(n, static_cast<std::uint32_t>(comment.size()));
        out.append(n, 4);
        out += comment;
    }
    if (auto r = write_cbr_moves(out, rec.root.children, 0); !r) return std::unexpected(r.error());

    // After the moves: their depth check also bounds the signature's walk.
    if (auto g = m.source_guid ? guid_from_hex(*m.source_guid) : std::nullopt) {
        guid = *g;
    } else {
        std::string text = std::to_string(index) + m.title + rec.start_fen;
        move_tree_signature(rec.root, text);
        guid = derived_guid(text, 1, 2);
    }
    std::memcpy(out.data() + 20, guid.data(), guid.size());
    return out;
}

}  // namespace

void write_utf16_field(std::span<char> field, std::string_view text) {
    std::fill(field.begin(), field.end(), '\0');
    if (field.size() < 2) return;
    // Two bytes stay reserved for the closing zero unit, and the cut falls between characters: a
    // field of 32 bytes holds at most 15 units.
    const std::size_t keep = utf8_prefix_fitting(text, field.size() - 2, utf16_char_size);
    const std::string units = utf8_to_utf16le(text.substr(0, keep));
    std::copy(units.begin(), units.end(), field.begin());
}

std::string hex_pairs(std::span<const std::uint8_t> bytes) {
    std::string out;
    for (const auto b : bytes) out += fmt::format("{:02x}", b);
    return out;
}

Guid derived_guid(std::string_view text, std::uint64_t xor_high, std::uint64_t xor_low) {
    // Both halves hash the same text, so xor_high and xor_low must differ or the halves would
    // repeat each other. Stored low byte first, h1 puts 4 in the high nibble of g[7], the GUID
    // version, and h2 puts the bits 10 at the top of g[8], the variant.
    const std::uint64_t h1 = (fnv1a(text, kFnvBasis ^ xor_high) & 0x0FFFFFFFFFFFFFFFull) | 0x4000000000000000ull;
    const std::uint64_t h2 = (fnv1a(text, kFnvBasis ^ xor_low) & ~0xC0ull) | 0x80ull;
    Guid g{};
    for (int k = 0; k < 8; ++k) {
        g[k] = static_cast<std::uint8_t>(h1 >> (8 * k));
        g[8 + k] = static_cast<std::uint8_t>(h2 >> (8 * k));
    }
    return g;
}

std::string guid_identity_text(const Guid& g) {
    // The first three groups are read low byte first and the rest in byte order: bytes 00 to 0f
    // give {03020100-0504-0706-0809-0a0b0c0d0e0f}. The cast keeps the shift by 24 out of signed
    // overflow.
    const std::uint32_t a = g[0] | g[1] << 8 | g[2] << 16 | static_cast<std::uint32_t>(g[3]) << 24;
    const unsigned b = g[4] | g[5] << 8, c = g[6] | g[7] << 8;
    return fmt::format("{{{:08x}-{:04x}-{:04x}-{}-{}}}", a, b, c, hex_pairs(std::span(g).subspan(8, 2)),
                       hex_pairs(std::span(g).subspan(10, 6)));
}

std::expected<std::string, std::string> export_cbl_library(std::span<const CanonicalRecord> records) {
    // Whole blocks, at least one: 0 records give 128 entries, 129 give 256. The directory needs
    // its final size before the first slot area is appended behind it.
    const std::size_t blocks = std::max<std::size_t>(1, (records.size() + kEntriesPerBlock - 1) / kEntriesPerBlock);
    const std::size_t entries = blocks * kEntriesPerBlock;
    std::string out(cbl::kDirectoryStart + entries * cbl::kEntrySize, '\0');
    std::memcpy(out.data(), cbl::kMagic.data(), cbl::kMagic.size());
    put_u32(std::span(out).subspan(cbl::kVersionAt, 4), 3);
    put_u32(std::span(out).subspan(52, 4), 0x7FFFFFFF);
    out[56] = 1;
    // The count covers all directory entries, used or not; unused ones keep flags of 0 from the
    // initial fill.
    put_u32(std::span(out).subspan(cbl::kCountAt, 4), static_cast<std::uint32_t>(entries));
    {
        static const RecordMeta kNone;
        const RecordMeta& first = records.empty() ? kNone : records.front().meta;
        for (const auto& f : cbl::kHeaderFields) {
            std::string_view text = meta_value(first, fmt::format("cbl.{}", f.name == "name" ? "lib_name" : f.name));
            if (f.name == "name" && text.empty()) text = "Tarsu";
            write_utf16_field(std::span(out).subspan(f.offset, f.size), text);
        }
    }

    std::string guids;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const CanonicalRecord& rec = records[i];
        Guid guid;
        auto cbr = build_cbr(rec, i, guid);
        if (!cbr) return std::unexpected(cbr.error());
        guids.append(reinterpret_cast<const char*>(guid.data()), guid.size());

        const std::uint64_t pages = (cbr->size() + cbl::kPageSize - 1) / cbl::kPageSize;
        // The append at the end of the loop may move the buffer and leave this span dangling, so
        // each turn takes a fresh one and completes the entry first.
        std::span<char> entry = std::span(out).subspan(cbl::kDirectoryStart + i * cbl::kEntrySize, cbl::kEntrySize);
        put_u32(entry, cbl::kInUse | cbl::kActive | cbl::kRecord);
        const auto order = parse_export_unsigned(meta_value(rec.meta, "cbl.slot"), 0xFFFFFFFF);
        put_u32(entry.subspan(cbl::kEntryOrder, 4), order ? *order : static_cast<std::uint32_t>(i));
        put_u32(entry.subspan(cbl::kEntryPages, 4), static_cast<std::uint32_t>(pages));
        // Taken before the padding, so it is the true length of the record. The field is 8 bytes
        // wide; the upper four stay zero.
        put_u32(entry.subspan(cbl::kEntryUsed, 4), static_cast<std::uint32_t>(cbr->size()));
        write_utf16_field(entry.subspan(cbl::kEntryIdentity, cbl::kEntryListTitle - cbl::kEntryIdentity),
                          guid_identity_text(guid));
        std::string list_title;
        if (const auto it = rec.meta.source_metadata.find(std::string_view("cbl.list_title"));
            it != rec.meta.source_metadata.end())
            list_title = it->second;
        else if (!rec.meta.title.empty())
            list_title = rec.meta.title;
        else
            list_title = trim(rec.meta.red + " " + rec.meta.black);
        write_utf16_field(entry.subspan(cbl::kEntryListTitle, cbl::kListTitleSize), list_title);

        // Padding to whole pages lets a slot area be found by adding up the page counts of earlier
        // entries: 4097 bytes take 2 pages, 8192 bytes.
        cbr->resize(pages * cbl::kPageSize, '\0');
        out += *cbr;
    }

    // A GUID kept with the first record wins; otherwise the record GUIDs are hashed in order,
    // which is why this comes after the loop. The values 3 and 4 give other hash bases than the 1
    // and 2 used for records.
    Guid lib{};
    if (auto g = records.empty() ? std::nullopt : guid_from_hex(meta_value(records.front().meta, "cbl.lib_guid")))
        lib = *g;
    else
        lib = derived_guid(guids, 3, 4);
    std::memcpy(out.data() + cbl::kGuidAt, lib.data(), lib.size());
    return out;
}

}  // namespace velqa::formats
