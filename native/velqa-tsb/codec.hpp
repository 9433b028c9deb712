// The strict binary codec under every binary record of the container: LEB128 varints
// (shortest form required), zigzag signed integers, little-endian fixed widths, length-
// prefixed NFC texts of at most 1 MiB and byte strings, and counted lists whose counts are
// checked against the bytes left before anything is allocated. Readers never throw; a
// failed read leaves the reader unusable. Writers append and never fail.
#pragma once

#include "velqa-tsb/error.hpp"
#include "velqa-tsb/storage.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <utility>

namespace velqa::tsb {

inline constexpr std::uint64_t kMaxTextBytes = 1'048'576;

// A read cursor over borrowed bytes.
class ByteReader {
public:
    explicit ByteReader(ByteView bytes) : bytes_(bytes) {}

    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return bytes_.size() - pos_; }
    bool at_end() const { return pos_ == bytes_.size(); }

    TsbResult<std::uint8_t> read_u8();
    TsbResult<std::uint16_t> read_u16_le();
    TsbResult<std::uint32_t> read_u32_le();
    TsbResult<std::uint64_t> read_u64_le();
    TsbResult<ByteView> read_bytes_exact(std::size_t n);
    TsbResult<std::uint64_t> read_varint_u64();
    TsbResult<std::uint32_t> read_varint_u32();
    TsbResult<std::int64_t> read_zigzag_i64();
    // A list count, accepted only if count * min_size fits in the bytes after it.
    TsbResult<std::uint64_t> read_count(std::uint64_t min_size);
    TsbResult<ByteView> read_bytes_prefixed();
    TsbResult<std::string> read_string();
    // "còn byte thừa" unless every byte was read.
    TsbStatus expect_end() const;

private:
    ByteView bytes_;
    std::size_t pos_ = 0;
};

TsbError truncated_error();

void write_u8(Bytes& out, std::uint8_t v);
void write_u16_le(Bytes& out, std::uint16_t v);
void write_u32_le(Bytes& out, std::uint32_t v);
void write_u64_le(Bytes& out, std::uint64_t v);
void write_varint_u64(Bytes& out, std::uint64_t v);
void write_zigzag_i64(Bytes& out, std::int64_t v);
void write_nfc_string(Bytes& out, std::string_view text);
void write_bytes_prefixed(Bytes& out, ByteView bytes);

// Little-endian loads and stores on raw buffers of known size.
std::uint16_t load_u16_le(const std::uint8_t* p);
std::uint32_t load_u32_le(const std::uint8_t* p);
std::uint64_t load_u64_le(const std::uint8_t* p);
void store_u16_le(std::uint8_t* p, std::uint16_t v);
void store_u32_le(std::uint8_t* p, std::uint32_t v);
void store_u64_le(std::uint8_t* p, std::uint64_t v);

// The dictionary of a version-1 library; all DICT frames of a library decode into one.
struct DictEntry {
    std::uint8_t category = 0;
    std::string text;
    std::string search_key;  // fold_search_key(text)
    bool operator==(const DictEntry&) const = default;
};

struct DictTable {
    std::map<std::uint32_t, DictEntry> by_id;
    std::map<std::pair<std::uint8_t, std::string>, std::uint32_t> by_value;
    std::uint32_t next_id = 1;  // smallest id not yet used; only grows
};

// Decodes one DICT frame payload into `dict`. An entry that fails leaves the ones before it.
TsbStatus decode_dict_table(ByteView payload, DictTable& dict);

}  // namespace velqa::tsb
