// Character sets of outside record files, over ICU converters.
//
// Converters (ICU names): "gb18030", "GBK" (ICU's windows-936-2000 table), "Big5" (ICU's
// windows-950-2000 table), "UTF-8", "UTF-16LE", "UTF-16BE". Lossy decoding replaces each
// malformed or unmappable sequence by one U+FFFD and says whether it did; a byte-order mark
// is kept as U+FEFF (callers decide what a mark means). Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::base {

enum class Charset : std::uint8_t { Gb18030, Gbk, Big5, Utf8, Utf16Le, Utf16Be };

struct DecodedText {
    std::string text;  // UTF-8
    bool replaced = false;
    friend bool operator==(const DecodedText&, const DecodedText&) = default;
};

DecodedText decode_lossy(Charset charset, std::string_view bytes);

// GB18030 without replacement: nullopt when any sequence is malformed.
std::optional<std::string> decode_gb18030_strict(std::string_view bytes);

struct UnmappableText {
    std::size_t offset = 0;  // byte offset in the UTF-8 input of the first character that failed
    friend bool operator==(const UnmappableText&, const UnmappableText&) = default;
};

// UTF-8 text to GB18030 bytes; fails on the first character it cannot map (malformed
// UTF-8 counts as unmappable).
std::expected<std::string, UnmappableText> encode_gb18030(std::string_view utf8);

}  // namespace velqa::base
