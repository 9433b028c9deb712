/*
 * Converts between outside character sets and UTF-8 through ICU, whose own text form is UTF-16.
 * Decoding opens a converter, installs a callback that decides what bad input does, and runs
 * convert, which passes chunks of UTF-16 to a small sink that writes UTF-8. The lossy and strict
 * decoders differ only in that callback: one replaces and goes on, the other stops. Encoding goes
 * the other way, one character at a time. A converter holds state, so each call opens its own and
 * closes it on return.
 */
#include "velqa-base/charset.hpp"

#include "velqa-base/utf8.hpp"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <array>
#include <memory>

namespace velqa::base {
namespace {

const char* converter_name(Charset c) {
    switch (c) {
        case Charset::Gb18030: return "gb18030";
        case Charset::Gbk: return "GBK";
        case Charset::Big5: return "Big5";
        case Charset::Utf8: return "UTF-8";
        case Charset::Utf16Le: return "UTF-16LE";
        case Charset::Utf16Be: return "UTF-16BE";
    }
    return "UTF-8";
}

struct CloseConverter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Gives null when ICU can't open the converter; each caller has its own answer to that.
Converter open_converter(Charset c) {
    UErrorCode err = U_ZERO_ERROR;
    Converter conv(ucnv_open(converter_name(c), &err));
    if (U_FAILURE(err)) return nullptr;
    return conv;
}

// One U+FFFD per malformed or unassigned sequence, and a note that it happened.
void to_u_replace(const void* context, UConverterToUnicodeArgs* args, const char*, int32_t,
                  UConverterCallbackReason reason, UErrorCode* err) {
    // Closing the converter also calls this, and without the return it would mark clean text as
    // replaced.
    if (reason > UCNV_IRREGULAR) return;  // reset, close, clone
    *static_cast<bool*>(const_cast<void*>(context)) = true;
    // Clearing the error below is what lets the converter go on past the bad sequence.
    static constexpr UChar kReplacement = 0xFFFD;
    *err = U_ZERO_ERROR;
    ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, err);
}

// UTF-16 units to UTF-8; a high surrogate at the end of a chunk waits for the next one.
struct Utf16ToUtf8 {
    std::string& out;
    // Zero means nothing is waiting, which is unambiguous because 0 is not a surrogate.
    char16_t pending = 0;

    void push(const UChar* units, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = units[i];
            // The waiting high surrogate is settled first. For D83D D83D DE00 the first has no
            // partner and gives U+FFFD, then the second waits and joins DE00 as U+1F600.
            if (pending) {
                const char16_t hi = pending;
                pending = 0;
                if (U16_IS_TRAIL(u)) {
                    append_utf8(out, U16_GET_SUPPLEMENTARY(hi, u));
                    continue;
                }
                append_utf8(out, 0xFFFD);
            }
            if (U16_IS_LEAD(u))
                pending = u;
            else if (U16_IS_TRAIL(u))
                append_utf8(out, 0xFFFD);
            else
                append_utf8(out, u);
        }
    }
    void finish() {
        // A high surrogate still waiting at the end of the input has no partner to come.
        if (pending) append_utf8(out, 0xFFFD);
        pending = 0;
    }
};

// Runs the converter over the bytes in chunks; false when the converter stopped on an error.
bool convert(UConverter* conv, std::string_view bytes, std::string& out) {
    std::array<UChar, 16384> buf;
    Utf16ToUtf8 sink{out};
    const char* src = bytes.data();
    const char* const end = bytes.data() + bytes.size();
    for (;;) {
        UChar* target = buf.data();
        UErrorCode err = U_ZERO_ERROR;
        // The flush flag is true on every call because all the input is at hand, so a sequence cut
        // off at the end counts as an error instead of being held back. ICU moves src forward, and
        // the next round resumes there.
        ucnv_toUnicode(conv, &target, buf.data() + buf.size(), &src, end, nullptr, true, &err);
        // Units are taken before the error is looked at, since a full buffer is reported as an
        // error although its content is good.
        sink.push(buf.data(), static_cast<std::size_t>(target - buf.data()));
        if (err == U_BUFFER_OVERFLOW_ERROR) continue;
        if (U_FAILURE(err)) return false;
        break;
    }
    sink.finish();
    return true;
}

}  // namespace

DecodedText decode_lossy(Charset charset, std::string_view bytes) {
    DecodedText result;
    // Two-byte Chinese characters usually take three bytes in UTF-8, so 100 bytes may become 150.
    result.text.reserve(bytes.size() + bytes.size() / 2);
    Converter conv = open_converter(charset);
    if (!conv) {  // ICU data missing: nothing can be read
        // Empty input loses nothing, so it is not marked as replaced even without a converter.
        result.replaced = !bytes.empty();
        if (result.replaced) append_utf8(result.text, 0xFFFD);
        return result;
    }
    UErrorCode err = U_ZERO_ERROR;
    // The callback writes straight into the result's flag, so result must outlive the converter;
    // being declared first, it does.
    ucnv_setToUCallBack(conv.get(), to_u_replace, &result.replaced, nullptr, nullptr, &err);
    convert(conv.get(), bytes, result.text);
    return result;
}

std::optional<std::string> decode_gb18030_strict(std::string_view bytes) {
    Converter conv = open_converter(Charset::Gb18030);
    if (!conv) return std::nullopt;
    UErrorCode err = U_ZERO_ERROR;
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 2);
    // On failure out may already hold the text before the bad sequence, which is dropped.
    if (!convert(conv.get(), bytes, out)) return std::nullopt;
    return out;
}

std::expected<std::string, UnmappableText> encode_gb18030(std::string_view utf8) {
    // The decoding below reads continuation bytes without checking them, so malformed input has to
    // be turned away here.
    if (auto ok = validate_utf8(utf8); !ok) return std::unexpected(UnmappableText{ok.error().valid_up_to});
    Converter conv = open_converter(Charset::Gb18030);
    if (!conv) return std::unexpected(UnmappableText{0});
    UErrorCode err = U_ZERO_ERROR;
    // ICU's default would put a substitute character in the output; stopping makes the failure
    // visible.
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
    std::string out;
    std::array<char, 16384> buf;
    // One code point at a time keeps the failing offset exact; texts here are short fields.
    std::size_t i = 0;
    while (i < utf8.size()) {
        std::size_t len = 1;
        const auto b = static_cast<unsigned char>(utf8[i]);
        if (b >= 0xF0)
            len = 4;
        else if (b >= 0xE0)
            len = 3;
        else if (b >= 0xC0)
            len = 2;
        std::array<UChar, 2> units;
        char32_t cp = b;
        if (len == 2)
            cp = b & 0x1F;
        else if (len == 3)
            cp = b & 0x0F;
        else if (len == 4)
            cp = b & 0x07;
        // Each continuation byte adds six bits. E4 B8 AD starts as 4, becomes 0x138 and ends as
        // 0x4E2D.
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        int32_t n = 0;
        UBool bad = false;
        U16_APPEND(units.data(), n, 2, static_cast<UChar32>(cp), bad);
        const UChar* src = units.data();
        char* target = buf.data();
        // ICU functions return at once when handed an earlier error, so the code is reset for each
        // character.
        err = U_ZERO_ERROR;
        ucnv_fromUnicode(conv.get(), &target, buf.data() + buf.size(), &src, units.data() + n, nullptr,
                         i + len == utf8.size(), &err);
        // i still points at the first byte of the failing character, which is the offset the
        // caller gets.
        if (U_FAILURE(err) || bad) return std::unexpected(UnmappableText{i});
        out.append(buf.data(), static_cast<std::size_t>(target - buf.data()));
        i += len;
    }
    return out;
}

}  // namespace velqa::base
