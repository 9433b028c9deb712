// Test-side GREC writer (the program only reads GREC) and a BLAKE3 check through b3sum.
#pragma once

#include "test_support.hpp"
#include "velqa-tsb/entropy.hpp"
#include "velqa-tsb/storage.hpp"

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace velqa::tsb::testing {

// Square of "a0".."i9": file + 9 * rank, rank 0 at Red's back rank.
constexpr std::uint16_t sq(std::string_view s) { return static_cast<std::uint16_t>((s[0] - 'a') + 9 * (s[1] - '0')); }
// Packed move of "h2e2": from | to << 7.
constexpr std::uint16_t mv(std::string_view uci) {
    return static_cast<std::uint16_t>(sq(uci.substr(0, 2)) | (sq(uci.substr(2, 2)) << 7));
}

// The n-th of the 8010 moves between two different squares, as coordinate text.
inline std::string packed_uci(std::uint16_t n) {
    const unsigned from = n / 89, rest = n % 89, to = rest >= from ? rest + 1 : rest;
    const char text[] = {static_cast<char>('a' + from % 9), static_cast<char>('0' + from / 9),
                         static_cast<char>('a' + to % 9), static_cast<char>('0' + to / 9), 0};
    return text;
}

inline Bytes from_hex(std::string_view text) {
    Bytes out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9')
            v = c - '0';
        else if (c >= 'a' && c <= 'f')
            v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            v = c - 'A' + 10;
        else
            continue;
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi << 4 | v));
            hi = -1;
        }
    }
    return out;
}

// Appends the primitives of the container's binary forms.
struct ByteSink {
    Bytes b;
    ByteSink& u8(std::uint8_t v) {
        b.push_back(v);
        return *this;
    }
    ByteSink& u16(std::uint16_t v) { return u8(static_cast<std::uint8_t>(v)).u8(static_cast<std::uint8_t>(v >> 8)); }
    ByteSink& u32(std::uint32_t v) {
        return u16(static_cast<std::uint16_t>(v)).u16(static_cast<std::uint16_t>(v >> 16));
    }
    ByteSink& varint(std::uint64_t v) {
        while (v >= 0x80) {
            b.push_back(static_cast<std::uint8_t>(v | 0x80));
            v >>= 7;
        }
        return u8(static_cast<std::uint8_t>(v));
    }
    ByteSink& zigzag(std::int64_t v) {
        return varint((static_cast<std::uint64_t>(v) << 1) ^ static_cast<std::uint64_t>(v >> 63));
    }
    ByteSink& raw(std::span<const std::uint8_t> r) {
        b.insert(b.end(), r.begin(), r.end());
        return *this;
    }
    ByteSink& raw(std::string_view s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    ByteSink& text(std::string_view s) { return varint(s.size()).raw(s); }
};

inline Uuid test_record_id() {
    Uuid id{};
    for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x10 + i);
    return id;
}

struct GrecField {
    std::uint64_t id;
    Bytes value;
};
inline GrecField text_field(std::uint64_t id, std::string_view s) { return {id, Bytes(s.begin(), s.end())}; }

// One node entry of the test tree; the writer sets bits 0 and 1 from the shape.
struct GrecNode {
    std::uint16_t move = 0;
    std::uint8_t payload_flags = 0;  // bits 2..7
    Bytes payload;
    std::vector<GrecNode> children;
};

// Everything before the root flags.
inline Bytes grec_prefix(const std::vector<GrecField>& fields = {},
                         const std::vector<std::pair<std::string, std::string>>& ext = {},
                         const Uuid& id = test_record_id(), std::optional<std::string> fen = std::nullopt) {
    ByteSink s;
    s.u8(1).varint(fields.size());
    for (const auto& f : fields) s.varint(f.id).varint(f.value.size()).raw(f.value);
    s.varint(ext.size());
    for (const auto& [k, v] : ext) s.text(k).text(v);
    s.raw(id);
    if (fen)
        s.u8(0).text(*fen);
    else
        s.u8(1);
    return s.b;
}

inline void write_grec_node(ByteSink& s, const GrecNode& n, bool next_sibling, bool root) {
    std::uint8_t flags = n.payload_flags;
    if (!n.children.empty()) flags |= 0x01;
    if (next_sibling) flags |= 0x02;
    if (!root) s.u16(n.move);
    s.u8(flags).raw(n.payload);
    for (std::size_t i = 0; i < n.children.size(); ++i)
        write_grec_node(s, n.children[i], i + 1 < n.children.size(), false);
}

inline Bytes grec_record(const GrecNode& root, const std::vector<GrecField>& fields = {},
                         const std::vector<std::pair<std::string, std::string>>& ext = {},
                         const Uuid& id = test_record_id(), std::optional<std::string> fen = std::nullopt) {
    ByteSink s{grec_prefix(fields, ext, id, std::move(fen))};
    write_grec_node(s, root, false, true);
    return s.b;
}

// A line of `plies` moves below a bare root, alternating two moves so every path differs.
inline Bytes grec_chain(std::size_t plies) {
    ByteSink s{grec_prefix()};
    s.u8(plies ? 0x01 : 0x00);
    for (std::size_t i = 0; i < plies; ++i) s.u16(i % 2 ? mv("h7e7") : mv("h2e2")).u8(i + 1 < plies ? 0x01 : 0x00);
    return s.b;
}

// BLAKE3 of the bytes as b3sum prints it (64 hex digits), or empty when b3sum is missing.
inline std::string b3sum_hex(std::span<const std::uint8_t> bytes) {
    TempDir dir;
    const auto file = dir / "input.bin";
    {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    const CommandResult r = run_command("b3sum --no-names '" + file.string() + "' 2>/dev/null");
    if (r.status != 0 || r.out.size() < 64) return {};
    return r.out.substr(0, 64);
}

}  // namespace velqa::tsb::testing
