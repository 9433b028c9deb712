/*
 * Writes where imported values came from as JSON, reads that JSON back, and decodes the source
 * bytes themselves. The struct readers read_span and read_field serve both entry forms: text goes
 * to them directly, while a parsed value is first written out as text. Both pick members by index
 * into the key arrays, so arrays and callbacks must agree. New fields go the other way, through
 * source_field_to_json into the record's "source.fields" array.
 */
#include "velqa-formats/provenance.hpp"

#include "velqa-base/charset.hpp"
#include "velqa-base/json_reader.hpp"
#include "velqa-base/json_writer.hpp"
#include "velqa-record/json_struct.hpp"

#include <array>

namespace velqa::formats {
namespace {

// The position is the enum value, and both directions cast between them: Utf8 = 3 stands for
// "utf-8". A new or moved name needs the same change in SourceTextEncoding.
constexpr std::array<std::string_view, 6> kEncodingNames = {"gb18030", "gbk", "big5", "utf-8", "utf-16le", "utf-16be"};
constexpr std::array<std::string_view, 3> kSpanKeys = {"space", "offset", "length"};
constexpr std::array<std::string_view, 5> kFieldKeys = {"name", "span", "encoding", "text", "replacement_used"};

using Read = record::StructRead;

std::expected<SourceSpan, base::JsonError> read_span(base::JsonReader& r) {
    SourceSpan span;
    auto ok = record::read_struct(r, "struct SourceSpan", kSpanKeys, 3, 0b111, [&](std::size_t i) -> Read {
        // i is the place in kSpanKeys: 0 space, 1 offset, 2 length.
        std::string& out = i == 0 ? span.space : i == 1 ? span.offset : span.length;
        return record::assign(r.read_string(), out);
    });
    if (!ok) return std::unexpected(ok.error());
    return span;
}

std::expected<SourceField, base::JsonError> read_field(base::JsonReader& r) {
    SourceField field;
    auto ok = record::read_struct(r, "struct SourceField", kFieldKeys, 5, 0b11111, [&](std::size_t i) -> Read {
        switch (i) {
            case 0: return record::assign(r.read_string(), field.name);
            case 1: return record::assign(read_span(r), field.span);
            case 2: {
                auto name = r.read_string();
                if (!name) return std::unexpected(name.error());
                auto e = encoding_from_name(*name);
                // An unknown name comes back as plain text; r.error turns it into the reader's own
                // error type, so it leaves like the other failures.
                if (!e) return std::unexpected(r.error(e.error()));
                field.encoding = *e;
                return std::monostate{};
            }
            case 3: return record::assign(r.read_string(), field.text);
            default: return record::assign(r.read_bool(), field.replacement_used);
        }
    });
    if (!ok) return std::unexpected(ok.error());
    return field;
}

template <class F>
auto from_text(std::string_view text, F&& read) -> decltype(read(std::declval<base::JsonReader&>())) {
    base::JsonReader r(text);
    auto out = read(r);
    if (!out) return out;
    // A good value is not enough: an error from finish replaces it.
    if (auto end = r.finish(); !end) return std::unexpected(end.error());
    return out;
}

// A parsed value is written out and read again so both forms share one set of rules;
// positions mean nothing for a value and are dropped.
template <class F>
auto from_value(const base::Json& value, F&& read) -> decltype(read(std::declval<base::JsonReader&>())) {
    const std::string text = base::write_json(value);
    base::JsonReadOptions opts;
    opts.max_depth = std::nullopt;
    base::JsonReader r(text, opts);
    auto out = read(r);
    if (!out) return std::unexpected(base::JsonError{out.error().message});
    return out;
}

}  // namespace

std::string_view encoding_name(SourceTextEncoding e) {
    const auto i = static_cast<std::size_t>(e);
    // A number cast from outside the enum falls back to "gb18030" instead of reading past the
    // array.
    return i < kEncodingNames.size() ? kEncodingNames[i] : kEncodingNames[0];
}

std::expected<SourceTextEncoding, std::string> encoding_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kEncodingNames.size(); ++i)
        if (kEncodingNames[i] == name) return static_cast<SourceTextEncoding>(i);
    return std::unexpected(record::unknown_variant_message(name, kEncodingNames));
}

SourceSpan make_source_span(std::string_view space, std::uint64_t offset, std::uint64_t length) {
    return SourceSpan{std::string(space), std::to_string(offset), std::to_string(length)};
}

base::Json source_span_to_json(const SourceSpan& span) {
    base::JsonObject o;
    o.emplace("space", span.space);
    o.emplace("offset", span.offset);
    o.emplace("length", span.length);
    return o;
}

base::Json source_field_to_json(const SourceField& field) {
    base::JsonObject o;
    o.emplace("name", field.name);
    o.emplace("span", source_span_to_json(field.span));
    // Stored by name, which read_field turns back with encoding_from_name.
    o.emplace("encoding", encoding_name(field.encoding));
    o.emplace("text", field.text);
    o.emplace("replacement_used", field.replacement_used);
    return o;
}

std::string source_span_json_text(const SourceSpan& span) {
    // Built by hand, so the keys and their order must match source_span_to_json. Offset 16 and
    // length 4 in the file give {"space":"file","offset":"16","length":"4"}.
    std::string out = "{\"space\":";
    base::append_json_string(out, span.space);
    out += ",\"offset\":";
    base::append_json_string(out, span.offset);
    out += ",\"length\":";
    base::append_json_string(out, span.length);
    out += '}';
    return out;
}

std::expected<SourceSpan, base::JsonError> source_span_from_json(const base::Json& value) {
    return from_value(value, read_span);
}
std::expected<SourceSpan, base::JsonError> source_span_from_json_text(std::string_view text) {
    return from_text(text, read_span);
}
std::expected<SourceField, base::JsonError> source_field_from_json(const base::Json& value) {
    return from_value(value, read_field);
}
std::expected<SourceField, base::JsonError> source_field_from_json_text(std::string_view text) {
    return from_text(text, read_field);
}

void add_source_field(record::JsonMap& extra, SourceField field) {
    // try_emplace leaves an existing list alone; a value of another type is replaced and its
    // content lost. Fields are appended in call order, equal ones included.
    auto [it, inserted] = extra.try_emplace("source.fields", base::JsonArray{});
    if (!it->second.if_array()) it->second = base::JsonArray{};
    it->second.if_array()->push_back(source_field_to_json(field));
}

void add_source_field(record::CanonicalRecord& record, SourceField field) {
    add_source_field(record.extra, std::move(field));
}

SourceText decode_source_text(SourceTextEncoding encoding, std::string_view bytes) {
    // The cast needs base::Charset to number its sets as SourceTextEncoding does.
    auto decoded = base::decode_lossy(static_cast<base::Charset>(encoding), bytes);
    std::string_view text = decoded.text;
    std::size_t skip = 0;
    while (text.substr(skip).starts_with("\xEF\xBB\xBF")) skip += 3;
    // The marks are counted through a view and removed in one erase; the view must not be used
    // afterwards, since the erase changes the string under it.
    if (skip) decoded.text.erase(0, skip);
    return SourceText{std::move(decoded.text), decoded.replaced};
}

std::string hex_text(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    // Bytes are taken unsigned, as a negative char would index before the digits. 0xAF gives 10
    // and 15, so "af".
    for (unsigned char b : bytes) {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 15]);
    }
    return out;
}

}  // namespace velqa::formats
