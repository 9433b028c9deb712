// The values of a scene document's value section ("TSV1"): a tag byte and a body, integers
// big-endian. In memory a value is null, bool, an unsigned or a negative 64-bit integer, a
// string, an array, or a map whose string keys are strictly ascending in byte order (kept as
// a sorted list, so that every key byte can be wiped).
//
//   tag 0 null | 1 false | 2 true | 3 u64 | 4 i64 (top bit set) | 5 u32 len, UTF-8 (<= 4096)
//   | 6 u32 count (<= 262144, <= bytes left), values | 7 u32 count (<= 262144, <= left / 6), key value ...
//
// Limits over one value: depth at most 32 below the root, at most 1,048,576 values, keys
// counted. A list is reserved only after its count was checked against the bytes left and
// the values still allowed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "velqa-lesson/be_cursor.hpp"
#include "velqa-lesson/scene_error.hpp"

namespace velqa::lesson {

struct SceneValue;
using SceneArray = std::vector<SceneValue>;
using SceneMap = std::vector<std::pair<std::string, SceneValue>>;

struct SceneNegative {
    std::int64_t value = -1;
    friend bool operator==(const SceneNegative&, const SceneNegative&) = default;
};

struct SceneValue {
    // monostate is null; std::uint64_t an unsigned and SceneNegative a negative integer.
    std::variant<std::monostate, bool, std::uint64_t, SceneNegative, std::string, SceneArray, SceneMap> v;

    SceneValue() = default;
    SceneValue(bool b) : v(b) {}
    SceneValue(std::uint64_t n) : v(n) {}
    SceneValue(SceneNegative n) : v(n) {}
    SceneValue(std::string s) : v(std::move(s)) {}
    SceneValue(const char* s) : v(std::string(s)) {}
    SceneValue(SceneArray a) : v(std::move(a)) {}
    SceneValue(SceneMap m) : v(std::move(m)) {}

    bool is_null() const { return v.index() == 0; }
    const bool* if_bool() const { return std::get_if<bool>(&v); }
    const std::uint64_t* if_unsigned() const { return std::get_if<std::uint64_t>(&v); }
    const SceneNegative* if_negative() const { return std::get_if<SceneNegative>(&v); }
    const std::string* if_string() const { return std::get_if<std::string>(&v); }
    const SceneArray* if_array() const { return std::get_if<SceneArray>(&v); }
    const SceneMap* if_map() const { return std::get_if<SceneMap>(&v); }
    SceneArray* if_array() { return std::get_if<SceneArray>(&v); }
    SceneMap* if_map() { return std::get_if<SceneMap>(&v); }
    std::string* if_string() { return std::get_if<std::string>(&v); }

    friend bool operator==(const SceneValue&, const SceneValue&) = default;
};

inline constexpr std::size_t kSceneValueMaxDepth = 32;
inline constexpr std::size_t kSceneValueMaxCount = 1'048'576;
inline constexpr std::uint32_t kSceneValueMaxString = 4096;
inline constexpr std::uint32_t kSceneValueMaxItems = 262'144;

// A cursor over the value section's bytes with the running count of values read.
struct SceneValueCursor {
    BeCursor bytes;
    std::size_t values = 0;
};

// Reads one value at `depth` (0 for the root). Fails on a bad tag, a broken limit, bad UTF-8,
// a map key that is not a string or not above the previous key, or bytes that run out.
// The error is SceneError::BinaryValue; a failed read leaves nothing behind (what was read
// of it is wiped).
std::expected<SceneValue, SceneError> decode_scene_value(SceneValueCursor& cursor, std::size_t depth,
                                                         SceneWhy* why = nullptr);

// Overwrites every string byte of the tree, map keys included, with zeros, then releases it.
void wipe_scene_value(SceneValue& value) noexcept;

}  // namespace velqa::lesson
