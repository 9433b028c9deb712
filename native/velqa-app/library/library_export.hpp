// Copies out of the active library: a new TSB library file of the whole library or of one
// collection, built beside the destination and moved into place only once committed; and
// whole records loaded by key for the writers of other formats.
//
// An export never changes the active library, the workspace or the catalog. The destination
// keeps its old content until the final rename; a failure leaves no temporary file.
#pragma once

#include "velqa-app/library/library.hpp"
#include "velqa-tsb/header.hpp"
#include "velqa-tsb/library_info.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace velqa::app {

struct ExportWholeLibrary {};
struct ExportFolder {
    std::uint32_t folder = 0;
    bool recursive = false;
};
using ExportScope = std::variant<ExportWholeLibrary, ExportFolder>;

// Tests stop an export just before its rename to show what a failure leaves.
struct ExportHooks {
    std::function<std::expected<void, std::string>()> before_rename;
};

std::expected<std::uint32_t, std::string> export_library_to_tsb(LibraryState& state, const ExportScope& scope,
                                                                const std::filesystem::path& destination,
                                                                const tsb::LibraryInfo& info,
                                                                const tsb::KeySlotSpec& protection,
                                                                const ExportHooks& hooks = {});

// An export's failure as the window shows it: where it went wrong, then why.
std::string export_failure_text(const std::filesystem::path& destination, std::string_view error);

struct CollectionExport {
    std::uint32_t count = 0;
    std::string name;  // the collection's name, for the caller's message
};
std::expected<CollectionExport, std::string> export_collection(LibraryState& state, std::uint32_t folder,
                                                               const std::filesystem::path& destination);

std::expected<std::vector<record::CanonicalRecord>, std::string> load_games_for_export(
    LibraryState& state, std::span<const std::string> keys);

// The file name stem of an exported game or set: the title with " * / : < > ? \ | turned
// into "_", control characters dropped, leading and trailing dots and spaces cut; "ky-pho"
// when nothing is left or more than 120 bytes would be. The shelf's share name uses it too.
inline constexpr std::size_t kExportStemMaxBytes = 120;
inline constexpr std::string_view kDefaultExportStem = "ky-pho";
std::string export_file_stem(std::string_view title);

// The sections that stay once a collection keeps only the items at the kept old positions.
std::vector<tsb::Section> prune_collection_sections(const std::vector<tsb::Section>& sections,
                                                    const std::vector<bool>& kept_positions);

}  // namespace velqa::app
