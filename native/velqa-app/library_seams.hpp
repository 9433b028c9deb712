// Operations the workspace calls whose owners have not landed them yet: deferring position
// indexing (the library database), the game list, optimising the store
// (library maintenance) and copying an older store (store migration). Each keeps the
// signature its owner specifies; each call site switches to the real one when it lands and
// the function here goes. Until then they do the least the workspace needs:
// - deferring is a no-op: positions are indexed as records are added;
// - the game list and optimising as the maintenance Part describes them;
// - the older-store copy refuses.
#pragma once

#include "velqa-tsb/library2.hpp"
#include "velqa-tsb/library_info.hpp"

#include "velqa-record/record.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velqa::app {

struct LibraryState;
struct LibrarySelection;

void seam_set_position_indexing_deferred(tsb::TsbLibrary& lib, bool deferred);
// The library's change stamp: (commit generation, a count of the page writes since, doubled,
// plus the folder-table mark), so any write between commits moves it.
std::pair<std::uint64_t, std::uint64_t> seam_library_change_stamp(const tsb::TsbLibrary& lib);

// The first 500 records, the last changed first.
void seam_refresh_library_game_list(LibraryState& state);
std::expected<void, std::string> seam_optimize_library_file(LibraryState& state);

std::expected<LibrarySelection, std::string> seam_library_legacy_copy(const std::filesystem::path& libraries_dir,
                                                                      const std::filesystem::path& path,
                                                                      std::unique_ptr<tsb::ContainerStorage> storage,
                                                                      std::uint16_t version,
                                                                      const std::optional<std::string>& password);

// "2023.05.07", "2023.05", "2023", or empty below 10000.
std::string game_list_date_text(std::uint32_t date);

}  // namespace velqa::app
