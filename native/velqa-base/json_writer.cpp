/*
 * Builds JSON text by appending to one string, either from single calls or by walking a whole Json
 * tree. A stack of open containers holds how many members each has so far, which decides commas,
 * line breaks and indentation. Scalars and container openings first pass through before_value,
 * which writes the separator an array element needs. In an object, key writes that separator
 * instead and sets a flag that the following value clears.
 */
#include "velqa-base/json_writer.hpp"

#include <charconv>
#include <cmath>

namespace velqa::base {

void append_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t run = 0;  // start of the bytes not yet copied
    for (std::size_t i = 0; i < s.size(); ++i) {
        // Unsigned, so UTF-8 bytes from 0x80 up compare as large values and stay in the run
        // instead of looking like control characters.
        const auto c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(s.data() + run, s.size() - run);
    out += '"';
}

void append_json_double(std::string& out, double d) {
    if (!std::isfinite(d)) {
        out += "null";
        return;
    }
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
    std::string_view text(buf, static_cast<std::size_t>(end - buf));
    out += text;
    // Keep it a float on reading: "1" would come back as an integer.
    if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
}

void JsonWriter::newline_indent(std::size_t level) {
    out_ += '\n';
    out_.append(level * 2, ' ');
}

// At the top level no frame is open, so nothing is written. The count is tested before it is
// raised, so the first element gets no comma.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (frames_.empty()) return;
    Frame& f = frames_.back();
    if (f.count++ > 0) out_ += ',';
    if (style_ == JsonStyle::Pretty) newline_indent(frames_.size());
}

// Needs an open object, since it reads the innermost frame unconditionally. The member is counted
// here and not again by its value, because before_value returns early once after_key_ is set.
void JsonWriter::key(std::string_view k) {
    Frame& f = frames_.back();
    if (f.count++ > 0) out_ += ',';
    if (style_ == JsonStyle::Pretty) newline_indent(frames_.size());
    append_json_string(out_, k);
    out_ += style_ == JsonStyle::Pretty ? ": " : ":";
    after_key_ = true;
}

void JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    frames_.push_back({true});
}

void JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    frames_.push_back({false});
}

void JsonWriter::end_container(char c) {
    const Frame f = frames_.back();
    frames_.pop_back();
    // The frame is popped first, so the bracket lines up with the line that opened the container:
    // closing the second level indents by one level, two spaces. A count of zero keeps {} and []
    // on one line.
    if (style_ == JsonStyle::Pretty && f.count > 0) newline_indent(frames_.size());
    out_ += c;
}

void JsonWriter::end_object() { end_container('}'); }
void JsonWriter::end_array() { end_container(']'); }

void JsonWriter::null() {
    before_value();
    out_ += "null";
}

void JsonWriter::boolean(bool b) {
    before_value();
    out_ += b ? "true" : "false";
}

void JsonWriter::int64(std::int64_t n) {
    before_value();
    // The longest value, -9223372036854775808, takes 20 characters, so the conversion always fits.
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
}

void JsonWriter::uint64(std::uint64_t n) {
    before_value();
    char buf[24];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, n);
    out_.append(buf, end);
}

void JsonWriter::float64(double d) {
    before_value();
    append_json_double(out_, d);
}

void JsonWriter::string(std::string_view s) {
    before_value();
    append_json_string(out_, s);
}

// Recurses once per nesting level, so stack use grows with the depth of the tree.
void JsonWriter::value(const Json& v) {
    switch (v.kind()) {
        case Json::Kind::Null: null(); break;
        case Json::Kind::Bool: boolean(*v.if_bool()); break;
        case Json::Kind::Int: int64(*v.if_int()); break;
        case Json::Kind::Uint: uint64(*v.if_uint()); break;
        case Json::Kind::Float: float64(*v.if_float()); break;
        case Json::Kind::String: string(*v.if_string()); break;
        case Json::Kind::Array:
            begin_array();
            for (const Json& e : *v.if_array()) value(e);
            end_array();
            break;
        case Json::Kind::Object:
            begin_object();
            for (const auto& [k, e] : *v.if_object()) {
                key(k);
                value(e);
            }
            end_object();
            break;
    }
}

std::string write_json(const Json& value, JsonStyle style) {
    JsonWriter w(style);
    w.value(value);
    return w.take();
}

}  // namespace velqa::base
