// The library's walk as the import worker's work: each path goes through the library's
// collect_import_sources into one ImportBatch per run.
#pragma once
#include <cstdint>
#include <string>

#include "velqa-app/library/library_import.hpp"
#include "velqa-shell-desktop/library/import_thread.hpp"

namespace velqa::shell {

// The accumulator of one run: the batch and the run's entry counter.
struct ImportRunBatch {
    app::ImportBatch batch;
    std::uint64_t counter = 0;
};

ImportWork library_import_work();

// "[library] nhập xong: N ván, M ván phẳng, K lỗi" for a finished run (none for another kind of result).
std::optional<std::string> import_result_line(const ImportRunResult& result);

}  // namespace velqa::shell
