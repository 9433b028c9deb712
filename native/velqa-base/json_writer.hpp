// Member-by-member JSON writer: compact, or indented by two spaces per level with
// "key": value, each member or element on its own line and empty containers as {} and [].
//
// The caller pairs begin/end calls and gives a key before each member value; the writer
// does not check the pairing. Writing into memory cannot fail.
#pragma once

#include "velqa-base/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velqa::base {

class JsonWriter {
public:
    explicit JsonWriter(JsonStyle style = JsonStyle::Compact) : style_(style) {}
    JsonWriter(const JsonWriter&) = delete;
    JsonWriter& operator=(const JsonWriter&) = delete;

    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view k);

    void null();
    void boolean(bool b);
    void int64(std::int64_t n);
    void uint64(std::uint64_t n);
    void float64(double d);
    void string(std::string_view s);
    void value(const Json& v);

    const std::string& str() const { return out_; }
    std::string take() { return std::move(out_); }

private:
    struct Frame {
        bool object;
        std::size_t count = 0;
    };
    void before_value();
    void newline_indent(std::size_t level);
    void end_container(char c);

    JsonStyle style_;
    std::string out_;
    std::vector<Frame> frames_;
    bool after_key_ = false;
};

// Appends s as a JSON string: '"', '\\' and 0x00-0x1F escaped (\b \t \n \f \r, else \u00xx),
// everything else as its bytes.
void append_json_string(std::string& out, std::string_view s);
// Appends the shortest text that reads back as the same double, always with a fraction or
// exponent; non-finite values, which JSON cannot hold, as null.
void append_json_double(std::string& out, double d);

}  // namespace velqa::base
