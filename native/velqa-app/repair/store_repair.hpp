// Repairing the personal store on a copy: the store's file is left as it is (but for
// committing what was already pending); a compacted copy beside it, "Kho cá nhân.repaired-
// <ns>.tsb" (0600), is repaired, reopened from disk, checked (its report, then game by game
// against the store), and only then named by the catalog and made the active store. A
// failure after the copy is made leaves the copy on disk and everything else as it was.
#pragma once

#include "velqa-app/library/catalog.hpp"
#include "velqa-app/library/library.hpp"
#include "velqa-app/repair/repair_report.hpp"
#include "velqa-app/repair/repair_services.hpp"

#include <chrono>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace velqa::app {

// `now` stands in for the clock in tests (a time before 1970 fails).
struct StoreRepairOptions {
    RepairServices services = default_repair_services();
    std::function<std::chrono::system_clock::time_point()> now = [] { return std::chrono::system_clock::now(); };
};

std::expected<RepairReport, std::string> start_library_repair(LibraryState& state,
                                                              const std::optional<std::string>& password,
                                                              const StoreRepairOptions& options = {});

// The same in two halves, so that the long one can run on a worker over its own handle of the
// store: store_repair_ready (on the workspace: refuses a locked or temporary store, commits
// what is pending), prepare_store_repair (the copy, its repair, reopening and the checks;
// touches no workspace) and finish_store_repair (the catalog names the copy, which becomes the
// active store).
struct PreparedStoreRepair {
    RepairReport report;
    tsb::TsbLibrary copy;  // reopened from its file
    std::filesystem::path copy_path;
    std::filesystem::path store_path;
};
std::expected<void, std::string> store_repair_ready(LibraryState& state, const RepairServices& services);
std::expected<PreparedStoreRepair, std::string> prepare_store_repair(tsb::TsbLibrary& store,
                                                                    const std::filesystem::path& store_path,
                                                                    const std::optional<std::string>& password,
                                                                    const StoreRepairOptions& options = {});
std::expected<RepairReport, std::string> finish_store_repair(LibraryState& state, PreparedStoreRepair prepared);

// The catalog load_catalog reads, or the empty catalog (marked not read) when it fails.
CatalogFile load_catalog_or_empty(const std::filesystem::path& libraries_dir);

std::string path_display_string(const std::filesystem::path& path);

}  // namespace velqa::app
