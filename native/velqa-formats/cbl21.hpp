// CBL 2.1 reader (container layout in cbl_format.hpp): the container, stored or
// zlib-compressed, expands to a body of library properties and then size-prefixed records
// with a piece list, texts in a legacy character set, 6-byte move entries and a tail of
// comment lines. Provenance counts in the expanded body (space "expanded-body").
#pragma once

#include "velqa-formats/provenance.hpp"
#include "velqa-record/flat.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::formats {

// The expanded body. Inflating grows the buffer as output comes, never past the declared
// size, so a small file cannot claim a large allocation.
std::expected<std::string, std::string> open_cbl21_container(std::string_view bytes);

// Never a whole-file error: failures of the library part or the record sequence are
// entries of the list.
std::vector<std::expected<record::FlatRecord, std::string>> read_cbl21_library(std::string_view body,
                                                                               SourceTextEncoding encoding);
// One record, from its size word to its end, at `base` in the body.
std::expected<record::FlatRecord, std::string> read_cbl21_record(std::string_view bytes, std::uint64_t base,
                                                                 SourceTextEncoding encoding);

// The earlier revision's reading of a whole CBL 2.1 file: any nonzero mode is zlib, a stored
// payload may be followed by other bytes, texts in GB18030 keep a leading U+FEFF, no
// provenance, the side byte alone, moves through the tree builder, and the comment tail cut
// at CR LF only. Records in tree form; a container or header error is a list of one.
std::vector<std::expected<record::CanonicalRecord, std::string>> read_cbl21_library_earlier(std::string_view bytes);

// The read state shared by the field readers.
struct Cbl21Cursor {
    std::string_view bytes;
    std::uint64_t pos = 0;
    std::uint64_t base = 0;
    SourceTextEncoding encoding = SourceTextEncoding::Gb18030;
    std::vector<SourceField> fields;
    bool replaced = false;
    // The earlier revision: GB18030 and UTF-8 texts keep a leading U+FEFF, no fields kept,
    // and a 19-byte field's replacement leaves `replaced` alone.
    bool earlier = false;
};

std::expected<std::uint32_t, std::string> read_cbl21_u32(Cbl21Cursor& c);
// The text cut at its first NUL; `clean` also trims it.
std::expected<std::string, std::string> read_cbl21_property(Cbl21Cursor& c, bool clean = false);
std::expected<std::string, std::string> read_cbl21_fixed(Cbl21Cursor& c);

std::string library_fields_json(std::span<const SourceField> fields);

}  // namespace velqa::formats
