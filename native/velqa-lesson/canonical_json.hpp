// The one canonical text of a JSON value, the input of lesson bundle digests and of
// identifiers derived from JSON values. Compact; object members in ascending byte order
// of their keys (a value read with repeated keys keeps the last); integers in plain
// decimal; doubles in their shortest round-trip digits placed by the rule of
// `canonical_double` (unlike write_json); strings escape only '"', '\\', \b \f \n \r \t
// and the other controls below 0x20 (as \u00xx); everything else is written as its bytes.
#pragma once

#include <string>
#include <string_view>

#include "velqa-base/json.hpp"

namespace velqa::lesson {

std::string canonical_json(const base::Json& value);

// A string as canonical_json writes it, quotes included, appended to `out`.
void append_canonical_json_string(std::string& out, std::string_view s);

// A double as canonical_json writes it. With the shortest digits d1..dn and value
// 0.d1..dn x 10^p: digits, zeros and ".0" when n <= p <= 16; a point after p digits when
// 0 < p < n; "0." and -p zeros when -5 < p <= 0; otherwise d1[.d2..dn]e(p-1).
// Not-finite values (which no JSON text yields) are written "null".
std::string canonical_double(double value);

}  // namespace velqa::lesson
