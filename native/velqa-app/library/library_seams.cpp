/*
 * Computes a change stamp from library state; doubling the page counter frees its lowest bit for
 * the folder and info marks.
 */
#include "velqa-app/library/library_seams.hpp"

namespace velqa::app {

void seam_set_position_indexing_deferred(tsb::TsbLibrary&, bool) {}

std::pair<std::uint64_t, std::uint64_t> seam_library_change_stamp(const tsb::TsbLibrary& lib) {
    return {lib.container.manifest.generation,
            lib.container.dirty.next_id * 2 + (lib.folders_dirty || lib.info_dirty ? 1 : 0)};
}

}  // namespace velqa::app
