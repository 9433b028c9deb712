// Keeping the open library usable: pouring another TSB library into it, rewriting its file
// without dead space, and the short game list the library screens show first.
//
// All three run on the interface thread that owns the LibraryState. A source library is
// only read: it is opened read-only and never locked for writing. An optimisation goes
// through "<name>.tsb.tmp" beside the store, created new (0600) and locked until the handle
// that continues on it closes; a failure leaves the store open and unchanged.
#pragma once

#include "velqa-app/library/library.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace velqa::tsb {
class ContainerStorage;
}

namespace velqa::app {

inline constexpr std::string_view kOptimizeTemporaryStoreText = "Kho tạm trong RAM không cần tối ưu";
inline constexpr std::string_view kUnsavedChangesText = "Còn thay đổi chưa lưu";

struct CopyCounts {
    std::uint32_t added = 0;
    std::uint32_t duplicates = 0;
    std::uint32_t suspected = 0;
    friend bool operator==(const CopyCounts&, const CopyCounts&) = default;
};

// Every game of the library in `source` into the active library, under `target` (none or
// 0: the top level). Errors are "TSB-E" codes.
std::expected<CopyCounts, std::string> copy_library_into_store(LibraryState& state,
                                                               std::unique_ptr<tsb::ContainerStorage> source,
                                                               std::optional<std::uint32_t> target);

// A library file opened for reading only, whoever else holds it.
tsb::TsbResult<std::unique_ptr<tsb::ContainerStorage>> open_library_file_read_only(const std::filesystem::path& path);

// Refused on the temporary store and while changes are uncommitted; pending index work
// counts as uncommitted except during an import.
std::expected<void, std::string> optimize_library_file(LibraryState& state);

// The first 500 live records of the active library, the last changed first.
void refresh_library_game_list(LibraryState& state);

// "2023.05.07", "2023.05", "2023", or empty below 10000.
std::string list_date_text(std::uint32_t date);

// Whether the dead share of the store's file calls for an optimisation: at least 0.3 of
// a file of at least 1 MiB.
bool store_worth_compacting(std::uint64_t dead_bytes, std::uint64_t file_size);

}  // namespace velqa::app
