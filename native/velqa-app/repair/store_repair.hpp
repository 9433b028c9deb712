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

// The catalog load_catalog reads, or the empty catalog (marked not read) when it fails.
CatalogFile load_catalog_or_empty(const std::filesystem::path& libraries_dir);

std::string path_display_string(const std::filesystem::path& path);

}  // namespace velqa::app
