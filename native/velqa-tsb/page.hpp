// References to pages of a paged tree. Only Stored roots exist until the paged trees
// keep changed pages in memory (Dirty) or hold empty trees (Empty).
#pragma once

#include "velqa-tsb/segentry.hpp"

namespace velqa::tsb {

struct PageRef {
    enum class Kind : std::uint8_t { Stored, Dirty, Empty };
    Kind kind = Kind::Empty;
    SegEntry stored;             // Stored
    std::uint64_t dirty_id = 0;  // Dirty

    static PageRef of_stored(const SegEntry& e) { return PageRef{Kind::Stored, e, 0}; }
    bool operator==(const PageRef&) const = default;
};

}  // namespace velqa::tsb
