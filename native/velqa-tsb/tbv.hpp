// TBV values: JSON values stored in a compact tagged binary form, and the reference objects
// ("$tsb_page", "$tsb_blob", "$tsb_value") by which a value names other frames.
// Writers: integers that fit i64 as tag 3, only larger unsigned ones as tag 4; members in
// key byte order (the order Json objects already keep). Readers check every count against
// the bytes left before reading its elements.
#pragma once

#include "velqa-tsb/storage.hpp"

#include "velqa-base/json.hpp"

namespace velqa::tsb {

// A value can hold reference objects only if its bytes contain this.
inline constexpr std::string_view kRefMarker = "$tsb_";
bool may_hold_refs(ByteView bytes);

// C5 01 and the value. Fails with LimitExceeded "TBV độ sâu" on a value nested deeper than
// the reader accepts (level 128), so nothing is stored that could not be read back.
TsbResult<Bytes> tbv_encode_blob(const velqa::base::Json& value);
TsbResult<velqa::base::Json> tbv_decode(ByteView bytes);

}  // namespace velqa::tsb
