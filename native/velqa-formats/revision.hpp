// Which revision of the readers runs. The earlier revision is kept so that record repair
// can read a kept source exactly as the import of its time did; where the two differ the
// readers branch on this switch, everything else is one code path.
#pragma once

#include <cstdint>

namespace velqa::formats {

enum class ReaderRevision : std::uint8_t { Current, Earlier };

}  // namespace velqa::formats
