// Streaming JSON reader for typed readers (records, settings): the caller pulls tokens and
// builds its own types, so declared keys, duplicates and defaults are its business.
//
// The reader borrows the text, which must outlive it. Errors are JsonError values whose
// position is where reading stopped; once a call has failed the reader must not be used
// further. Not thread-safe; one reader per document.
#pragma once

#include "velqa-base/json.hpp"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace velqa::base {

class JsonReader {
public:
    enum class Next : std::uint8_t { Null, Bool, Number, String, Array, Object, End, Invalid };

    explicit JsonReader(std::string_view text, JsonReadOptions options = {});
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    void set_max_depth(std::optional<std::size_t> depth) { options_.max_depth = depth; }
    std::size_t offset() const { return pos_; }

    // An error with the position after the last byte read.
    JsonError error(std::string message) const;

    // Skips whitespace and says what the next value is.
    Next peek();

    // Containers. begin_* fail with the invalid-type error naming `expected` when the next
    // value is not that container. next_key gives each key in turn and nullopt after the
    // closing brace; next_element says whether an element follows, consuming the ']' when not.
    std::expected<void, JsonError> begin_object(std::string_view expected);
    std::expected<std::optional<std::string>, JsonError> next_key();
    std::expected<void, JsonError> begin_array(std::string_view expected);
    std::expected<bool, JsonError> next_element();

    // Scalars. A value of another kind fails with "invalid type: <found>, expected <...>".
    std::expected<std::string, JsonError> read_string(std::string_view expected = "a string");
    std::expected<bool, JsonError> read_bool();
    // Integers within [min, max]; a fraction or exponent is an invalid type, an integer out of
    // range "invalid value: integer `n`, expected <width>".
    std::expected<std::uint64_t, JsonError> read_uint(std::uint64_t max, std::string_view width);
    std::expected<std::int64_t, JsonError> read_int(std::int64_t min, std::int64_t max, std::string_view width);
    // Consumes a null and returns true; returns false (consuming nothing) for any other value.
    std::expected<bool, JsonError> take_null();

    // A whole value of any kind; objects follow options.keep_last_duplicate.
    std::expected<Json, JsonError> read_value();
    std::expected<void, JsonError> skip_value();
    // Skips a whole value without building it, by a loop and outside the nesting count: for
    // values a typed reader ignores, however deep they nest. Repeated keys are not checked.
    std::expected<void, JsonError> skip_value_uncounted();

    // The invalid-type error for the next value (consumed when it is a scalar), or the
    // syntax error found while looking at it.
    JsonError invalid_type(std::string_view expected);

    // Only whitespace may remain ("trailing characters" otherwise).
    std::expected<void, JsonError> finish();

private:
    struct Number {
        enum Kind : std::uint8_t { Uint, Int, Float } kind;
        std::uint64_t u = 0;
        std::int64_t i = 0;
        double f = 0;
    };
    struct Frame {
        bool first = true;
    };

    void skip_ws();
    JsonError error_at(std::size_t pos, std::string message) const;
    JsonError error_next(std::string message) const;  // position includes the next byte
    std::expected<void, JsonError> enter();
    std::expected<std::string, JsonError> scan_string();  // at the opening quote
    std::expected<Number, JsonError> scan_number();
    std::expected<void, JsonError> scan_literal(std::string_view word);
    std::expected<Json, JsonError> read_value_inner();
    std::string describe_number(const Number& n) const;

    std::string_view text_;
    std::size_t pos_ = 0;
    JsonReadOptions options_;
    std::size_t depth_ = 0;
    std::vector<Frame> frames_;
};

// "invalid type: <found>, expected <expected>" for an already parsed value.
JsonError json_invalid_type(const Json& found, std::string_view expected);
// How a value is named in type errors: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string json_describe(const Json& value);

}  // namespace velqa::base
