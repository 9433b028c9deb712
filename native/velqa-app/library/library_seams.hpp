// Operations the workspace calls whose owner, the library database, has not landed them yet:
// deferring position indexing and the change stamp. Each keeps the signature its owner
// specifies; the call sites switch to the real one when it lands and the function here goes.
// Until then deferring is a no-op (positions are indexed as records are added).
#pragma once

#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <utility>

namespace velqa::app {

void seam_set_position_indexing_deferred(tsb::TsbLibrary& lib, bool deferred);
// The library's change stamp: (commit generation, a count of the page writes since, doubled,
// plus the folder-table mark), so any write between commits moves it.
std::pair<std::uint64_t, std::uint64_t> seam_library_change_stamp(const tsb::TsbLibrary& lib);

}  // namespace velqa::app
