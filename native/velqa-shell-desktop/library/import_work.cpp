/*
 * Supplies the import worker with its steps as callbacks and turns a finished run into one line of
 * text. The accumulator travels as std::any, so the worker interface need not name ImportRunBatch:
 * new_batch creates it, collect fills it path by path, and import_result_line reads it back. All
 * three must agree on that one type.
 */
#include "velqa-shell-desktop/library/import_work.hpp"

#include <fmt/format.h>

#include "velqa-app/library/library_import_folder.hpp"

namespace velqa::shell {

ImportWork library_import_work() {
    ImportWork w;
    w.new_batch = [] { return std::any(ImportRunBatch{}); };
    w.collect = [](const std::filesystem::path& path, const std::string& name, std::any& acc,
                   const ImportOptions& options) {
        // The pointer form of any_cast gives null for another type instead of throwing, so a
        // foreign accumulator leaves the path uncollected.
        if (auto* run = std::any_cast<ImportRunBatch>(&acc))
            app::collect_import_sources(path, name, run->batch, options.parse, run->counter);
    };
    // The window writes each file's games as the walk reads them.
    w.start_walk = [](std::span<const std::filesystem::path> paths, const formats::ParseOptions& options,
                      std::shared_ptr<std::atomic<std::uint64_t>> done) {
        return app::start_import_walk(paths, options, std::move(done));
    };
    return w;
}

std::optional<std::string> import_result_line(const ImportRunResult& result) {
    const auto* run = std::any_cast<ImportRunBatch>(&result.batch);
    if (!run) return std::nullopt;
    return fmt::format("[library] nhập xong: {} ván, {} ván phẳng, {} lỗi", run->batch.records.size(),
                       run->batch.flat_records.size(), run->batch.failures.size());
}

}  // namespace velqa::shell
