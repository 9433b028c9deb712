/*
 * Reads JSON from a text in memory with one position that only moves forward. `peek` names the
 * next value by its first byte, the scan functions consume one string, number or literal, and
 * `enter`, `next_key` and `next_element` step through containers with a stack of frames.
 * `read_value_inner` combines them by recursion, while `skip_value_uncounted` loops over a bracket
 * list of its own. The typed reads check the kind first and word a mismatch through
 * `invalid_type`. After an error the position stays where reading stopped; nothing is rewound.
 */
#include "velqa-base/json_reader.hpp"

#include "velqa-base/json_writer.hpp"
#include "velqa-base/utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cstring>

namespace velqa::base {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// -1 marks a byte that is no hex digit; the escape reader tests for the sign.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string describe_float(double d) {
    std::string s = "floating point `";
    append_json_double(s, d);
    s += '`';
    return s;
}

}  // namespace

// Scalars are shown with their value, strings whole and unescaped. Containers are only named, so
// the text does not grow with their content.
std::string json_describe(const Json& v) {
    switch (v.kind()) {
        case Json::Kind::Null: return "null";
        case Json::Kind::Bool: return *v.if_bool() ? "boolean `true`" : "boolean `false`";
        case Json::Kind::Int: return fmt::format("integer `{}`", *v.if_int());
        case Json::Kind::Uint: return fmt::format("integer `{}`", *v.if_uint());
        case Json::Kind::Float: return describe_float(*v.if_float());
        case Json::Kind::String: return fmt::format("string \"{}\"", *v.if_string());
        case Json::Kind::Array: return "sequence";
        case Json::Kind::Object: return "map";
    }
    return "value";
}

// Leaves line and column at 0, since a parsed value no longer knows its place; `JsonError::text`
// then prints the message alone.
JsonError json_invalid_type(const Json& found, std::string_view expected) {
    return JsonError{fmt::format("invalid type: {}, expected {}", json_describe(found), expected)};
}

JsonReader::JsonReader(std::string_view text, JsonReadOptions options) : text_(text), options_(options) {}

// Accepts just the four blanks of the JSON grammar. A form feed or a no-break space stops it and
// is then judged as the start of a token.
void JsonReader::skip_ws() {
    while (pos_ < text_.size()) {
        const char c = text_[pos_];
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') break;
        ++pos_;
    }
}

JsonError JsonReader::error_at(std::size_t pos, std::string message) const {
    // `error_next` at the end of the text asks for one past it; without this bound the loop would
    // read outside the view.
    if (pos > text_.size()) pos = text_.size();
    std::size_t line = 1, line_start = 0;
    for (std::size_t i = 0; i < pos; ++i) {
        if (text_[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return JsonError{std::move(message), line, pos - line_start};
}

// For faults noticed after the bytes were consumed, or at the end of the text: the column is that
// of the last byte read.
JsonError JsonReader::error(std::string message) const { return error_at(pos_, std::move(message)); }

// For a byte looked at but not consumed: it is counted as read, so the column names the offending
// byte itself.
JsonError JsonReader::error_next(std::string message) const { return error_at(pos_ + 1, std::move(message)); }

// Consumes whitespace but nothing of the value, so it can be repeated. One byte decides: `nope` is
// announced as Null, and `scan_literal` finds the mismatch later.
JsonReader::Next JsonReader::peek() {
    skip_ws();
    if (pos_ >= text_.size()) return Next::End;
    switch (text_[pos_]) {
        case 'n': return Next::Null;
        case 't':
        case 'f': return Next::Bool;
        case '"': return Next::String;
        case '[': return Next::Array;
        case '{': return Next::Object;
        default: return (text_[pos_] == '-' || is_digit(text_[pos_])) ? Next::Number : Next::Invalid;
    }
}

// Expects the position on the opening bracket. The level is counted before the test, so with a
// limit of 1 the second bracket of `[[` makes the depth 2 and fails at column 2. The frame and the
// count made here are undone by the call of `next_key` or `next_element` that meets the closing
// bracket.
std::expected<void, JsonError> JsonReader::enter() {
    ++pos_;
    ++depth_;
    if (options_.max_depth && depth_ > *options_.max_depth) return std::unexpected(error("recursion limit exceeded"));
    frames_.push_back({});
    return {};
}

std::expected<void, JsonError> JsonReader::begin_object(std::string_view expected) {
    if (peek() != Next::Object) return std::unexpected(invalid_type(expected));
    return enter();
}

std::expected<void, JsonError> JsonReader::begin_array(std::string_view expected) {
    if (peek() != Next::Array) return std::unexpected(invalid_type(expected));
    return enter();
}

// Needs an object entered and not yet closed, as it uses the innermost frame. It stops after the
// colon, and the caller must consume the value before asking for the next key. An empty optional
// means the object has ended and its frame is gone.
std::expected<std::optional<std::string>, JsonError> JsonReader::next_key() {
    Frame& f = frames_.back();
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    char c = text_[pos_];
    if (c == '}') {
        ++pos_;
        frames_.pop_back();
        --depth_;
        return std::optional<std::string>{};
    }
    // A comma is demanded only from the second member on. A brace right after the comma is caught
    // here, so `{"a":1,}` fails at column 8 as a trailing comma, not as a bad key.
    if (!f.first) {
        if (c != ',') return std::unexpected(error_next("expected `,` or `}`"));
        ++pos_;
        skip_ws();
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
        c = text_[pos_];
        if (c == '}') return std::unexpected(error_next("trailing comma"));
    }
    f.first = false;
    if (c != '"') return std::unexpected(error_next("key must be a string"));
    auto key = scan_string();
    if (!key) return std::unexpected(key.error());
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
    if (text_[pos_] != ':') return std::unexpected(error_next("expected `:`"));
    ++pos_;
    return std::optional<std::string>(std::move(*key));
}

// True leaves the position at the element, which the caller must consume before the next call;
// false means the bracket was consumed and the frame removed.
std::expected<bool, JsonError> JsonReader::next_element() {
    Frame& f = frames_.back();
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a list"));
    const char c = text_[pos_];
    if (c == ']') {
        ++pos_;
        frames_.pop_back();
        --depth_;
        return false;
    }
    // The first element is not looked at here: for `[,` this returns true, and the read of the
    // value then reports the comma.
    if (f.first) {
        f.first = false;
        return true;
    }
    if (c != ',') return std::unexpected(error_next("expected `,` or `]`"));
    ++pos_;
    skip_ws();
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a list"));
    if (text_[pos_] == ']') return std::unexpected(error_next("trailing comma"));
    return true;
}

// Expects the position on the opening quote and ends past the closing one. Plain stretches are
// appended in one piece, and only escapes are decoded byte by byte.
std::expected<std::string, JsonError> JsonReader::scan_string() {
    ++pos_;  // opening quote
    std::string out;
    for (;;) {
        std::size_t run = pos_;
        bool high = false;
        while (pos_ < text_.size()) {
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"' || c == '\\' || c < 0x20) break;
            // Remembers whether the stretch holds a byte outside ASCII; pure ASCII is valid UTF-8
            // already and skips the validation below.
            high |= c >= 0x80;
            ++pos_;
        }
        std::string_view seg = text_.substr(run, pos_ - run);
        if (high) {
            if (auto ok = validate_utf8(seg); !ok) {
                // A sequence cut by the end of the segment is cut by a quote, escape or control.
                return std::unexpected(error_at(run + ok.error().valid_up_to + 1, "invalid unicode code point"));
            }
        }
        out.append(seg);
        // The stretch ended for one of four reasons: end of text, quote, control byte or
        // backslash. They are told apart in this order, so the backslash needs no test of its own.
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
        const auto c = static_cast<unsigned char>(text_[pos_]);
        if (c == '"') {
            ++pos_;
            return out;
        }
        if (c < 0x20)
            return std::unexpected(error_next("control character (\\u0000-\\u001F) found while parsing a string"));
        ++pos_;  // backslash
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
        // The escape letter is consumed here, which is why the default case reports with `error`
        // and still gets the column of that letter.
        const char e = text_[pos_++];
        switch (e) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                // Reads exactly four hex digits, each shifting the value by one digit: `00e9` goes
                // 0, 0, 14, 233. A bad digit is not consumed, so the error points at it.
                auto hex4 = [&]() -> std::expected<std::uint32_t, JsonError> {
                    std::uint32_t v = 0;
                    for (int k = 0; k < 4; ++k) {
                        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
                        const int h = hex_value(text_[pos_]);
                        if (h < 0) return std::unexpected(error_next("invalid escape"));
                        ++pos_;
                        v = v * 16 + static_cast<std::uint32_t>(h);
                    }
                    return v;
                };
                auto cp = hex4();
                if (!cp) return std::unexpected(cp.error());
                std::uint32_t code = *cp;
                // A low surrogate means something only as the second half of a pair, so it cannot
                // come first.
                if (code >= 0xDC00 && code <= 0xDFFF)
                    return std::unexpected(error("lone leading surrogate in hex escape"));
                if (code >= 0xD800 && code <= 0xDBFF) {
                    if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a string"));
                        return std::unexpected(error("unexpected end of hex escape"));
                    }
                    pos_ += 2;
                    auto lo = hex4();
                    if (!lo) return std::unexpected(lo.error());
                    if (*lo < 0xDC00 || *lo > 0xDFFF)
                        return std::unexpected(error("lone leading surrogate in hex escape"));
                    // Each half carries ten bits above 0x10000: D83D and DE00 give 0x10000 +
                    // 0xF400 + 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (*lo - 0xDC00);
                }
                append_utf8(out, static_cast<char32_t>(code));
                break;
            }
            default: return std::unexpected(error("invalid escape"));
        }
    }
}

// Needs a minus or digit at the position, as `peek` has shown. It stops at the first byte that
// cannot continue the number and does not judge it: `12x` yields 12, and the caller's next step
// meets the `x`.
std::expected<JsonReader::Number, JsonError> JsonReader::scan_number() {
    const std::size_t start = pos_;
    const bool neg = text_[pos_] == '-';
    if (neg) ++pos_;
    if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
    // A zero stands alone before the point or exponent, so `0.5` passes and `01` fails at column
    // 2.
    if (text_[pos_] == '0') {
        ++pos_;
        if (pos_ < text_.size() && is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
    } else if (is_digit(text_[pos_])) {
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    } else {
        return std::unexpected(error_next("invalid number"));
    }
    const std::size_t int_end = pos_;
    bool is_float = false, neg_exp = false;
    if (pos_ < text_.size() && text_[pos_] == '.') {
        is_float = true;
        ++pos_;
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
        is_float = true;
        ++pos_;
        if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) neg_exp = text_[pos_++] == '-';
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
        if (!is_digit(text_[pos_])) return std::unexpected(error_next("invalid number"));
        while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    }
    const char* first = text_.data() + start;
    const char* last = text_.data() + pos_;
    Number n{Number::Uint};
    if (!is_float) {
        // A minus picks the signed conversion, so -1 is kept as Int while 1 is kept as Uint.
        if (neg) {
            auto r = std::from_chars(first, last, n.i);
            if (r.ec == std::errc{}) {
                n.kind = Number::Int;
                return n;
            }
        } else {
            auto r = std::from_chars(first, last, n.u);
            if (r.ec == std::errc{}) return n;
        }
        // Too wide for 64 bits: kept as a double.
    }
    // 18446744073709551615 still fits the unsigned form; one more lands here and is rounded to the
    // nearest double.
    n.kind = Number::Float;
    auto r = std::from_chars(first, last, n.f);
    // `from_chars` uses this one code for values too large and too small and leaves its output
    // untouched, so the number must be set here or the read refused.
    if (r.ec == std::errc::result_out_of_range) {
        const bool tiny = neg_exp || (int_end - start - (neg ? 1 : 0) == 1 && text_[int_end - 1] == '0');
        if (!tiny) return std::unexpected(error("number out of range"));
        // The sign outlives the rounding to zero: -1e-400 reads as -0.0.
        n.f = neg ? -0.0 : 0.0;
    } else if (r.ec != std::errc{}) {
        return std::unexpected(error("invalid number"));
    }
    return n;
}

// Compares byte by byte, so the error points at the first letter that differs. What follows the
// word is not examined: `nullx` passes here and leaves the `x` to the next step.
std::expected<void, JsonError> JsonReader::scan_literal(std::string_view word) {
    for (char w : word) {
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing a value"));
        if (text_[pos_] != w) return std::unexpected(error_next("expected ident"));
        ++pos_;
    }
    return {};
}

std::string JsonReader::describe_number(const Number& n) const {
    switch (n.kind) {
        case Number::Uint: return fmt::format("integer `{}`", n.u);
        case Number::Int: return fmt::format("integer `{}`", n.i);
        case Number::Float: return describe_float(n.f);
    }
    return {};
}

// Words the error of a typed read that met another kind. A scalar is scanned in full first, so a
// malformed one reports its own syntax error instead of a type mismatch. Containers are not
// entered; the error stands on their opening bracket.
JsonError JsonReader::invalid_type(std::string_view expected) {
    std::string found;
    switch (peek()) {
        case Next::End: return error("EOF while parsing a value");
        case Next::Invalid: return error_next("expected value");
        case Next::Null:
            if (auto ok = scan_literal("null"); !ok) return ok.error();
            found = "null";
            break;
        case Next::Bool: {
            const bool t = text_[pos_] == 't';
            if (auto ok = scan_literal(t ? "true" : "false"); !ok) return ok.error();
            found = t ? "boolean `true`" : "boolean `false`";
            break;
        }
        case Next::Number: {
            auto n = scan_number();
            if (!n) return n.error();
            found = describe_number(*n);
            break;
        }
        case Next::String: {
            auto s = scan_string();
            if (!s) return s.error();
            found = fmt::format("string \"{}\"", *s);
            break;
        }
        case Next::Array: return error_next(fmt::format("invalid type: sequence, expected {}", expected));
        case Next::Object: return error_next(fmt::format("invalid type: map, expected {}", expected));
    }
    return error(fmt::format("invalid type: {}, expected {}", found, expected));
}

std::expected<std::string, JsonError> JsonReader::read_string(std::string_view expected) {
    if (peek() != Next::String) return std::unexpected(invalid_type(expected));
    return scan_string();
}

std::expected<bool, JsonError> JsonReader::read_bool() {
    if (peek() != Next::Bool) return std::unexpected(invalid_type("a boolean"));
    const bool t = text_[pos_] == 't';
    if (auto ok = scan_literal(t ? "true" : "false"); !ok) return std::unexpected(ok.error());
    return t;
}

// `max` is the greatest value the caller can hold and `width` its wording in errors. With 255, the
// text 256 is an invalid value, while 1.0 is an invalid type because a fraction or exponent makes
// a number Float even when it is whole.
std::expected<std::uint64_t, JsonError> JsonReader::read_uint(std::uint64_t max, std::string_view width) {
    if (peek() != Next::Number) return std::unexpected(invalid_type(width));
    auto n = scan_number();
    if (!n) return std::unexpected(n.error());
    if (n->kind == Number::Float)
        return std::unexpected(error(fmt::format("invalid type: {}, expected {}", describe_number(*n), width)));
    if (n->kind == Number::Int || n->u > max)
        return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe_number(*n), width)));
    return n->u;
}

std::expected<std::int64_t, JsonError> JsonReader::read_int(std::int64_t min, std::int64_t max,
                                                            std::string_view width) {
    if (peek() != Next::Number) return std::unexpected(invalid_type(width));
    auto n = scan_number();
    if (!n) return std::unexpected(n.error());
    if (n->kind == Number::Float)
        return std::unexpected(error(fmt::format("invalid type: {}, expected {}", describe_number(*n), width)));
    // The sign of `max` is tested before the cast: -1 cast to unsigned would become the greatest
    // 64-bit value and let every non-negative number through.
    bool ok = n->kind == Number::Int ? (n->i >= min && n->i <= max)
                                     : (max >= 0 && n->u <= static_cast<std::uint64_t>(max));
    if (!ok) return std::unexpected(error(fmt::format("invalid value: {}, expected {}", describe_number(*n), width)));
    // The cast cannot overflow, since the check above held the unsigned value to `max`.
    return n->kind == Number::Int ? n->i : static_cast<std::int64_t>(n->u);
}

// False consumes nothing but whitespace, so the caller can go on to read the real value. An `n`
// that does not spell null is an error, not false.
std::expected<bool, JsonError> JsonReader::take_null() {
    if (peek() != Next::Null) return false;
    if (auto ok = scan_literal("null"); !ok) return std::unexpected(ok.error());
    return true;
}

std::expected<Json, JsonError> JsonReader::read_value() { return read_value_inner(); }

// Calls itself for each element and member value, so stack use grows with nesting; `enter` applies
// the depth limit before each descent. On an error the partly built containers are dropped and
// only the error comes back.
std::expected<Json, JsonError> JsonReader::read_value_inner() {
    switch (peek()) {
        case Next::End: return std::unexpected(error("EOF while parsing a value"));
        case Next::Invalid: return std::unexpected(error_next("expected value"));
        case Next::Null:
            if (auto ok = scan_literal("null"); !ok) return std::unexpected(ok.error());
            return Json();
        case Next::Bool: {
            auto b = read_bool();
            if (!b) return std::unexpected(b.error());
            return Json(*b);
        }
        case Next::Number: {
            auto n = scan_number();
            if (!n) return std::unexpected(n.error());
            switch (n->kind) {
                case Number::Uint: return Json(n->u);
                // `-0` arrives as a signed zero, which the Json constructor stores as unsigned 0.
                case Number::Int: return Json(n->i);
                case Number::Float: return Json(n->f);
            }
            return Json();
        }
        case Next::String: {
            auto s = scan_string();
            if (!s) return std::unexpected(s.error());
            return Json(std::move(*s));
        }
        case Next::Array: {
            if (auto ok = enter(); !ok) return std::unexpected(ok.error());
            JsonArray arr;
            for (;;) {
                auto more = next_element();
                if (!more) return std::unexpected(more.error());
                if (!*more) break;
                auto e = read_value_inner();
                if (!e) return std::unexpected(e.error());
                arr.push_back(std::move(*e));
            }
            return Json(std::move(arr));
        }
        case Next::Object: {
            if (auto ok = enter(); !ok) return std::unexpected(ok.error());
            JsonObject obj;
            for (;;) {
                auto key = next_key();
                if (!key) return std::unexpected(key.error());
                // Tests whether there is a key at all, not whether it is empty: `""` is a valid
                // member name and goes on.
                if (!*key) break;
                // Members written in key order (as our writers do) go in at the end, one comparison each.
                const bool after_last = obj.empty() || obj.rbegin()->first < **key;
                // The lookup is needed only when the key does not sort after the last one; a key
                // greater than the greatest cannot be present.
                const bool seen = !after_last && obj.contains(**key);
                // Refused before its value is read: `{"a":1,"a":2}` fails just past the second
                // colon, at column 11.
                if (seen && !options_.keep_last_duplicate)
                    return std::unexpected(error(fmt::format("duplicate field `{}`", **key)));
                auto e = read_value_inner();
                if (!e) return std::unexpected(e.error());
                // The order test still holds after the value was read, since nested reads fill
                // objects of their own. The other branch serves both keys out of order and
                // repeated ones, whose newer value wins.
                if (after_last)
                    obj.emplace_hint(obj.end(), std::move(**key), std::move(*e));
                else
                    obj.insert_or_assign(std::move(**key), std::move(*e));
            }
            return Json(std::move(obj));
        }
    }
    return std::unexpected(error("expected value"));
}

// Reads the value in full and drops it, so syntax, UTF-8 and the depth limit are checked at the
// cost of building it.
std::expected<void, JsonError> JsonReader::skip_value() {
    const bool keep = options_.keep_last_duplicate;
    options_.keep_last_duplicate = true;
    auto v = read_value_inner();
    // Restored before the result is examined, so a failed skip leaves the caller's option as it
    // was too.
    options_.keep_last_duplicate = keep;
    if (!v) return std::unexpected(v.error());
    return {};
}

// Keeps one byte per open container in a string in place of a recursive call. It leaves `frames_`
// and `depth_` alone, so it can skip a member in the middle of an object or array being stepped
// through.
std::expected<void, JsonError> JsonReader::skip_value_uncounted() {
    std::string open;  // the brackets entered, innermost last
    // At a key of an object: the key, then its colon.
    auto member_key = [&]() -> std::expected<void, JsonError> {
        skip_ws();
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
        if (text_[pos_] != '"') return std::unexpected(error_next("key must be a string"));
        if (auto k = scan_string(); !k) return std::unexpected(k.error());
        skip_ws();
        if (pos_ >= text_.size()) return std::unexpected(error("EOF while parsing an object"));
        if (text_[pos_] != ':') return std::unexpected(error_next("expected `:`"));
        ++pos_;
        return {};
    };
    for (;;) {
        // One value; a container that is not empty leaves its first member to the next turn.
        bool entered = false;
        switch (peek()) {
            case Next::End: return std::unexpected(error("EOF while parsing a value"));
            case Next::Invalid: return std::unexpected(error_next("expected value"));
            case Next::Null:
                if (auto ok = scan_literal("null"); !ok) return std::unexpected(ok.error());
                break;
            case Next::Bool:
                if (auto ok = scan_literal(text_[pos_] == 't' ? "true" : "false"); !ok) return std::unexpected(ok.error());
                break;
            case Next::Number:
                if (auto n = scan_number(); !n) return std::unexpected(n.error());
                break;
            case Next::String:
                if (auto s = scan_string(); !s) return std::unexpected(s.error());
                break;
            case Next::Array:
            case Next::Object: {
                const char close = text_[pos_] == '[' ? ']' : '}';
                ++pos_;
                // An empty container is a finished value at once; otherwise the first member would
                // be demanded and `[]` would fail.
                skip_ws();
                if (pos_ < text_.size() && text_[pos_] == close) {
                    ++pos_;
                    break;
                }
                // The closing bracket is stored, not the opening one, so the text can be compared
                // with it directly.
                open += close;
                if (close == '}')
                    if (auto ok = member_key(); !ok) return std::unexpected(ok.error());
                entered = true;
                break;
            }
        }
        // In `[1,[2]]` the outer bracket goes round again to read 1, the comma leads to the inner
        // bracket, and after 2 the inner loop below removes both closers and returns.
        if (entered) continue;
        // The value is done: close what ends here, then step to the next member.
        for (;;) {
            // Nothing is left open, so the value asked for is complete; whitespace after it is
            // left unread.
            if (open.empty()) return {};
            const char close = open.back();
            const bool object = close == '}';
            skip_ws();
            if (pos_ >= text_.size())
                return std::unexpected(error(object ? "EOF while parsing an object" : "EOF while parsing a list"));
            if (text_[pos_] == close) {
                ++pos_;
                open.pop_back();
                // A closed container is itself a finished value of the one around it, so the next
                // closer or comma is judged for the parent.
                continue;
            }
            if (text_[pos_] != ',') return std::unexpected(error_next(object ? "expected `,` or `}`" : "expected `,` or `]`"));
            ++pos_;
            skip_ws();
            if (pos_ >= text_.size())
                return std::unexpected(error(object ? "EOF while parsing an object" : "EOF while parsing a list"));
            if (text_[pos_] == close) return std::unexpected(error_next("trailing comma"));
            if (object)
                if (auto ok = member_key(); !ok) return std::unexpected(ok.error());
            // The position is now at the next element or member value, which the outer loop reads.
            break;
        }
    }
}

// Call it after the top value: reading a value stops at its end, so without this `1 2` would pass
// as 1. Here it fails at column 3.
std::expected<void, JsonError> JsonReader::finish() {
    skip_ws();
    if (pos_ < text_.size()) return std::unexpected(error_next("trailing characters"));
    return {};
}

}  // namespace velqa::base
