#include "velqa-lesson/canonical_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velqa::lesson {
namespace {

std::string canon(std::string_view text) {
    auto v = base::parse_json(text, {.keep_last_duplicate = true});
    EXPECT_TRUE(v) << text;
    return v ? canonical_json(*v) : std::string();
}

TEST(CanonicalJson, DoublesTakeTheShortestDigitsPlacedByTheRule) {
    struct Case {
        double in;
        std::string_view out;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {1e2, "100.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {1234567890123456.0, "1234567890123456.0"},
        {12345678901234567.0, "1.2345678901234568e16"},
        {0.5, "0.5"},
        {3.25, "3.25"},
        {1e-5, "0.00001"},
        {1.25e-5, "0.0000125"},
        {1e-6, "1e-6"},
        {1.5e-7, "1.5e-7"},
        {5e-324, "5e-324"},
        {std::numeric_limits<double>::max(), "1.7976931348623157e308"},
        {0.1 + 0.2, "0.30000000000000004"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {-2.5, "-2.5"},
        {-1e-7, "-1e-7"},
        {std::nan(""), "null"},
    };
    for (const Case& c : cases) EXPECT_EQ(canonical_double(c.in), c.out) << c.in;
}

TEST(CanonicalJson, ValuesAsReadNotAsWritten) {
    struct Case {
        std::string_view in;
        std::string_view out;
    };
    const Case cases[] = {
        // Numbers keep their kind: integers in plain decimal, anything with a point or
        // exponent (or beyond 64 bits) is a double.
        {"[1, -1, 1.0, 1e2, 1E2, 10.50, 18446744073709551615, -9223372036854775808]",
         "[1,-1,1.0,100.0,100.0,10.5,18446744073709551615,-9223372036854775808]"},
        {"18446744073709551616", "1.8446744073709552e19"},
        {"-0", "0"},
        {"-0.0", "-0.0"},
        // Members sorted by their bytes, the last of repeated keys kept, no whitespace.
        {R"({ "b" : 1, "a" : [ true, false, null ], "B": {}, "é": 0, "z": 2, "b": 3 })",
         R"({"B":{},"a":[true,false,null],"b":3,"z":2,"é":0})"},
        // Only '"', '\\' and the controls are escaped; "/" and non-ASCII stay as bytes.
        {R"(["\"\\\/\b\f\n\r\t\u0001\u001f\u007f\u00e9😀"])",
         "[\"\\\"\\\\/\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xC3\xA9\xF0\x9F\x98\x80\"]"},
        {"\"\\u0000\"", "\"\\u0000\""},
        {"[]", "[]"},
        {"{}", "{}"},
    };
    for (const Case& c : cases) EXPECT_EQ(canon(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace velqa::lesson
