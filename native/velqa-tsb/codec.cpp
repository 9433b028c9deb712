/*
 * Reads and writes the integers, texts and lists that records are made of. The reader methods
 * share one cursor, and each compares the bytes left with what it needs before moving on, so short
 * input comes back as an error value. Counts, prefixed byte strings, texts and signed numbers all
 * start from the 64-bit varint read and inherit its shortest-form rule. The writers append to a
 * buffer owned by the caller. decode_dict_table chains the reader's methods to fill a table that
 * can be searched by id and by value.
 */
#include "velqa-tsb/codec.hpp"

#include "velqa-base/text.hpp"
#include "velqa-base/utf8.hpp"
#include "velqa-tsb/dict_format.hpp"
#include "velqa-tsb/text.hpp"

namespace velqa::tsb {

TsbError truncated_error() { return TsbError::bad_schema("dữ liệu bị cắt cụt"); }

TsbResult<std::uint8_t> ByteReader::read_u8() {
    if (remaining() < 1) return std::unexpected(truncated_error());
    return bytes_[pos_++];
}

TsbResult<std::uint16_t> ByteReader::read_u16_le() {
    if (remaining() < 2) return std::unexpected(truncated_error());
    const auto v = load_u16_le(bytes_.data() + pos_);
    pos_ += 2;
    return v;
}

TsbResult<std::uint32_t> ByteReader::read_u32_le() {
    if (remaining() < 4) return std::unexpected(truncated_error());
    const auto v = load_u32_le(bytes_.data() + pos_);
    pos_ += 4;
    return v;
}

TsbResult<std::uint64_t> ByteReader::read_u64_le() {
    if (remaining() < 8) return std::unexpected(truncated_error());
    const auto v = load_u64_le(bytes_.data() + pos_);
    pos_ += 8;
    return v;
}

// The result borrows from the buffer the reader was built on, so that buffer must outlive it.
// Comparing n with remaining() avoids the sum pos_ + n, which a huge n could wrap.
TsbResult<ByteView> ByteReader::read_bytes_exact(std::size_t n) {
    if (remaining() < n) return std::unexpected(truncated_error());
    ByteView v = bytes_.subspan(pos_, n);
    pos_ += n;
    return v;
}

// Groups of seven bits arrive lowest first, and the high bit says that another byte follows. AC 02
// gives 44 from the first byte plus 2 << 7 = 256, so 300.
TsbResult<std::uint64_t> ByteReader::read_varint_u64() {
    if (remaining() < 1) return std::unexpected(truncated_error());
    const std::uint8_t b0 = bytes_[pos_++];
    if ((b0 & 0x80) == 0) return b0;
    std::uint64_t value = b0 & 0x7F;
    for (int i = 1; i < 10; ++i) {
        if (remaining() < 1) return std::unexpected(truncated_error());
        const std::uint8_t b = bytes_[pos_++];
        // Nine bytes have filled bits 0 to 62, so the tenth can only supply bit 63. Testing b > 1
        // refuses both extra value bits and a continuation bit.
        if (i == 9) {
            if (b > 1) return std::unexpected(TsbError::bad_schema("varint tràn 64 bit"));
            if (b == 0) return std::unexpected(TsbError::bad_schema("varint mã hóa dư"));
            return value | (std::uint64_t{1} << 63);
        }
        value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
        if ((b & 0x80) == 0) {
            // A last byte of zero adds nothing to the value. Accepting it would give a number two
            // spellings, such as 80 00 beside 00.
            if (b == 0) return std::unexpected(TsbError::bad_schema("varint mã hóa dư"));
            return value;
        }
    }
    return value;  // not reached: the tenth byte always returns
}

TsbResult<std::uint32_t> ByteReader::read_varint_u32() {
    auto v = read_varint_u64();
    if (!v) return std::unexpected(v.error());
    if (*v > 0xFFFF'FFFFu) return std::unexpected(TsbError::bad_schema("giá trị META tràn u32"));
    return static_cast<std::uint32_t>(*v);
}

TsbResult<std::int64_t> ByteReader::read_zigzag_i64() {
    auto v = read_varint_u64();
    if (!v) return std::unexpected(v.error());
    // The low bit is the sign: ~(x) + 1 negates it, giving all ones for odd input and zero for
    // even. Thus 3 becomes 1 ^ all ones = -2, and 4 becomes 2.
    return static_cast<std::int64_t>((*v >> 1) ^ (~(*v & 1) + 1));
}

TsbResult<std::uint64_t> ByteReader::read_count(std::uint64_t min_size) {
    auto c = read_varint_u64();
    if (!c) return std::unexpected(c.error());
    const std::uint64_t r = remaining();
    // Dividing the bytes left cannot overflow, as multiplying a hostile count could. With 13 bytes
    // left and a min_size of 6, a count of 2 passes and 3 fails. A min_size of zero would bound
    // nothing, so it admits only an empty list.
    const bool ok = min_size == 0 ? *c == 0 : *c <= r / min_size;
    if (!ok) return std::unexpected(TsbError::bad_schema("số phần tử vượt dữ liệu còn lại"));
    return *c;
}

TsbResult<ByteView> ByteReader::read_bytes_prefixed() {
    auto n = read_varint_u64();
    if (!n) return std::unexpected(n.error());
    // Compared while still 64 bits wide, before the cast to size_t could shorten the length on a
    // 32-bit platform.
    if (*n > remaining()) return std::unexpected(truncated_error());
    return read_bytes_exact(static_cast<std::size_t>(*n));
}

TsbResult<std::string> ByteReader::read_string() {
    auto n = read_varint_u64();
    if (!n) return std::unexpected(n.error());
    // The size limit is tested before the bytes left, so an oversized length reports the limit
    // even when the input is also cut short.
    if (*n > kMaxTextBytes) return std::unexpected(TsbError::limit("chuỗi > 1 MiB"));
    if (*n > remaining()) return std::unexpected(truncated_error());
    const std::string_view raw(reinterpret_cast<const char*>(bytes_.data() + pos_), static_cast<std::size_t>(*n));
    pos_ += static_cast<std::size_t>(*n);
    if (!base::is_valid_utf8(raw)) return std::unexpected(TsbError::bad_schema("chuỗi không phải UTF-8"));
    // The text returned is normalised again here, so its size can differ from the stored length;
    // position() follows the stored one.
    return base::nfc(raw);
}

TsbStatus ByteReader::expect_end() const {
    if (!at_end()) return std::unexpected(TsbError::bad_schema("còn byte thừa"));
    return {};
}

void write_u8(Bytes& out, std::uint8_t v) { out.push_back(v); }

void write_u16_le(Bytes& out, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void write_u32_le(Bytes& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void write_u64_le(Bytes& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void write_varint_u64(Bytes& out, std::uint64_t v) {
    while (v >= 0x80) {
        // The cast keeps the low seven bits with the continuation bit set. 300 is written as AC
        // 02, and values below 128 skip the loop and take one byte.
        out.push_back(static_cast<std::uint8_t>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<std::uint8_t>(v));
}

void write_zigzag_i64(Bytes& out, std::int64_t v) {
    const auto u = static_cast<std::uint64_t>(v);
    // The right shift spreads the sign, giving all ones for a negative number, while the left
    // shift works on the unsigned copy to avoid signed overflow. For -2 this is -4 ^ all ones = 3,
    // so small negative numbers stay short.
    write_varint_u64(out, (u << 1) ^ static_cast<std::uint64_t>(v >> 63));
}

void write_nfc_string(Bytes& out, std::string_view text) {
    // Normalising comes first because the prefix must count the bytes really written, not those of
    // the argument.
    const std::string n = base::nfc(text);
    write_varint_u64(out, n.size());
    out.insert(out.end(), n.begin(), n.end());
}

void write_bytes_prefixed(Bytes& out, ByteView bytes) {
    write_varint_u64(out, bytes.size());
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint16_t load_u16_le(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t load_u32_le(const std::uint8_t* p) {
    // Each byte is widened before its shift; as a plain int, a top byte of 0x80 or more would be
    // shifted into the sign bit.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t load_u64_le(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(load_u32_le(p)) | (static_cast<std::uint64_t>(load_u32_le(p + 4)) << 32);
}

void store_u16_le(std::uint8_t* p, std::uint16_t v) {
    for (int i = 0; i < 2; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store_u32_le(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

void store_u64_le(std::uint8_t* p, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The table passes from payload to payload, so an id or value already taken by an earlier one
// counts as a duplicate here too.
TsbStatus decode_dict_table(ByteView payload, DictTable& dict) {
    ByteReader r(payload);
    auto count = r.read_count(dict_format::kMinEntryBytes);
    if (!count) return std::unexpected(count.error());
    for (std::uint64_t i = 0; i < *count; ++i) {
        auto id = r.read_varint_u64();
        if (!id) return std::unexpected(id.error());
        auto category = r.read_u8();
        if (!category) return std::unexpected(category.error());
        auto text = r.read_string();
        if (!text) return std::unexpected(text.error());
        // The range is checked before the id is narrowed to 32 bits; otherwise a large id could
        // wrap onto a valid one.
        if (*id == 0 || *id > dict_format::kMaxId) return std::unexpected(TsbError::bad_schema("dict_id không hợp lệ"));
        const auto id32 = static_cast<std::uint32_t>(*id);
        auto value_key = std::make_pair(*category, *text);
        if (dict.by_id.contains(id32) || dict.by_value.contains(value_key))
            return std::unexpected(TsbError::bad_schema("DICT trùng id hoặc giá trị"));
        // The highest id passes the range check but is refused here, since next_id would have to
        // move beyond the permitted range to follow it.
        if (id32 == dict_format::kMaxId)
            return std::unexpected(TsbError::limit("legacy dictionary allocator exhausted"));
        // Folded before the text is moved into the entry below, which leaves *text without a
        // dependable value.
        std::string key = fold_search_key(*text);
        dict.by_value.emplace(std::move(value_key), id32);
        dict.by_id.emplace(id32, DictEntry{*category, std::move(*text), std::move(key)});
        // Ids may come in any order, and next_id stays one above the highest: 5 and then 2 leave
        // it at 6.
        if (id32 + 1 > dict.next_id) dict.next_id = id32 + 1;
    }
    return r.expect_end();
}

}  // namespace velqa::tsb
