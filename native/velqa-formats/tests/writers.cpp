/*
 * Builds XQF, CBR and CBL files as byte strings, so that tests can make both valid input and input
 * with chosen defects. Headers start as zero-filled buffers with fields written at fixed offsets,
 * and variable parts are appended behind them. xqf_scramble works on the output of xqf_v10, and
 * the CBL writers take finished CBR records such as those from small_cbr. Length and count
 * overrides change the number written but not the data, which is how a file comes to contradict
 * itself.
 */
#include "writers.hpp"

#include <cstring>

namespace testw {
namespace {

// The 32 characters are used as a repeating key stream. Indexing with i % 32 keeps the closing
// zero byte of the array out of it.
constexpr char kNotice[] = "[(C) Copyright Mr. Dong Shiwei.]";

void put_u32(std::string& s, std::uint32_t v) {
    // Shifting writes the low byte first on any host: 0x0102 gives 02 01 00 00.
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

// Writes a length byte at `at` and the text right behind it. A len of 0 or more replaces the true
// length. The text is not cut to its slot, only at the end of the 1024-byte header, so a long one
// runs into the next slot and the order of the calls decides which bytes survive.
void slot(std::string& f, std::size_t at, const std::string& text, int len) {
    f[at] = static_cast<char>(len >= 0 ? len : static_cast<int>(text.size()));
    for (std::size_t i = 0; i < text.size() && at + 1 + i < 1024; ++i) f[at + 1 + i] = text[i];
}

// Works modulo 256. For k = 2 this is 54 * 4 + 221 = 437, which leaves 181; for k = 0 it is 221.
std::uint8_t fk(std::uint8_t k) { return static_cast<std::uint8_t>(54 * static_cast<std::uint8_t>(k * k) + 221); }

// Expects valid UTF-8, since the lead byte alone decides how many bytes are read. No byte order
// mark and no terminator are added.
std::string utf16le(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        // The lead byte gives its low 5, 4 or 3 bits and each following byte adds 6. C3 A1 gives
        // (3 << 6) | 0x21 = 0xE1, stored as E1 00.
        c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        // Code points above 0xFFFF need a surrogate pair: U+1F600 becomes D83D DE00, stored as 3D
        // D8 00 DE.
        if (c >= 0x10000) {
            c -= 0x10000;
            const char16_t hi = static_cast<char16_t>(0xD800 + (c >> 10)),
                           lo = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            out += {static_cast<char>(hi & 0xFF), static_cast<char>(hi >> 8), static_cast<char>(lo & 0xFF),
                    static_cast<char>(lo >> 8)};
        } else {
            out += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
        }
    }
    return out;
}

}  // namespace

std::array<std::uint8_t, 32> standard_xqf_pieces() {
    std::array<std::uint8_t, 32> p{};
    const int back[9] = {0, 1, 2, 3, 4, 5, 6, 7, 8};
    // Pieces 0 to 15 are Red's and 16 to 31 Black's, both in the order back rank by file, two
    // cannons, five pawns. Piece 15 is therefore the pawn on xsq(8, 3) = 83.
    for (int i = 0; i < 9; ++i) p[i] = xsq(back[i], 0), p[16 + i] = xsq(back[i], 9);
    p[9] = xsq(1, 2), p[10] = xsq(7, 2), p[25] = xsq(1, 7), p[26] = xsq(7, 7);
    for (int i = 0; i < 5; ++i) p[11 + i] = xsq(2 * i, 3), p[27 + i] = xsq(2 * i, 6);
    return p;
}

std::string xqf_v10(const XqfHeader& h, const std::vector<XqfRecord>& records) {
    std::string f(1024, '\0');
    f[0] = 'X', f[1] = 'Q', f[2] = 10;
    for (int i = 0; i < 32; ++i) f[16 + i] = static_cast<char>(h.pieces[i]);
    f[50] = static_cast<char>(h.who_play);
    f[51] = static_cast<char>(h.result);
    f[64] = static_cast<char>(h.type);
    slot(f, 80, h.title, h.title_len);
    // Offset 144 lies inside a title longer than 63 bytes (81 + 63 = 144). The slot is skipped
    // when unused, so that its zero length byte does not damage such a title.
    if (!h.title_b.empty() || h.title_b_len >= 0) slot(f, 144, h.title_b, h.title_b_len);
    // Written after title_b, so the length byte at 208 cuts an overlong second title to the 63
    // bytes from 145 to 207.
    slot(f, 208, h.event, -1);
    slot(f, 272, h.date, -1);
    slot(f, 304, h.red, -1);
    slot(f, 320, h.black, -1);
    for (const auto& r : records) {
        // The squares are stored with fixed offsets: h2e2 is 72 to 42 and becomes 96 and 74. The
        // length follows even when the comment is empty, so a record takes 8 bytes plus its
        // comment.
        f.push_back(static_cast<char>(r.from + 24));
        f.push_back(static_cast<char>(r.to + 32));
        f.push_back(static_cast<char>((r.child ? 0xF0 : 0) | (r.sibling ? 0x0F : 0)));
        f.push_back(static_cast<char>(r.annotation));
        put_u32(f, static_cast<std::uint32_t>(r.comment.size()));
        f += r.comment;
    }
    return f;
}

// Key 0 gives 0. Key 2 gives 181 * 2 = 362, which leaves 106.
std::uint8_t xqf_derived_position(std::uint8_t k) { return static_cast<std::uint8_t>(fk(k) * k); }

// Expects a whole file from xqf_v10. The header keeps its text and gets the version, the keys and
// shifted piece squares; the move records are re-encoded into the shorter form and then scrambled
// as one stream.
std::string xqf_scramble(const std::string& v10, std::uint8_t version, const XqfKeys& k) {
    std::string f = v10.substr(0, 1024);
    f[2] = static_cast<char>(version);
    f[3] = static_cast<char>(k.mask);
    for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<char>(k.key_or[i]);
    f[12] = static_cast<char>(k.sum), f[13] = static_cast<char>(k.position), f[14] = static_cast<char>(k.source),
    f[15] = static_cast<char>(k.destination);
    // The keys form a chain: S needs P and D needs S, so a position key of 0 makes all three 0.
    // Position 2, source 3 and destination 4 give P = 106, S = 190 and D = 70.
    const std::uint8_t P = xqf_derived_position(k.position);
    const std::uint8_t S = static_cast<std::uint8_t>(fk(k.source) * P);
    const std::uint8_t D = static_cast<std::uint8_t>(fk(k.destination) * S);
    // The amount added to stored comment lengths. Sum 1 and position 2 give 258 + 767 = 1025.
    const std::uint32_t R = ((k.sum * 256u + k.position) % 32000u) + 767u;
    const std::uint8_t raw[4] = {k.sum, k.position, k.source, k.destination};
    std::uint8_t B[4];
    for (int i = 0; i < 4; ++i) B[i] = static_cast<std::uint8_t>((raw[i] & k.mask) | k.key_or[i]);
    for (int i = 0; i < 32; ++i) {
        // From version 12 on the piece order is rotated as well: slot i holds piece (P + 1 + i) %
        // 32. With P = 76 slot 0 holds piece 77 % 32 = 13. The sum is computed as int, so it does
        // not wrap at 256 before the modulo.
        const std::uint8_t square = static_cast<std::uint8_t>(v10[16 + (version >= 12 ? (P + 1 + i) % 32 : i)]);
        f[16 + i] = static_cast<char>(square + P);
    }
    std::string moves;
    for (std::size_t at = 1024; at + 8 <= v10.size();) {
        const auto b0 = static_cast<std::uint8_t>(v10[at]), b1 = static_cast<std::uint8_t>(v10[at + 1]);
        const auto flags = static_cast<std::uint8_t>(v10[at + 2]), ann = static_cast<std::uint8_t>(v10[at + 3]);
        std::uint32_t len = 0;
        std::memcpy(&len, v10.data() + at + 4, 4);
        // b0 and b1 already contain the 24 and 32 added by xqf_v10, so the keys come on top of
        // them.
        moves.push_back(static_cast<char>(b0 + S));
        moves.push_back(static_cast<char>(b1 + D));
        moves.push_back(
            static_cast<char>(((flags & 0xF0) ? 0x80 : 0) | ((flags & 0x0F) ? 0x40 : 0) | (len ? 0x20 : 0)));
        moves.push_back(static_cast<char>(ann));
        // A length is stored only when the 0x20 flag is set, so a record without a comment shrinks
        // from 8 bytes to 4.
        if (len) {
            put_u32(moves, len + R);
            moves += v10.substr(at + 8, len);
        }
        at += 8 + len;
    }
    // This must run last, because i is the position in the finished move stream, counted from the
    // end of the header. Lengths and comment text are covered too.
    for (std::size_t i = 0; i < moves.size(); ++i)
        moves[i] = static_cast<char>(static_cast<std::uint8_t>(moves[i]) +
                                     (static_cast<std::uint8_t>(kNotice[i % 32]) & B[i % 4]));
    return f + moves;
}

std::array<std::uint8_t, 90> standard_cbr_board() {
    std::array<std::uint8_t, 90> b{};
    const std::uint8_t back[9] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
    // The high digit is the side, 2 for Black in rows 0 to 4 and 1 for Red, and the low digit the
    // kind of piece. Squares are indexed row * 9 + file.
    for (int x = 0; x < 9; ++x) b[x] = 0x20 | back[x], b[81 + x] = 0x10 | back[x];
    b[2 * 9 + 1] = b[2 * 9 + 7] = 0x26;
    b[7 * 9 + 1] = b[7 * 9 + 7] = 0x16;
    for (int x = 0; x < 9; x += 2) b[3 * 9 + x] = 0x27, b[6 * 9 + x] = 0x17;
    return b;
}

std::uint8_t cbr_square(std::uint8_t version, int file, int row) {
    // File 7, row 7 is 7 * 16 + 7 = 119 in version 1 and 7 * 9 + 7 = 70 in the others.
    return static_cast<std::uint8_t>(version == 1 ? file * 16 + row : row * 9 + file);
}

std::string cbr_file(const CbrHeader& h, const std::vector<CbrRecord>& records) {
    const bool v1 = h.version == 1;
    // Version 1 has a header 256 bytes shorter. Its text fields sit 128 bytes earlier and the
    // fields from type onwards 256 bytes earlier. Any other version number, 0 included, gets the
    // larger layout.
    const std::size_t H = v1 ? 1958 : 2214;
    std::string f(H, '\0');
    std::memcpy(f.data(), "CCBridge Record", 15);
    f[19] = static_cast<char>(h.version);
    auto text = [&](std::size_t at, const std::string& t) {
        const std::string u = utf16le(t);
        std::memcpy(f.data() + at, u.data(), u.size());
    };
    text(v1 ? 52 : 180, h.title);
    text(v1 ? 180 : 308, h.path);
    text(v1 ? 436 : 564, h.from);
    text(v1 ? 756 : 884, h.date);
    const std::size_t type = v1 ? 1784 : 2040, result = v1 ? 1820 : 2076, side = v1 ? 1856 : 2112,
                      start = v1 ? 1860 : 2116, board = v1 ? 1864 : 2120;
    f[type] = static_cast<char>(h.type);
    f[result] = static_cast<char>(h.result);
    f[side] = static_cast<char>(h.side);
    f[start] = static_cast<char>(h.start_move & 0xFF), f[start + 1] = static_cast<char>(h.start_move >> 8);
    f[start + 2] = static_cast<char>(h.h2118 & 0xFF), f[start + 3] = static_cast<char>(h.h2118 >> 8);
    for (int i = 0; i < 90; ++i) f[board + i] = static_cast<char>(h.board[i]);
    for (const auto& r : records) {
        f += {static_cast<char>(r.flags), static_cast<char>(r.annotation), static_cast<char>(r.from),
              static_cast<char>(r.to)};
        // r.flags is written as given and not adjusted to r.comment, so the caller must keep the
        // two in step. The marker for "use the real size" is INT32_MIN because -1 has to remain
        // available as a length to write.
        if (r.comment) {
            put_u32(f, static_cast<std::uint32_t>(r.comment_len != INT32_MIN
                                                      ? r.comment_len
                                                      : static_cast<std::int32_t>(r.comment_bytes.size())));
            f += r.comment_bytes;
        }
    }
    return f;
}

}  // namespace testw

namespace testw {

namespace {

void put_text16(std::string& f, std::size_t at, const std::string& utf8) {
    const std::string u = utf16le(utf8);
    std::memcpy(f.data() + at, u.data(), u.size());
}

}  // namespace

void put_le32(std::string& s, std::uint32_t v) { put_u32(s, v); }

std::string cbl_v3(const CblLibrary& lib, const std::vector<CblSlot>& slots) {
    // A declared count changes the number at offset 60, while the directory and the areas still
    // follow slots.size().
    const std::size_t count = lib.count >= 0 ? static_cast<std::size_t>(lib.count) : slots.size();
    std::string f(66624 + 276 * slots.size(), '\0');
    std::memcpy(f.data(), "CCBridgeLibrary", 15);
    f[16] = static_cast<char>(lib.version & 0xFF);
    f[17] = static_cast<char>((lib.version >> 8) & 0xFF);
    for (int i = 0; i < 16; ++i) f[20 + i] = static_cast<char>(lib.guid[i]);
    for (int k = 0; k < 4; ++k) f[60 + k] = static_cast<char>((count >> (8 * k)) & 0xFF);
    put_text16(f, 64, lib.name);
    put_text16(f, 576, lib.from);
    put_text16(f, 1088, lib.remark);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        const auto& s = slots[i];
        // Directory entries are 276 bytes each. Within an entry, identity has the 80 bytes from 20
        // to 99 and list_title the 176 bytes from 100 on.
        const std::size_t e = 66624 + 276 * i;
        f[e] = static_cast<char>(s.flags);
        for (int k = 0; k < 4; ++k) f[e + 4 + k] = static_cast<char>((s.order >> (8 * k)) & 0xFF);
        for (int k = 0; k < 4; ++k) f[e + 8 + k] = static_cast<char>((s.pages >> (8 * k)) & 0xFF);
        const std::uint64_t used = s.used >= 0 ? static_cast<std::uint64_t>(s.used) : s.record.size();
        for (int k = 0; k < 8; ++k) f[e + 12 + k] = static_cast<char>((used >> (8 * k)) & 0xFF);
        put_text16(f, e + 20, s.identity);
        put_text16(f, e + 100, s.list_title);
    }
    for (const auto& s : slots) {
        std::string area = s.record;
        // Pads the record with zeros to whole pages, or cuts it if the pages are too few; 0 pages
        // give an empty area.
        area.resize(static_cast<std::size_t>(s.pages) * 4096, '\0');
        f += area;
    }
    return f;
}

std::string cbl_v0(const std::vector<std::string>& records, std::int64_t count) {
    std::string f(576, '\0');
    std::memcpy(f.data(), "CCBridgeLibrary", 15);
    const auto n = static_cast<std::uint32_t>(count >= 0 ? count : static_cast<std::int64_t>(records.size()));
    for (int k = 0; k < 4; ++k) f[60 + k] = static_cast<char>((n >> (8 * k)) & 0xFF);
    // There is no directory and no length between records, so each one must show its own end.
    for (const auto& r : records) f += r;
    return f;
}

std::string small_cbr(int ff, int fr, int tf, int tr) {
    CbrHeader h;
    h.version = 2;
    h.board = standard_cbr_board();
    h.title = "Ván";
    // The root is four zero bytes and one move follows, 2214 + 8 = 2222 bytes in all, which fits a
    // single 4096-byte page. The default squares are stored as 70 and 67.
    return cbr_file(h, {{0, 0, 0, 0}, {1, 0, cbr_square(2, ff, fr), cbr_square(2, tf, tr)}});
}

std::string cbl21_property(std::string_view bytes) {
    std::string s;
    // Empty text still takes four zero bytes, so the fields behind it keep their place in the
    // sequence.
    put_u32(s, static_cast<std::uint32_t>(bytes.size()));
    s += bytes;
    return s;
}

std::string cbl21_fixed(std::string_view text) {
    std::string s(text);
    // Exactly 19 bytes without a length: shorter text is filled with zeros, longer text is cut.
    s.resize(19, '\0');
    return s;
}

std::array<std::uint8_t, 32> standard_cbl21_pieces() {
    // file + 1 in the high nibble, row + 1 (row 0 Black's back rank) in the low one.
    auto sq = [](int file, int row) { return static_cast<std::uint8_t>(((file + 1) << 4) | (row + 1)); };
    std::array<std::uint8_t, 32> p{};
    // Red comes first as in the XQF table, but rows count from Black's side, so Red's back rank is
    // row 9. File 0, row 9 is 0x1A.
    for (int i = 0; i < 9; ++i) p[i] = sq(i, 9), p[16 + i] = sq(i, 0);
    p[9] = sq(1, 7), p[10] = sq(7, 7), p[25] = sq(1, 2), p[26] = sq(7, 2);
    for (int i = 0; i < 5; ++i) p[11 + i] = sq(2 * i, 6), p[27 + i] = sq(2 * i, 3);
    return p;
}

// Fields carry no tags, so their order is the layout. The body is built first because the leading
// size depends on it.
std::string cbl21_record(const Cbl21Game& g) {
    std::string r;
    for (auto b : g.pieces) r.push_back(static_cast<char>(b));
    put_u32(r, g.a);
    r += cbl21_property(g.event);
    put_u32(r, g.b);
    r += cbl21_property(g.title);
    r += cbl21_property("");  // path
    r += cbl21_property("");  // fourth text
    r += cbl21_property("");  // site
    r += cbl21_property(g.date);
    r += cbl21_property(g.red);
    r += cbl21_property(g.black);
    put_u32(r, g.c);
    for (int i = 0; i < 4; ++i) r += cbl21_property("");
    r += cbl21_property(g.comment);
    r.push_back(static_cast<char>(g.d));
    r += cbl21_fixed("2009-02-01 17:14:04");
    r += cbl21_fixed("2009-02-01 17:14:05");
    put_u32(r, static_cast<std::uint32_t>(g.moves.size()));
    // A move takes 6 bytes: the ply with its low byte first, two squares and two constant bytes.
    for (const auto& m : g.moves) {
        r.push_back(static_cast<char>(m.ply & 0xFF));
        r.push_back(static_cast<char>(m.ply >> 8));
        r.push_back(static_cast<char>(m.from));
        r.push_back(static_cast<char>(m.to));
        r += "\x12\x34";
    }
    r += g.tail;
    std::string out;
    // The size counts its own 4 bytes and also covers g.tail.
    put_u32(out, static_cast<std::uint32_t>(r.size() + 4));
    return out + r;
}

// Non-empty name_bytes replace name, which allows a name that is not valid UTF-8. `declared` is
// written unchecked and may differ from the number of records appended later.
std::string cbl21_library_part(std::uint32_t declared, std::string_view name, std::string_view name_bytes) {
    std::string s = cbl21_property(name_bytes.empty() ? name : name_bytes);
    s += cbl21_property("nguồn");
    s += cbl21_property("");
    s += cbl21_property("người tạo");
    s += cbl21_property("");
    s += cbl21_fixed("2009-02-01 17:14:02");
    s += cbl21_fixed("2009-02-01 17:14:05");
    put_u32(s, declared);
    s += cbl21_property("ghi chú\r\nhai dòng");
    return s;
}

std::string cbl21_stored(const std::string& body) {
    std::string f = "CCBridge";
    put_u32(f, 21);
    put_u32(f, 0);
    // The 8-byte mark and three numbers make up the 20 bytes; this last number counts the body
    // without them.
    put_u32(f, static_cast<std::uint32_t>(body.size()));
    return f + body;
}

}  // namespace testw
