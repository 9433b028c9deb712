// The program's JSON layer: a value type, a streaming reader and a writer.
//
// Contract:
// - `Json` owns its data. Objects keep their members in ascending byte order of key
//   (std::map); a repeated key set on an object replaces the earlier value.
// - Numbers are kept apart by kind: a non-negative integer that fits is u64, a negative
//   integer that fits i64, anything else f64. Constructing from a signed integer follows
//   the same rule (Json(5) is u64 5), so values compare equal to what a reader produces.
// - `JsonReader` reads text held whole in memory, one forward pass. Every error carries the
//   line (from 1) and column (bytes from the start of that line) where reading stopped;
//   `JsonError::text()` appends " at line L column C". Nesting is limited to
//   kJsonDefaultMaxDepth levels (a 128th level fails with "recursion limit exceeded");
//   switch the limit off only on a large-stack thread after `json_bracket_depth` has bounded
//   the input, since reading recurses once per level.
// - `JsonWriter` writes compact text or text indented by two spaces per level, members in
//   the order the caller gives. Strings escape only '"', '\\' and 0x00-0x1F; doubles are
//   written in their shortest round-trip form and always read back as f64.
// - Nothing here throws; fallible calls return std::expected. No global state: any thread
//   may use its own readers and writers.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace velqa::base {

class Json {
public:
    using Array = std::vector<Json>;
    using Object = std::map<std::string, Json, std::less<>>;
    enum class Kind : std::uint8_t { Null, Bool, Int, Uint, Float, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : v_(b) {}
    template <std::signed_integral T>
    requires(!std::same_as<T, bool>) Json(T n) {
        if (n < 0)
            v_ = static_cast<std::int64_t>(n);
        else
            v_ = static_cast<std::uint64_t>(n);
    }
    template <std::unsigned_integral T>
    requires(!std::same_as<T, bool>) Json(T n) : v_(static_cast<std::uint64_t>(n)) {}
    Json(double d) : v_(d) {}
    Json(std::string s) : v_(std::move(s)) {}
    Json(std::string_view s) : v_(std::string(s)) {}
    Json(const char* s) : v_(std::string(s)) {}
    Json(Array a) : v_(std::move(a)) {}
    Json(Object o) : v_(std::move(o)) {}

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool is_null() const { return kind() == Kind::Null; }
    bool is_integer() const { return kind() == Kind::Int || kind() == Kind::Uint; }

    // Pointers to the held value, or nullptr when the value is of another kind.
    const bool* if_bool() const { return std::get_if<bool>(&v_); }
    const std::int64_t* if_int() const { return std::get_if<std::int64_t>(&v_); }
    const std::uint64_t* if_uint() const { return std::get_if<std::uint64_t>(&v_); }
    const double* if_float() const { return std::get_if<double>(&v_); }
    const std::string* if_string() const { return std::get_if<std::string>(&v_); }
    const Array* if_array() const { return std::get_if<Array>(&v_); }
    const Object* if_object() const { return std::get_if<Object>(&v_); }
    std::string* if_string() { return std::get_if<std::string>(&v_); }
    Array* if_array() { return std::get_if<Array>(&v_); }
    Object* if_object() { return std::get_if<Object>(&v_); }

    friend bool operator==(const Json&, const Json&) = default;

private:
    std::variant<std::nullptr_t, bool, std::int64_t, std::uint64_t, double, std::string, Array, Object> v_;
};

using JsonObject = Json::Object;
using JsonArray = Json::Array;

// An error of the JSON layer or of a typed reader built on it. `line` 0 means no position
// (errors of readers over parsed values).
struct JsonError {
    std::string message;
    std::size_t line = 0;
    std::size_t column = 0;

    // The message followed by " at line L column C" when there is a position.
    std::string text() const;
    friend bool operator==(const JsonError&, const JsonError&) = default;
};

inline constexpr std::size_t kJsonDefaultMaxDepth = 127;

struct JsonReadOptions {
    // Greatest nesting of arrays and objects; nullopt switches the limit off.
    std::optional<std::size_t> max_depth = kJsonDefaultMaxDepth;
    // Inside objects read as values: keep the last of repeated keys instead of failing
    // with "duplicate field `k`".
    bool keep_last_duplicate = false;
};

// Parses one whole JSON text (whitespace around it allowed, nothing else).
std::expected<Json, JsonError> parse_json(std::string_view text, const JsonReadOptions& options = {});

enum class JsonStyle : std::uint8_t { Compact, Pretty };

// Writes a value; objects come out in the key order they hold.
std::string write_json(const Json& value, JsonStyle style = JsonStyle::Compact);

// Greatest nesting of brackets outside strings; a bound on the recursion of a read.
// Counting stops once `stop_above` is exceeded (the result is then stop_above + 1).
std::size_t json_bracket_depth(std::string_view text, std::size_t stop_above = SIZE_MAX);

}  // namespace velqa::base
