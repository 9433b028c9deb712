#include "writers.hpp"

#include <cstring>

namespace testw {
namespace {

constexpr char kNotice[] = "[(C) Copyright Mr. Dong Shiwei.]";

void put_u32(std::string& s, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) s.push_back(static_cast<char>((v >> (8 * k)) & 0xFF));
}

void slot(std::string& f, std::size_t at, const std::string& text, int len) {
    f[at] = static_cast<char>(len >= 0 ? len : static_cast<int>(text.size()));
    for (std::size_t i = 0; i < text.size() && at + 1 + i < 1024; ++i) f[at + 1 + i] = text[i];
}

std::uint8_t fk(std::uint8_t k) { return static_cast<std::uint8_t>(54 * static_cast<std::uint8_t>(k * k) + 221); }

std::string utf16le(const std::string& utf8) {
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        char32_t c;
        std::size_t len = b < 0x80 ? 1 : b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
        c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += len;
        if (c >= 0x10000) {
            c -= 0x10000;
            const char16_t hi = static_cast<char16_t>(0xD800 + (c >> 10)), lo = static_cast<char16_t>(0xDC00 + (c & 0x3FF));
            out += {static_cast<char>(hi & 0xFF), static_cast<char>(hi >> 8), static_cast<char>(lo & 0xFF), static_cast<char>(lo >> 8)};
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
    if (!h.title_b.empty() || h.title_b_len >= 0) slot(f, 144, h.title_b, h.title_b_len);
    slot(f, 208, h.event, -1);
    slot(f, 272, h.date, -1);
    slot(f, 304, h.red, -1);
    slot(f, 320, h.black, -1);
    for (const auto& r : records) {
        f.push_back(static_cast<char>(r.from + 24));
        f.push_back(static_cast<char>(r.to + 32));
        f.push_back(static_cast<char>((r.child ? 0xF0 : 0) | (r.sibling ? 0x0F : 0)));
        f.push_back(static_cast<char>(r.annotation));
        put_u32(f, static_cast<std::uint32_t>(r.comment.size()));
        f += r.comment;
    }
    return f;
}

std::uint8_t xqf_derived_position(std::uint8_t k) { return static_cast<std::uint8_t>(fk(k) * k); }

std::string xqf_scramble(const std::string& v10, std::uint8_t version, const XqfKeys& k) {
    std::string f = v10.substr(0, 1024);
    f[2] = static_cast<char>(version);
    f[3] = static_cast<char>(k.mask);
    for (int i = 0; i < 4; ++i) f[8 + i] = static_cast<char>(k.key_or[i]);
    f[12] = static_cast<char>(k.sum), f[13] = static_cast<char>(k.position), f[14] = static_cast<char>(k.source),
    f[15] = static_cast<char>(k.destination);
    const std::uint8_t P = xqf_derived_position(k.position);
    const std::uint8_t S = static_cast<std::uint8_t>(fk(k.source) * P);
    const std::uint8_t D = static_cast<std::uint8_t>(fk(k.destination) * S);
    const std::uint32_t R = ((k.sum * 256u + k.position) % 32000u) + 767u;
    const std::uint8_t raw[4] = {k.sum, k.position, k.source, k.destination};
    std::uint8_t B[4];
    for (int i = 0; i < 4; ++i) B[i] = static_cast<std::uint8_t>((raw[i] & k.mask) | k.key_or[i]);
    for (int i = 0; i < 32; ++i) {
        const std::uint8_t square = static_cast<std::uint8_t>(v10[16 + (version >= 12 ? (P + 1 + i) % 32 : i)]);
        f[16 + i] = static_cast<char>(square + P);
    }
    std::string moves;
    for (std::size_t at = 1024; at + 8 <= v10.size();) {
        const auto b0 = static_cast<std::uint8_t>(v10[at]), b1 = static_cast<std::uint8_t>(v10[at + 1]);
        const auto flags = static_cast<std::uint8_t>(v10[at + 2]), ann = static_cast<std::uint8_t>(v10[at + 3]);
        std::uint32_t len = 0;
        std::memcpy(&len, v10.data() + at + 4, 4);
        moves.push_back(static_cast<char>(b0 + S));
        moves.push_back(static_cast<char>(b1 + D));
        moves.push_back(static_cast<char>(((flags & 0xF0) ? 0x80 : 0) | ((flags & 0x0F) ? 0x40 : 0) | (len ? 0x20 : 0)));
        moves.push_back(static_cast<char>(ann));
        if (len) {
            put_u32(moves, len + R);
            moves += v10.substr(at + 8, len);
        }
        at += 8 + len;
    }
    for (std::size_t i = 0; i < moves.size(); ++i)
        moves[i] = static_cast<char>(static_cast<std::uint8_t>(moves[i]) + (static_cast<std::uint8_t>(kNotice[i % 32]) & B[i % 4]));
    return f + moves;
}

std::array<std::uint8_t, 90> standard_cbr_board() {
    std::array<std::uint8_t, 90> b{};
    const std::uint8_t back[9] = {1, 2, 3, 4, 5, 4, 3, 2, 1};
    for (int x = 0; x < 9; ++x) b[x] = 0x20 | back[x], b[81 + x] = 0x10 | back[x];
    b[2 * 9 + 1] = b[2 * 9 + 7] = 0x26;
    b[7 * 9 + 1] = b[7 * 9 + 7] = 0x16;
    for (int x = 0; x < 9; x += 2) b[3 * 9 + x] = 0x27, b[6 * 9 + x] = 0x17;
    return b;
}

std::uint8_t cbr_square(std::uint8_t version, int file, int row) {
    return static_cast<std::uint8_t>(version == 1 ? file * 16 + row : row * 9 + file);
}

std::string cbr_file(const CbrHeader& h, const std::vector<CbrRecord>& records) {
    const bool v1 = h.version == 1;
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
        f += {static_cast<char>(r.flags), static_cast<char>(r.annotation), static_cast<char>(r.from), static_cast<char>(r.to)};
        if (r.comment) {
            put_u32(f, static_cast<std::uint32_t>(r.comment_len != INT32_MIN ? r.comment_len : static_cast<std::int32_t>(r.comment_bytes.size())));
            f += r.comment_bytes;
        }
    }
    return f;
}

}  // namespace testw
