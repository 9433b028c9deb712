/*
 * Walks a JSON value recursively and appends its text to one output string, so that equal values
 * give equal bytes for hashing. `canonical_json` starts the walk. Strings and object keys share
 * one escaping routine, and doubles go through `canonical_double`, which takes the shortest digits
 * from the standard library and places the point itself. No state outlives a call.
 */
#include "velqa-lesson/canonical_json.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

#include <fmt/format.h>

namespace velqa::lesson {

void append_canonical_json_string(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    // Runs of bytes that need no escape are appended whole.
    std::size_t run = 0;
    // `run` marks the first byte not yet written. For a"b the quote at index 1 flushes a, writes
    // the escape and sets `run` to 2; b follows after the loop.
    for (std::size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        // The unsigned cast above matters: UTF-8 bytes from 0x80 up would look negative in a
        // signed char and be escaped as controls.
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out.append(s.substr(run, i - run));
        run = i + 1;
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case 0x08: out += "\\b"; break;
            case 0x0C: out += "\\f"; break;
            case 0x0A: out += "\\n"; break;
            case 0x0D: out += "\\r"; break;
            case 0x09: out += "\\t"; break;
            default:
                out += "\\u00";
                out += kHex[c >> 4];
                out += kHex[c & 15];
        }
    }
    out.append(s.substr(run));
    out += '"';
}

namespace {

void write_value(std::string& out, const base::Json& v) {
    using K = base::Json::Kind;
    switch (v.kind()) {
        case K::Null: out += "null"; break;
        case K::Bool: out += *v.if_bool() ? "true" : "false"; break;
        case K::Int: out += fmt::format("{}", *v.if_int()); break;
        case K::Uint: out += fmt::format("{}", *v.if_uint()); break;
        case K::Float: out += canonical_double(*v.if_float()); break;
        case K::String: append_canonical_json_string(out, *v.if_string()); break;
        case K::Array: {
            out += '[';
            bool first = true;
            for (const auto& e : *v.if_array()) {
                if (!first) out += ',';
                first = false;
                write_value(out, e);
            }
            out += ']';
            break;
        }
        case K::Object: {
            // std::map over std::string orders keys by their bytes as unsigned chars.
            out += '{';
            bool first = true;
            for (const auto& [key, member] : *v.if_object()) {
                if (!first) out += ',';
                first = false;
                append_canonical_json_string(out, key);
                out += ':';
                write_value(out, member);
            }
            out += '}';
            break;
        }
    }
}

}  // namespace

std::string canonical_double(double value) {
    // Infinity and NaN have no exponent part, so they must leave before the text is searched for
    // 'e'.
    if (!std::isfinite(value)) return "null";
    std::string out;
    // The sign bit is tested rather than `value < 0` so that negative zero keeps its sign and
    // comes out as "-0.0".
    if (std::signbit(value)) {
        out += '-';
        value = -value;
    }
    // Shortest round-trip digits in scientific form: "d[.ddd]e±XX".
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const std::string_view sci(buf, std::size_t(res.ptr - buf));
    const std::size_t e_at = sci.find('e');
    std::string digits;
    for (const char c : sci.substr(0, e_at))
        if (c != '.') digits += c;
    int exp10 = 0;
    // `from_chars` accepts a minus but no leading plus, hence the skip. 1234.5 reads "1.2345e+03":
    // digits 12345, exp10 3, so n is 5, p is 4 and the result is "1234.5".
    std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exp10);
    const int n = int(digits.size());
    const int p = exp10 + 1;
    // 1e15 has p = 16 and is written out with fifteen zeros and ".0"; 1e16 has p = 17 and becomes
    // "1e16".
    if (n <= p && p <= 16) {
        out += digits;
        out.append(std::size_t(p - n), '0');
        out += ".0";
    } else if (0 < p && p < n && p <= 16) {
        out += digits.substr(0, std::size_t(p));
        out += '.';
        out += digits.substr(std::size_t(p));
    } else if (-5 < p && p <= 0) {
        // 0.00012 has digits 12 and p = -3, giving "0." then three zeros then 12. At 0.000001 p is
        // -5, so the exponent form "1e-6" is used.
        out += "0.";
        out.append(std::size_t(-p), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += fmt::format("e{}", p - 1);
    }
    return out;
}

std::string canonical_json(const base::Json& value) {
    std::string out;
    write_value(out, value);
    return out;
}

}  // namespace velqa::lesson
