// One library's games poured into another (the library database's import batch), through
// the signature its owner specifies, until that operation lands in the library database:
// then the call sites switch and this file goes. Until then it does the least the import
// needs: every live game of the source added to the target (duplicates merging), filed in
// the target collection or under `target_path`; games too large to load copied as stored.
// Source folders, collections and kept sources are not rebuilt yet.
#pragma once

#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace velqa::app {

struct ImportBatchOptions {
    std::vector<std::string> target_path;  // folder names from the top level; empty: the top level
    bool into_collection = false;
    std::uint32_t target_folder = 0;  // the target collection, read only with into_collection
    bool reject_suspects = false;
};

struct ImportBatchSummary {
    std::uint32_t added = 0;
    std::uint32_t merged = 0;
    std::uint32_t suspects = 0;
    std::uint32_t skipped = 0;
    std::uint32_t merged_changed = 0;
    std::uint32_t folders_created = 0;
};

tsb::TsbResult<ImportBatchSummary> seam_import_batch_into_library(tsb::TsbLibrary& target, tsb::TsbLibrary& source,
                                                                  const ImportBatchOptions& options);

}  // namespace velqa::app
